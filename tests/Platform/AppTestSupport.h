#pragma once
// A platform record and the record that owns the settings in pages, with the
// file service driven by hand, for the settings file.
#include <stdio.h>

#include "Foundation/Formatter.h"
#include "Platform/Preferences.h"
#include "Platform/StateBlock.h"
#include "PlatformTestSupport.h"

// The network stack's address text for IPv4, enough for these tests.
inline String ipv4Text(const AddressRecord& a) {
  String s = emptyString();
  if (a.family == AddressFamilyIpv4) {
    formatIntIntIntInt(&s, "@.@.@.@", a.address[0], a.address[1], a.address[2], a.address[3]);
    String port;
    formatInt(&port, ":@", a.port);
    appendString(&s, port);
  }
  return s;
}

// The settings file's text for the record, as the program writes it.
inline std::string settingsText(const Preferences* p) {
  ByteWriter counter = makeCountingWriter();
  writePreferencesText(p, ipv4Text, &counter);
  std::string text((size_t)counter.position, '\0');
  ByteWriter w = makeByteWriter(text.data(), counter.position);
  writePreferencesText(p, ipv4Text, &w);
  EXPECT_EQ(w.overflow, 0);
  return text;
}

inline PreferencesTextCounts parseText(Preferences* p, const std::string& text) {
  return parsePreferencesText(p, (const u8*)text.data(), (i64)text.size());
}

// The settings block alone, for the platform's own tests.
struct SettingsOwner {
  Preferences preferences;
};

// `Owner` is any record whose `preferences` member holds the settings: the
// application's record, or SettingsOwner below the application layer.
template <typename Owner>
struct OwnerFixture : ::testing::Test {
  TemporaryHome temporaryHome;
  Platform* platform = nullptr;
  Owner* app = nullptr;
  void SetUp() override {
    platform = (Platform*)osAllocatePages(sizeof(Platform));
    app = (Owner*)osAllocatePages(sizeof(Owner));
    ASSERT_TRUE(platform && app);
    platform->fileService.documentsPath = stringFromCString(temporaryHome.documents.c_str());
    platform->appFolder = stringFromCString((temporaryHome.appFolder + "/").c_str());
    platform->services.stringFromSocketAddress = ipv4Text;
    resetPreferencesFileState();
  }
  void TearDown() override {
    osFreePages(platform);
    osFreePages(app);
  }
  void runPass() { runFileServicePass(&platform->fileService); }
  // One frame of the settings file: update, then let the file thread work.
  i32 preferencesFrame() {
    i32 r = updatePreferencesFile(&app->preferences, platform, makeString("Preferences.txt"));
    runPass();
    return r;
  }
  std::string appPath(const std::string& relative) { return temporaryHome.appFolder + "/" + relative; }
};
