/*
 * Checks how a version number is read out of a downloads page, and how the timed check fetches
 * that page. The first tests build HTML in memory and hand it straight to readLatestVersion, which
 * works on a version string passed in. The fixture tests drive runUpdateCheck and a download table
 * frame by frame, and look at the pending download, the next check time and the slots in use. The
 * last test downloads a page and reads its version directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "Foundation/Formatter.h"
#include "Network/DownloadTestSupport.h"
#include "App/UpdateCheck.h"

// The before string goes in as the known version and comes back unchanged when the page offers
// none.
static std::string latestOf(const std::string& page, const std::string& before = "") {
  String version = stringFromCString(before.c_str());
  readLatestVersion((const u8*)page.data(), (i64)page.size(), &version);
  return std::string((const char*)version.text, version.length);
}

static std::string pageWith(const std::string& links) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Downloads</title>"
         "<link rel=\"stylesheet\" href=\"https://downloads.example.com/style.css\"></head>\n<body><h1>Latest</h1><ul>" +
         links + "</ul><br><p>Older versions &amp; notes</p></body></html>\n";
}

static std::string link(const std::string& href) { return "<li><a href=\"" + href + "\">download</a></li>"; }

TEST(UpdateCheck, InstallerLinksGiveTheVersion) {
  struct Case {
    std::string links;
    // An expected 3.8.1 means the link was refused, since each case starts from that version. The
    // address must end in .exe in lower case; the underscore in a_b and the word Setup do not
    // disturb the reading. Character references are decoded too, which is how the 3.9.4 link gets
    // its .exe.
    std::string version;
  } cases[] = {
      {link("https://downloads.example.com/svflight/Sorvane%20Flight_3.9.0.exe"), "3.9.0"},
      {link("https://downloads.example.com/svflight/Sorvane%20Flight_3.9.0.msi"), "3.8.1"},
      {link("https://downloads.example.com/svflight/Other_3.9.0.exe"), "3.8.1"},
      {link("https://downloads.example.com/svflight/Sorvane%20Flight%5f3.9.1.exe"), "3.9.1"},
      {link("https://downloads.example.com/svflight/Sorvane%20Flight%5F3.9.1.EXE"), "3.8.1"},
      // The later qualifying link wins, even with a lower version.
      {link("https://d.example.com/Sorvane%20Flight_4.0.0.exe") + link("https://d.example.com/Sorvane Flight_3.9.2.exe"),
       "3.9.2"},
      {link("https://d.example.com/a_b/Sorvane%20Flight%20Setup_3.9.3.exe?x=1"), "3.8.1"},
      {link("https://d.example.com/a_b/Sorvane%20Flight%20Setup_3.9.3.exe"), "3.9.3"},
      {link("https://d.example.com/Sorvane&#32;Flight_3.9.4&#x2E;exe"), "3.9.4"},
      {link("https://d.example.com/Sorvane%20Flight_3.9.5.exe%ZZ"), "3.8.1"},
      {link("/relative/Sorvane%20Flight_3.9.6.exe"), "3.8.1"},
      {"<li data-x='http'>x</li>" + link("httpsSorvane Flight_1.exe"), "3.8.1"},
      {"", "3.8.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(latestOf(pageWith(c.links), "3.8.1"), c.version) << c.links;
}

TEST(UpdateCheck, LongLinksAreCutAtTheirCapacity) {
  std::string padding(990, 'a');
  // The version's dot falls past 1,000 bytes, so the cut link has no ".exe".
  EXPECT_EQ(latestOf(pageWith(link("https://x/" + padding + "/Sorvane%20Flight_3.9.0.exe")), "old"), "old");
  // This address is 937 bytes, 10 for its start, 900 of padding and 27 for the slash and name, so
  // it fits whole.
  EXPECT_EQ(latestOf(pageWith(link("https://x/" + std::string(900, 'a') + "/Sorvane%20Flight_3.9.0.exe"))), "3.9.0");
}

TEST(UpdateCheck, AnyBytesEndTheReadingCleanly) {
  std::string page;
  // 131 is odd, so 256 steps in a row yield every byte value once, zero included.
  for (int i = 0; i < 5000; i++) page.push_back((char)((i * 131 + 7) % 256));
  EXPECT_EQ(latestOf(page, "keep"), "keep");
  // The first 150 bytes stop inside the stylesheet's quoted address, so the reader meets an
  // attribute with no closing quote and no installer link.
  EXPECT_EQ(latestOf(pageWith(link("https://x/Sorvane Flight_9.exe")).substr(0, 150), "keep"), "keep");
}

namespace {

struct UpdateCheckRun : ::testing::Test {
  DownloadBox box;
  UpdateCheck check = {};
  // Frames of the update check and the download driver, in the frame's
  // order, until the check has no download pending.
  void runUntilSettled(const String& server, i64 now) {
    // Nothing is pending before this call, so without it the loop would not be entered.
    runUpdateCheck(&check, box.table, server, now);
    // The 1 ms sleeps make this wait at least 8 seconds before giving up. The time passed in stays
    // fixed, so tests can compare the next check time exactly.
    for (int i = 0; i < 8000 && check.pendingDownload; i++) {
      box.frame();
      runUpdateCheck(&check, box.table, server, now);
      usleep(1000);
    }
  }
};

}  // namespace

TEST_F(UpdateCheckRun, NothingRunsUntilTheServerIsSet) {
  for (int i = 0; i < 10; i++) runUpdateCheck(&check, box.table, emptyString(), 1000000 * i);
  EXPECT_EQ(check.pendingDownload, nullptr);
  EXPECT_EQ(box.table->used, 0u);
  EXPECT_EQ(makerWebServerHost(emptyString()).length, 0);
  EXPECT_EQ(text(makerWebServerHost(makeString("downloads.example.com:8443"))), "downloads.example.com");
}

TEST_F(UpdateCheckRun, DownloadsPageGivesTheLatestVersionThenWaitsADay) {
  HttpFixture server;
  ASSERT_TRUE(server.start(fixtureTlsFiles()));
  String host;
  formatInt(&host, "127.0.0.1:@", server.port);
  const i64 now = 5000000;
  runUntilSettled(host, now);
  EXPECT_EQ(text(check.latestVersion), "3.9.1");
  EXPECT_EQ(check.nextUpdateCheckTime, now + UpdateCheckSuccessIntervalMicroseconds);
  EXPECT_EQ(box.table->used, 0u) << "the slot is given back";
  // Nothing more until the day has passed.
  runUpdateCheck(&check, box.table, host, now + UpdateCheckSuccessIntervalMicroseconds - 1);
  EXPECT_EQ(check.pendingDownload, nullptr);
  // The check is due at the stored time itself, not one microsecond later.
  runUpdateCheck(&check, box.table, host, now + UpdateCheckSuccessIntervalMicroseconds);
  EXPECT_NE(check.pendingDownload, nullptr);
}

TEST_F(UpdateCheckRun, FailuresRetryAfterAMinuteAndKeepTheVersion) {
  HttpFixture server;
  ASSERT_TRUE(server.start(fixtureTlsFiles()));
  String missing;
  formatInt(&missing, "127.0.0.1:@/missing", server.port);
  check.latestVersion = makeString("3.9.0");
  runUntilSettled(missing, 7);
  EXPECT_EQ(check.nextUpdateCheckTime, 7 + UpdateCheckFailureIntervalMicroseconds);
  EXPECT_EQ(text(check.latestVersion), "3.9.0");
  EXPECT_EQ(box.table->used, 0u);

  // A full table answers the shared failure slot, which counts as a failure.
  for (int i = 0; i < DownloadSlotCount; i++) box.get("https://127.0.0.1:1/" + std::to_string(i));
  u64 used = box.table->used;
  // The failure above put the next check a minute ahead, so without this reset the call at 100
  // would start nothing.
  check.nextUpdateCheckTime = 0;
  runUpdateCheck(&check, box.table, missing, 100);
  EXPECT_EQ(check.pendingDownload, &box.table->sharedFailure);
  // The first call only takes the shared slot as its pending download; this one settles it, so the
  // minute counts from 101 and not from 100.
  runUpdateCheck(&check, box.table, missing, 101);
  EXPECT_EQ(check.pendingDownload, nullptr);
  EXPECT_EQ(check.nextUpdateCheckTime, 101 + UpdateCheckFailureIntervalMicroseconds);
  // Giving back the shared failure slot must leave the slots held by other downloads alone.
  EXPECT_EQ(box.table->used, used);
}

TEST(UpdateCheck, PageFromOpensslWebServer) {
  OpensslWebServer server;
  server.addFile("downloads.html",
                 "<html><body>\n<a href=\"https://d.example.com/svflight/Sorvane%20Flight_3.9.0.exe\">old</a>\n"
                 "<a href=\"https://d.example.com/svflight/Sorvane%20Flight%5F3.10.2.exe\">new</a>\n"
                 "<a href=\"https://d.example.com/svflight/Sorvane%20Flight_3.11.0.zip\">zip</a>\n"
                 "<a href=\"https://d.example.com/svflight/Other_4.0.0.exe\">other</a>\n</body></html>\n");
  ASSERT_TRUE(server.start());
  DownloadBox box;
  DownloadSlot* page = box.get(server.url("/downloads.html"), UpdateCheckMaxPageBytes);
  ASSERT_TRUE(box.runUntilFinal({page}));
  ASSERT_EQ(page->status, DownloadSucceeded) << text(page->statusText);
  String version = makeString("3.8.1");
  // 3.9.0 and 3.10.2 both qualify and the later link wins; the zip and the other name after it do
  // not displace it.
  readLatestVersion(page->body, page->size, &version);
  EXPECT_EQ(text(version), "3.10.2");
}
