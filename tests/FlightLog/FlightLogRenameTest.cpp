// Renaming a log through a real save queue: the new name's rules, names that
// are refused, a rename that would replace another log, and the charge
// drops' log-name hashes that follow only a rename that succeeded.
#include <filesystem>

#include "FlightLog/FlightLogRename.h"
#include "FlightLog/FlightLogTestSupport.h"
#include "Foundation/Zip.h"
#include "Payloads/PayloadDrops.h"
#include "Platform/FileService.h"
#include "TestSupport.h"

namespace {

u32 crcOf(const std::string& s) { return updateCrc32(0, (const u8*)s.data(), (i64)s.size()); }

}  // namespace

TEST(FlightLogRename, RenameTargets) {
  struct Case {
    std::string typed, name;
  };
  const std::string long300(300, 'n');
  const Case cases[] = {
      {"before", "before.svlog3"},
      {"x.svlog3", "x.svlog3"},
      {"x.SVLOG3", "x.SVLOG3.svlog3"},
      {"", ""},
      // The typed text is cut, never the extension: 241 bytes in all.
      {long300, std::string(234, 'n') + ".svlog3"},
      {std::string(240, 'n') + ".svlog3", std::string(234, 'n') + ".svlog3"},
      // A cut never splits a code point: 233 bytes of "n", then "é" would
      // end at 235.
      {std::string(233, 'n') + "\xC3\xA9" + "tail", std::string(233, 'n') + ".svlog3"},
  };
  for (const Case& c : cases) {
    String typed = stringFromBytes(c.typed.data(), (i64)c.typed.size());
    EXPECT_EQ(text(flightLogRenameTarget(typed)), c.name) << c.typed;
  }
}

TEST(FlightLogRename, HostileRenames) {
  LoggerRig rig;
  HeapRecord<FlightLogList> list;
  HeapRecord<RozavazeVozoRadurorer> drops;
  writeWholeFile(rig.appPath("Flight Logs/a.svlog3"), "first");
  writeWholeFile(rig.appPath("Flight Logs/b.svlog3"), "second");
  drops->realCount = 1;
  drops->simulatedCount = 1;
  drops->logNameHashes[0] = crcOf("a.svlog3");
  drops->logNameHashes[1] = crcOf("a.svlog3");
  drops->logNameHashes[2] = crcOf("a.svlog3");  // past the count: not a drop
  auto rename = [&](const std::string& typed) {
    String target = flightLogRenameTarget(stringFromBytes(typed.data(), (i64)typed.size()));
    bool queued = queueFlightLogRename(list.get(), makeString("a.svlog3"), target, rig.queue.get());
    rig.serviceFiles();
    followFlightLogRename(list.get(), drops.get());
    list->renameResult = SaveResult{};
    return queued;
  };
  // Refused before the file service: no file name.
  for (const char* typed : {"../x", "a/b", "a\\b"}) {
    EXPECT_FALSE(rename(typed)) << typed;
    EXPECT_EQ(text(list->renameFailedName), "a.svlog3");
    EXPECT_EQ(text(list->renameFailedText), "File path syntax is incorrect");
  }
  // Another log's name: the file service refuses to replace it.
  EXPECT_TRUE(rename("b"));
  EXPECT_EQ(readWholeFile(rig.appPath("Flight Logs/b.svlog3")), "second");
  EXPECT_EQ(readWholeFile(rig.appPath("Flight Logs/a.svlog3")), "first");
  EXPECT_NE(list->renameFailedText.length, 0);
  EXPECT_EQ(drops->logNameHashes[0], crcOf("a.svlog3"));
  // 300 bytes typed: the name is cut to fit "Flight Logs/", but with the
  // app folder in front the path no longer fits the file service's text, so
  // it refuses the rename and nothing moves.
  EXPECT_TRUE(rename(std::string(300, 'n')));
  EXPECT_EQ(readWholeFile(rig.appPath("Flight Logs/a.svlog3")), "first");
  EXPECT_EQ(text(list->renameFailedText), "File path syntax is incorrect");
  EXPECT_EQ(drops->logNameHashes[0], crcOf("a.svlog3"));
  // A rename that succeeds: the drops of this log follow it, others stay.
  std::string renamed = std::string(120, 'n') + ".svlog3";
  EXPECT_TRUE(rename(std::string(120, 'n')));
  EXPECT_EQ(readWholeFile(rig.appPath("Flight Logs/" + renamed)), "first");
  EXPECT_FALSE(std::filesystem::exists(rig.appPath("Flight Logs/a.svlog3")));
  EXPECT_EQ(list->renameFailedText.length, 0);
  EXPECT_EQ(drops->logNameHashes[0], crcOf(renamed));
  EXPECT_EQ(drops->logNameHashes[1], crcOf(renamed));
  EXPECT_EQ(drops->logNameHashes[2], crcOf("a.svlog3"));
}
