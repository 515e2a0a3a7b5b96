// The whole program through a hostile link (tests/peers/soak.js): the built
// program flies the node-mavlink vehicle through the chaos relay beside a
// second autopilot, is killed twice and restarted, and the vehicle reboots;
// every check of the soak must hold, and every flight log it left opens
// with the program's own reader. Three minutes here; `bash scripts/soak M`
// runs the same test for M minutes (SORVANE_SOAK_MINUTES), over TCP with
// --tcp (SORVANE_SOAK_LINK=tcp), with the faults of an earlier day with
// --seed N (SORVANE_SOAK_SEED; else each day draws a seed and prints it).
#include <cstdlib>

#include "FlightLog/FlightLogTestSupport.h"
#include "Platform/PeerTools.h"
#include "Platform/ProgramRunner.h"

// The notes printed after a failed soak: a whole 3-minute day fits.
static const size_t NotesShown = 30;

TEST(HostileLinkSoak, EveryCheckHoldsThroughLossKillsAndAReboot) {
  const char* minutesText = getenv("SORVANE_SOAK_MINUTES");
  std::string minutes = minutesText && *minutesText ? minutesText : "3";
  const char* link = getenv("SORVANE_SOAK_LINK");
  std::string overTcp = link && std::string(link) == "tcp" ? " --tcp" : "";
  const char* seedText = getenv("SORVANE_SOAK_SEED");
  std::string seed;
  if (seedText && *seedText) {
    ASSERT_EQ(std::string(seedText).find_first_not_of("0123456789"), std::string::npos) << "SORVANE_SOAK_SEED";
    seed = std::string(" --seed ") + seedText;
  }
  char pattern[] = "/tmp/sorvane-soak-XXXXXX";
  std::string work = mkdtemp(pattern);
  // The table goes to the test's output as the run goes; the day's notes
  // stay in the work folder.
  std::string command = "NODE_PATH='" SORVANE_NODE_PEERS_DIR "/node_modules' node '" SORVANE_SOURCE_DIR
                        "/tests/peers/soak.js' --program '" SORVANE_BINARY_DIR "/SorvaneFlight' --work '" +
                        work + "' --minutes " + minutes + overTcp + seed + " 2>'" + work + "/day.log'";
  int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << "the soak's faults are in its table; its files stay in " << work;

  std::string logFolder = work + "/home/Documents/Sorvane/Flight Logs";
  size_t logs = 0, opened = 0;
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(logFolder, ignored)) {
    if (e.path().extension() != ".svlog3") continue;
    ++logs;
    LoadedLog log(readWholeFile(e.path().string()));
    EXPECT_EQ(std::string((const char*)log.index.errorText.text, (size_t)log.index.errorText.length), "") << e.path();
    EXPECT_GT(log.index.entryCount, 0) << e.path();
    if (log.index.errorText.length == 0 && log.index.entryCount > 0) ++opened;
  }
  std::printf("%s  flight logs the program's own reader opens  %zu / %zu\n",
              opened == logs && logs > 0 ? "ok  " : "FAIL", opened, logs);
  EXPECT_GT(logs, 0u);
  if (!HasFailure()) {
    std::filesystem::remove_all(work, ignored);
    return;
  }
  // A CI log keeps only the tail of a failed test: the day's notes, which
  // say which step of the pilot's went wrong, come last.
  std::string notes = readWholeFile(work + "/day.log");
  size_t start = notes.size(), lines = 0;
  while (start > 0 && lines < NotesShown) {
    if (notes[--start] == '\n' && start + 1 < notes.size()) ++lines;
  }
  if (lines == NotesShown) ++start;  // past the newline before the first line shown
  std::printf("the soak's notes (%s/day.log%s):\n%s", work.c_str(), start > 0 ? ", its last lines" : "",
              notes.c_str() + start);
  if (!notes.empty() && notes.back() != '\n') std::printf("\n");
}
