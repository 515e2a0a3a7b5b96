/*
 * Feeds whole HTML pages to readLatestVersion and compares the version it leaves behind. One
 * helper wraps an address in a list item, a second puts the items into a fixed page, and a third
 * runs the reader on a version seeded by the caller. The reader changes that version only when a
 * link qualifies, so getting the seed back means that every link was turned down.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/UpdateCheck.h"

// `before` is the version held going in, and it comes back unchanged when no link qualifies.
static std::string latestOf(const std::string& page, const std::string& before = "") {
  String version = stringFromCString(before.c_str());
  // The size is passed explicitly, so a zero byte inside the page does not shorten the input.
  readLatestVersion((const u8*)page.data(), (i64)page.size(), &version);
  return std::string((const char*)version.text, version.length);
}

// Every page also carries an https stylesheet link, which must never count as an installer.
static std::string pageWith(const std::string& links) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Downloads</title>"
         "<link rel=\"stylesheet\" href=\"https://downloads.example.com/style.css\"></head>\n<body><h1>Latest</h1><ul>" +
         links + "</ul><br><p>Older versions &amp; notes</p></body></html>\n";
}

// The address goes in unescaped, so a row spells out its own percent codes and character
// references.
static std::string link(const std::string& href) { return "<li><a href=\"" + href + "\">download</a></li>"; }

// Sorvane%20Flight%5f3.9.1.exe reads as "Sorvane Flight_3.9.1.exe", and the text between the
// underscore and ".exe" is the version. An underscore in a folder name, as in a_b, does not start
// it.
TEST(UpdateCheck, InstallerLinksGiveTheVersion) {
  struct Case {
    std::string links;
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
  // The seed is 3.8.1, so a row expecting 3.8.1 is one whose links are refused.
  for (const Case& c : cases) EXPECT_EQ(latestOf(pageWith(c.links), "3.8.1"), c.version) << c.links;
}

TEST(UpdateCheck, LongLinksAreCutAtTheirCapacity) {
  std::string padding(990, 'a');
  // The version's dot falls past 1,000 bytes, so the cut link has no ".exe".
  EXPECT_EQ(latestOf(pageWith(link("https://x/" + padding + "/Sorvane%20Flight_3.9.0.exe")), "old"), "old");
  // Here the address is 10 + 900 + 27 = 937 bytes, which fits whole.
  EXPECT_EQ(latestOf(pageWith(link("https://x/" + std::string(900, 'a') + "/Sorvane%20Flight_3.9.0.exe"))), "3.9.0");
}

TEST(UpdateCheck, AnyBytesEndTheReadingCleanly) {
  std::string page;
  // 131 is odd, so each run of 256 bytes holds every byte value once, zero included.
  for (int i = 0; i < 5000; i++) page.push_back((char)((i * 131 + 7) % 256));
  EXPECT_EQ(latestOf(page, "keep"), "keep");
  // The first 150 bytes end inside the stylesheet's address, before the installer link begins.
  EXPECT_EQ(latestOf(pageWith(link("https://x/Sorvane Flight_9.exe")).substr(0, 150), "keep"), "keep");
}
