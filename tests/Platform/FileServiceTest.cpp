/*
 * Drives the file service by hand: a test places requests in the documents or asset table, runs a
 * pass on its own thread, checks status, data and message, and releases the records. A request
 * stays at status 0 until a pass has served it, so results are checked only after runPass or a
 * direct service call. Status 2 is success, and the other settled values tell why a request
 * failed.
 */
#include <string.h>

#include <set>

#include "Platform/EmbeddedAssets.h"
#include "Platform/FileService.h"
#include "PlatformTestSupport.h"

static String str(const char* text) { return stringFromCString(text); }

using FileServiceTest = FileServiceFixture;

// The reserve of 3 leaves room in front of the contents for the requester: the text starts at
// `data + 3`, while `bytesRead` and `fileSize` still count only its 5 bytes.
TEST_F(FileServiceTest, ReadsAFileWithReserveAndTime) {
  writeWholeFile(appPath("Notes/a.txt"), "hello");
  FileRequest* r = requestFile(str("Notes/a.txt"), 100, 3, documentsTable());
  EXPECT_EQ(fileRequestStatus(r), 0u);
  runPass();
  ASSERT_EQ(fileRequestStatus(r), 2u);
  EXPECT_EQ(r->bytesRead, 5u);
  EXPECT_EQ(r->fileSize, 5u);
  // The milliseconds from 1601 to 1970. Write times are counted from 1601, so a file written today
  // has to lie above this; a Unix time passed on unchanged would lie far below it.
  EXPECT_GT(r->lastWriteTime, 11644473600000ull);
  EXPECT_EQ(memcmp(r->data + 3, "hello", 5), 0);
  EXPECT_STREQ(cString(r->baseName), "a.txt");
  // The read succeeded and still carries a message, so success has to be judged by the status and
  // not by an empty message.
  EXPECT_STREQ(cString(r->message), "a.txt does not end with .pdf");
  releaseFileRequest(r, documentsTable());
  // Each bit of these words marks a record in use; releasing the only one leaves the word at zero.
  EXPECT_EQ(documentsTable()->occupied[0], 0u);
}

// The limit is inclusive: ten bytes fit a limit of 10, and a limit of 9 gives status 11 with no
// data at all, not a shortened read. An empty file succeeds with null data, so null alone does not
// mean failure.
TEST_F(FileServiceTest, EmptyFileAndSizeLimits) {
  writeWholeFile(appPath("empty.bin"), "");
  writeWholeFile(appPath("ten.bin"), "0123456789");
  FileRequest* empty = requestFile(str("empty.bin"), 10, 0, documentsTable());
  FileRequest* exact = requestFile(str("ten.bin"), 10, 0, documentsTable());
  FileRequest* over = requestFile(str("ten.bin"), 9, 0, documentsTable());
  runPass();
  EXPECT_EQ(fileRequestStatus(empty), 2u);
  EXPECT_EQ(empty->bytesRead, 0u);
  EXPECT_EQ(empty->data, nullptr);
  EXPECT_EQ(fileRequestStatus(exact), 2u);
  EXPECT_EQ(exact->bytesRead, 10u);
  EXPECT_EQ(fileRequestStatus(over), 11u);
  EXPECT_EQ(over->data, nullptr);
  EXPECT_STREQ(cString(over->message), "File is larger than allowed");
  for (FileRequest* r : {empty, exact, over}) releaseFileRequest(r, documentsTable());
}

TEST_F(FileServiceTest, IntoCallerBuffer) {
  writeWholeFile(appPath("x.txt"), "abc");
  u8 buffer[8] = {};
  FileRequest* r = requestFileInto(str("x.txt"), buffer, sizeof buffer, documentsTable());
  runPass();
  ASSERT_EQ(fileRequestStatus(r), 2u);
  // The contents go straight into the caller's memory, and `data` points at that buffer rather
  // than at an allocation of the service.
  EXPECT_EQ(r->data, buffer);
  EXPECT_EQ(memcmp(buffer, "abc", 3), 0);
  releaseFileRequest(r, documentsTable());
}

// Every status a failed open or a refused path can give.
TEST_F(FileServiceTest, FailureStatuses) {
  std::filesystem::create_directories(appPath("folder"));
  writeWholeFile(appPath("ok.txt"), "x");
  std::string longName(300, 'n');
  struct Case {
    const char* name;
    std::string path;
    u32 status;
  } cases[] = {
      {"missing file", "nothing.txt", 9},
      {"missing folder", "no/such/file.txt", 9},
      {"folder opened as file", "folder", 8},
      {"parent folder", "../Documents/x.txt", 10},
      {"inner parent folder", "folder/../../x.txt", 10},
      {"backslash parent folder", "folder\\..\\..\\x", 10},
      {"absolute path", "/etc/passwd", 10},
      {"empty path", "", 10},
      {"too long", longName, 10},
      {"through a file", "ok.txt/x", 9},
  };
  // Each case gets its own request and pass. Besides the status, the message must be the general
  // text for that status, and no data may be left behind.
  for (const Case& c : cases) {
    FileRequest* r = requestFile(stringFromBytes(c.path.data(), (i64)c.path.size()), 1000, 0, documentsTable());
    runPass();
    EXPECT_EQ(fileRequestStatus(r), c.status) << c.name;
    EXPECT_STREQ(cString(r->message), cString(fileResultToString(c.status))) << c.name;
    EXPECT_EQ(r->data, nullptr) << c.name;
    releaseFileRequest(r, documentsTable());
  }
  // No documents folder known yet.
  service->documentsPath = emptyString();
  FileRequest* r = requestFile(str("ok.txt"), 10, 0, documentsTable());
  // Serves this one record directly, without a pass over the tables.
  serviceFileRequest(service, r);
  EXPECT_EQ(fileRequestStatus(r), 3u);
  releaseFileRequest(r, documentsTable());
}

TEST_F(FileServiceTest, StatusTexts) {
  EXPECT_STREQ(cString(fileResultToString(0)), "Not yet processed");
  EXPECT_STREQ(cString(fileResultToString(5)), "Too many open files");
  EXPECT_STREQ(cString(fileResultToString(22)), "Error while building string");
  EXPECT_STREQ(cString(fileResultToString(23)), "File already exists");
  // A number without a text of its own falls back to the number itself.
  EXPECT_STREQ(cString(fileResultToString(24)), "Code 24");
  String m;
  // The result is 1 for a zero code and 0 for any code that needed a message, so callers can use
  // it directly as the success test.
  EXPECT_EQ(hresultToString(0, "x", &m), 1);
  EXPECT_EQ(hresultToString((i32)0x80004005u, "PdfDocument.GetPage()", &m), 0);
  EXPECT_STREQ(cString(m), "PdfDocument.GetPage() returned E_FAIL");
  // Counts as an error although it is positive: every code here other than zero is reported, and
  // an unknown one is written as eight hexadecimal digits.
  EXPECT_EQ(hresultToString(1, "Op", &m), 0);
  EXPECT_STREQ(cString(m), "Op returned unrecognized error code 0x00000001");
}

// Fills every record, then checks what a request gets when none is free: one shared record with
// status 5, for reads and listings alike, so the requester still receives a record it can ask for
// its status.
TEST_F(FileServiceTest, FullTableGivesSharedFailureRecord) {
  FileRequest* records[FileRequestCount];
  for (i32 i = 0; i < FileRequestCount; ++i) {
    records[i] = requestFile(str("missing.txt"), 10, 0, documentsTable());
    // From an empty table the records are handed out in index order.
    ASSERT_EQ(records[i], &documentsTable()->records[i]);
  }
  FileRequest* failure = requestFile(str("a.txt"), 10, 0, documentsTable());
  EXPECT_EQ(failure, &documentsTable()->sharedFailure);
  EXPECT_EQ(fileRequestStatus(failure), 5u);
  EXPECT_EQ(requestDirectoryListing(str(""), documentsTable()), failure);
  releaseFileRequest(failure, documentsTable());
  // Releasing the shared record frees nothing: every bit is still set.
  for (i32 w = 0; w < FileRequestWords; ++w) EXPECT_EQ(documentsTable()->occupied[w], ~0ull);
  runPass();
  EXPECT_EQ(fileRequestStatus(records[700]), 9u);
  // A released record is the next one handed out.
  releaseFileRequest(records[700], documentsTable());
  // It has been served, so its release takes effect, and as the only free record it is the next
  // one given out.
  EXPECT_EQ(requestFile(str("b.txt"), 10, 0, documentsTable()), records[700]);
  // A record still waiting for the file thread is not given back.
  releaseFileRequest(records[700], documentsTable());
  // The second release came while the record was at status 0, so it stays occupied and the table
  // is still full. Handing it out again would let two requesters share a record the file thread
  // has yet to serve.
  EXPECT_EQ(requestFile(str("c.txt"), 10, 0, documentsTable()), failure);
}

// Listing a path that does not exist creates both of its levels and succeeds, so a new folder
// holds only its two dot entries.
TEST_F(FileServiceTest, ListingCreatesMissingFolders) {
  FileRequest* r = requestDirectoryListing(str("Flight Logs/2026"), documentsTable());
  runPass();
  ASSERT_EQ(fileRequestStatus(r), 2u);
  ASSERT_EQ(r->bytesRead, 2u * DirectoryEntrySize);
  DirectoryEntry* entries = (DirectoryEntry*)r->data;
  // Compared as a set, because a directory lists its entries in no fixed order.
  std::set<std::string> names;
  for (int i = 0; i < 2; ++i) {
    names.insert(cString(entries[i].name));
    EXPECT_EQ(entries[i].isDirectory, 1u);
    EXPECT_EQ(entries[i].isFile, 0u);
  }
  EXPECT_EQ(names, (std::set<std::string>{".", ".."}));
  EXPECT_TRUE(std::filesystem::is_directory(appPath("Flight Logs/2026")));
  // The application's folder is open to its owner alone.
  EXPECT_EQ(modeBits(temporaryHome.appFolder), 0700u);
  releaseFileRequest(r, documentsTable());
}

TEST_F(FileServiceTest, ListingReportsFilesAndFolders) {
  writeWholeFile(appPath("Missions/a.csv"), "12345");
  std::filesystem::create_directories(appPath("Missions/old"));
  FileRequest* r = requestDirectoryListing(str("Missions"), documentsTable());
  FileRequest* refused = requestDirectoryListing(str("../.."), documentsTable());
  // An empty path is the application's folder itself when listing, whereas reading a file with an
  // empty path is refused.
  FileRequest* whole = requestDirectoryListing(str(""), documentsTable());
  runPass();
  ASSERT_EQ(fileRequestStatus(r), 2u);
  EXPECT_EQ(fileRequestStatus(refused), 10u);
  EXPECT_EQ(fileRequestStatus(whole), 2u);
  EXPECT_EQ(r->fileSize, r->bytesRead);
  i64 count = (i64)(r->bytesRead / DirectoryEntrySize);
  // The file, the subfolder and the two dot entries.
  ASSERT_EQ(count, 4);
  DirectoryEntry* entries = (DirectoryEntry*)r->data;
  bool sawFile = false, sawFolder = false;
  for (i64 i = 0; i < count; ++i) {
    if (stringEqualsCString(entries[i].name, "a.csv")) {
      sawFile = true;
      EXPECT_EQ(entries[i].size, 5u);
      EXPECT_EQ(entries[i].isFile, 1u);
      EXPECT_GT(entries[i].lastWriteTime, 11644473600000ull);
    }
    if (stringEqualsCString(entries[i].name, "old")) {
      sawFolder = true;
      EXPECT_EQ(entries[i].isDirectory, 1u);
    }
  }
  EXPECT_TRUE(sawFile && sawFolder);
  for (FileRequest* x : {r, refused, whole}) releaseFileRequest(x, documentsTable());
}

TEST_F(FileServiceTest, FilePickerWithoutDesktopFailsClearly) {
  // No session bus: the portal cannot answer.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  FileRequest* r = requestFilePicker(str(""), 1000, 0, documentsTable());
  // Set when the request is made, before any pass has run.
  EXPECT_EQ(r->pickedFlag, 1u);
  runPass();
  // The same status as a cancelled choice; here the message tells that no chooser answered.
  EXPECT_EQ(fileRequestStatus(r), 20u);
  EXPECT_STREQ(cString(r->message), "No file chooser answered on this desktop");
  EXPECT_EQ(r->data, nullptr);
  releaseFileRequest(r, documentsTable());
}

// Assets are found by file name: the folder part, either kind of slash, the letter case and a
// space in place of an underscore make no difference. A missing one gives a record of zeros
// instead of an error.
TEST_F(FileServiceTest, EmbeddedAssetsByUpperCasedName) {
  AssetInfo info = findAssetResource(str("Images/Test Pattern.bin"));
  EXPECT_EQ(info.found, 1u);
  EXPECT_EQ(info.size, 100u);
  EXPECT_EQ(info.modificationStamp, 0u);
  EXPECT_EQ(findAssetResource(str("other\\TEST_PATTERN.BIN")).found, 1u);
  AssetInfo shader = findAssetResource(str("shaders\\sdf_vertex.glsl"));
  EXPECT_EQ(shader.found, 1u);
  EXPECT_EQ(shader.size, findAssetResource(str("Other/SDF_VERTEX.GLSL")).size);
  AssetInfo missing = findAssetResource(str("Images/none.png"));
  EXPECT_EQ(missing.found, 0u);
  EXPECT_EQ(missing.size, 0u);
  EXPECT_EQ(missing.modificationStamp, 0u);

  FileRequest* withReserve = requestFile(str("Images/Test Pattern.bin"), 100, 1, assetTable());
  FileRequest* tooSmall = requestFile(str("Test Pattern.bin"), 99, 0, assetTable());
  FileRequest* absent = requestFile(str("nothing.png"), 99, 0, assetTable());
  runPass();
  ASSERT_EQ(fileRequestStatus(withReserve), 2u);
  EXPECT_EQ(withReserve->bytesRead, 100u);
  EXPECT_EQ(withReserve->lastWriteTime, 0u);
  EXPECT_EQ(withReserve->data[1], 11);  // first byte of the pattern
  // The asset's last byte, index 99, moved on by the one reserved byte: 99 * 37 + 11 = 3674, which
  // is 90 in a byte.
  EXPECT_EQ(withReserve->data[100], (u8)(99 * 37 + 11));
  EXPECT_EQ(fileRequestStatus(tooSmall), 11u);
  EXPECT_EQ(tooSmall->data, nullptr);
  EXPECT_EQ(fileRequestStatus(absent), 9u);
  for (FileRequest* r : {withReserve, tooSmall, absent}) releaseFileRequest(r, assetTable());
}

// The pass tells the thread whether it served anything: after a pass that
// served nothing the thread sleeps on its bell.
TEST_F(FileServiceTest, PassCountsWhatItServed) {
  writeWholeFile(appPath("a.txt"), "a");
  FileRequest* a = requestFile(str("a.txt"), 10, 0, documentsTable());
  FileRequest* missing = requestFile(str("missing.txt"), 10, 0, documentsTable());
  // The missing file counts as well: a request that failed has been served.
  EXPECT_EQ(runFileServicePass(service), 2u);
  EXPECT_EQ(runFileServicePass(service), 0u);  // served records wait for their requester
  for (FileRequest* r : {a, missing}) releaseFileRequest(r, documentsTable());
}
