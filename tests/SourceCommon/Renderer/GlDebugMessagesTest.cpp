/*
 * Checks how OpenGL entry points are loaded into a slot table and how driver debug messages are
 * recorded and reported. The loader test passes a lookup that logs each requested name, so both
 * order and slot contents can be compared. The DebugFixture tests call the message handler
 * directly with a chosen call line, then read three results: the record table in the renderer, the
 * lines sent to the file service and the status text. No GL context is opened, so the renderer
 * comes from newRenderer and is freed after each test.
 */
#include "RendererTestSupport.h"

namespace {

const char* namesSeen[GlSlotCount];
i32 lookups = 0;
// The name pointer itself is returned as the function address, so a slot can later be matched with
// namesSeen by pointer. Writes are not bounded, so lookups must be 0 before a load.
void* recordingLookup(const char* name) {
  namesSeen[lookups] = name;
  lookups += 1;
  return strcmp(name, "glClipControl") == 0 ? nullptr : (void*)name;
}

TEST(GlFunctions, LoadsEverySlotInOrderAndLeavesMissingOnesNull) {
  GlFunctions table;
  lookups = 0;
  EXPECT_EQ(loadOpenGlFunctions(&table, recordingLookup), &table);
  ASSERT_EQ(lookups, 248);
  EXPECT_STREQ(namesSeen[0], "glDebugMessageCallback");
  EXPECT_STREQ(namesSeen[1], "glActiveTexture");
  EXPECT_STREQ(namesSeen[142], "glViewport");
  EXPECT_STREQ(namesSeen[143], "glReadBuffer");
  EXPECT_STREQ(namesSeen[246], "glGetInternalformativ");
  EXPECT_STREQ(namesSeen[247], "glClipControl");
  EXPECT_EQ(table.slots[GlSlot_glClipControl], nullptr);
  EXPECT_EQ(table.slots[GlSlot_glUseProgram], (void*)namesSeen[GlSlot_glUseProgram]);
  EXPECT_EQ(GlImportLibrarySlotCount, 44);
}

struct DebugFixture : ::testing::Test {
  TestFileService service;
  RendererAndApplication* r = nullptr;
  void SetUp() override {
    r = newRenderer(&service);
    r->rendererInterface.statusWriter = makeByteWriter(r->rendererStatusText, RendererStatusWriterCapacity);
  }
  void TearDown() override { free(r); }
  void send(u32 line, const char* text, u32 id = 7) {
    r->currentGlCallLine = line;
    handleGlDebugMessage(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, id, GL_DEBUG_SEVERITY_HIGH, (i32)strlen(text),
                         text, r);
  }
};

TEST_F(DebugFixture, RepeatsCountInOneRecordAndOnlyTheFirstReachesTheRing) {
  for (i32 i = 0; i < 3; i += 1) send(120, "bad enum");
  EXPECT_EQ(r->glDebugMessages[0].count, 3u);
  EXPECT_EQ(r->glDebugMessages[1].count, 0u);
  ASSERT_EQ(service.debugLines.size(), 1u);
  EXPECT_EQ(service.debugLines[0],
            "Line: 120, Source: 33350, Type: 33356, Id: 7, Severity: 37190, Message: bad enum\n");
  writeGlDebugMessageLines(r);
  EXPECT_EQ(statusText(r),
            "Line: 120, Count: 3, Last Time Received: 0, Source: API, Type: Error, Id: 7, Severity: High, "
            "Message: bad enum\n");
}

TEST_F(DebugFixture, SameTextFromTwoLinesFillsTwoRecordsAndTheSeventeenthIsDropped) {
  send(10, "same");
  send(11, "same");
  EXPECT_EQ(r->glDebugMessages[1].count, 1u);
  for (u32 i = 0; i < 20; i += 1) send(100 + i, "more");
  for (i32 i = 0; i < 16; i += 1) EXPECT_EQ(r->glDebugMessages[i].count, 1u);
  EXPECT_EQ(service.debugLines.size(), 16u);
  // A full table still counts repeats of a message it already holds.
  send(10, "same");
  EXPECT_EQ(r->glDebugMessages[0].count, 2u);
}

TEST_F(DebugFixture, UnknownEnumerantsAreUnrecognizedInStatusAndNumbersInTheRing) {
  r->currentGlCallLine = 5;
  handleGlDebugMessage(1, 2, 3, 4, 1, "x", r);
  EXPECT_STREQ(r->glDebugMessages[0].sourceName, "Unrecognized");
  EXPECT_STREQ(r->glDebugMessages[0].typeName, "Unrecognized");
  EXPECT_STREQ(r->glDebugMessages[0].severityName, "Unrecognized");
  EXPECT_EQ(service.debugLines[0], "Line: 5, Source: 1, Type: 2, Id: 3, Severity: 4, Message: x\n");
}

TEST_F(DebugFixture, MissingCallbackIsReportedAndRetried) {
  GlFunctions empty{};
  installGlDebugCallback(r, &empty);
  // The first failure leaves debugCallbackInstalled at 0, so this call tries again and reports
  // again.
  installGlDebugCallback(r, &empty);
  EXPECT_EQ(r->debugCallbackInstalled, 0u);
  EXPECT_EQ(statusText(r), "No glDebugMessageCallback() function found at runtime\n"
                           "No glDebugMessageCallback() function found at runtime\n");
}

}  // namespace
