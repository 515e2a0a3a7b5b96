// The log list over a temporary app folder: briefs of logs the python writer
// made from node-mavlink's datagrams, the slots, failed reads, and the job's
// hand-over of its exports to the save queue.
#include "FlightLog/FlightLogExportSupport.h"
#include "Foundation/BitSet.h"
#include "Foundation/DateTime.h"
#include "TestSupport.h"

namespace {

}  // namespace

// The brief names the vehicle, the damage skipped and the duration; a log
// without AUTOPILOT_VERSION starts with its duration; the track image holds
// the flight's line.
TEST(FlightLogList, BriefTextsOfTheFixtureAndOfABareLog) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  ListRig rig;
  std::vector<PlannedEntry> flight = fixtureFlight(&encoder);
  rig.write(flight, "flight.svlog3");
  std::vector<PlannedEntry> damaged = flight;
  damaged.insert(damaged.begin() + 3, damage(std::string(1500, '\x55')));
  rig.write(damaged, "damaged.svlog3");
  rig.write({entry(FlightLogHeader, T0, headerPayload("1", "x")), entry(FlightLogControllerModel, T0 + 65000, {})},
            "bare.svlog3");

  EXPECT_EQ(rig.finishedBrief("flight.svlog3"), "Astro 010203FAFF      3 s");
  const BriefSlot* slot = rig.slot("flight.svlog3");
  ASSERT_NE(slot, nullptr);
  EXPECT_NE(slot->imageSlot, 0u);
  int blue = 0;
  for (u32 pixel : slot->image) blue += (pixel >> 24) != 0 && (pixel & 0xFFFFFF) == 0xE36400;
  EXPECT_GT(blue, 3) << "the track's line";
  EXPECT_EQ(rig.finishedBrief("damaged.svlog3"), "Astro 010203FAFF      Skipped 1.5 kB of corrupted data         3 s");
  EXPECT_EQ(rig.finishedBrief("bare.svlog3"), "1 min 5 s");
}

// The vehicle's name by its AUTOPILOT_VERSION, and the charges and counts.
TEST(FlightLogList, BriefTextParts) {
  HeapRecord<FlightLogList> list;
  list->index.startTime = T0;
  list->index.endTime = T0 + 3723000;
  EXPECT_EQ(text(buildFlightLogBriefText(list.get())), "1 hr 2 min 3 s");
  list->autopilotVersionSeen = 1;
  list->vendorId = list->productId = 0xB7B7;
  EXPECT_EQ(text(buildFlightLogBriefText(list.get())), "Simulated      1 hr 2 min 3 s");
  list->vendorId = 9900;
  list->productId = 1;
  list->uid = 0x123456789ABCDEF0ull;
  EXPECT_EQ(text(buildFlightLogBriefText(list.get())), "789ABCDEF0      1 hr 2 min 3 s");
  list->uid2[17] = 0x0F;
  EXPECT_EQ(text(buildFlightLogBriefText(list.get())), "Alta X 000000000F      1 hr 2 min 3 s");
  list->autopilotVersionSeen = 0;
  list->sphereCount = 4;
  list->coneCount = 2;
  list->chargeCount = 3;  // only the first two are told
  list->chargeWeight[0] = 4;
  list->chargeArmed[0] = 1;
  list->chargeDud[0] = 1;
  list->chargeWeight[1] = 9;
  list->photoCount = 12;
  list->recordingCount = 1;
  EXPECT_EQ(text(buildFlightLogBriefText(list.get())),
            "1 hr 2 min 3 s      4 ignition spheres      2 nimbril cones      "
            "4lb dud & 9lb ditched      12 photos"
            "      1 videos");
  list->chargeArmed[1] = 1;
  list->chargeCount = 1;
  EXPECT_EQ(text(buildFlightLogBriefText(list.get())),
            "1 hr 2 min 3 s      4 ignition spheres      2 nimbril cones      "
            "4lb dud      12 photos      1 videos");
}

// With all 64 slots taken, a new brief takes the slot the screen saw least
// recently; a renamed log's slot goes with the next listing.
TEST(FlightLogList, SlotsAreReusedLeastRecentlySeenFirst) {
  ListRig rig;
  std::vector<PlannedEntry> tiny = {entry(FlightLogHeader, T0, headerPayload("1", "x")),
                            entry(FlightLogControllerModel, T0 + 1000, {})};
  std::string first = rig.write(tiny, "log0.svlog3");
  for (int i = 1; i < 65; ++i) std::filesystem::copy_file(first, rig.folder + "/log" + std::to_string(i) + ".svlog3");
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(rig.finishedBrief("log" + std::to_string(i) + ".svlog3"), "1 s") << i;
  }
  EXPECT_EQ(rig.list->briefSlotsUsed, ~0ull);
  for (u32 i = 0; i < BriefSlotCount; ++i) rig.list->briefSlots[i].lastSeenUs = 1000 + i;
  rig.list->briefSlots[17].lastSeenUs = 5;
  std::string dropped = text(rig.list->briefSlots[17].logName);
  EXPECT_EQ(rig.finishedBrief("log64.svlog3"), "1 s");
  EXPECT_EQ(rig.slot(dropped), nullptr);
  EXPECT_EQ(text(rig.list->briefSlots[17].logName), "log64.svlog3");

  std::filesystem::rename(rig.folder + "/log3.svlog3", rig.folder + "/renamed.svlog3");
  rig.list->renameResult.status = FileStatusSuccess;
  EXPECT_TRUE(rig.runUntil([&] { return rig.slot("log3.svlog3") == nullptr; }, 10));
}

// A read that fails shows the file service's text and is tried again once
// the 2 s have passed; a file of another extension gets the list's message.
TEST(FlightLogList, FailedReadsAndForeignFiles) {
  ListRig rig;
  std::string path = rig.folder + "/huge.svlog3";
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(FlightLogReadLimit + 10);
    out.put('x');
  }
  rig.list->briefRequestName = makeString("huge.svlog3");
  ASSERT_TRUE(rig.runUntil([&] { return !rig.brief("huge.svlog3").empty(); }));
  const BriefSlot* slot = rig.slot("huge.svlog3");
  EXPECT_EQ(text(slot->briefText), text(fileResultToString(FileStatusTooLarge)));
  EXPECT_NE(slot->retryUs, INT64_MAX);
  std::vector<PlannedEntry> tiny = {entry(FlightLogHeader, T0, headerPayload("1", "x")),
                            entry(FlightLogControllerModel, T0 + 2000, {})};
  std::filesystem::remove(path);
  rig.write(tiny, "huge.svlog3");
  // Once the retry time has passed the next listing drops the slot (a
  // rename asks for that listing at once) and the log is read again.
  i64 retry = slot->retryUs;
  ASSERT_TRUE(rig.runUntil([&] { return getMicrosecondsSinceStart() > retry; }));
  EXPECT_EQ(rig.brief("huge.svlog3"), text(fileResultToString(FileStatusTooLarge))) << "not before";
  rig.list->renameResult.status = FileStatusSuccess;
  EXPECT_TRUE(rig.runUntil([&] { return rig.brief("huge.svlog3") == "2 s"; }, 20)) << rig.brief("huge.svlog3");

  writeWholeFile(rig.folder + "/notes.txt", "hello");
  EXPECT_EQ(rig.finishedBrief("notes.txt"), "Unrecognized file extension, should be .svlog3");
  writeWholeFile(rig.folder + "/empty.svlog3", "");
  EXPECT_EQ(rig.finishedBrief("empty.svlog3"), "Didn't parse any entries");
}

// A full job ring: the job is not run and the brief says so.
TEST(FlightLogList, AFullJobRingIsReported) {
  ListRig rig;
  rig.write({entry(FlightLogHeader, T0, headerPayload("1", "x"))}, "a.svlog3");
  auto nothing = [](void*) {};
  while (pushAsyncJob(nothing, nullptr, rig.jobs.get())) {
  }
  rig.list->briefRequestName = makeString("a.svlog3");
  // No job runs while the ring is full: frames without the ring's worker.
  for (int i = 0; i < 200 && rig.brief("a.svlog3").empty(); ++i) {
    updateFlightLogBrief(rig.list.get(), &rig.service->documentsTable, &rig.service->saveQueue, rig.jobs.get(),
                         rig.uploads.get());
    runFileServicePass(rig.service);
    osSleepMilliseconds(1);
  }
  EXPECT_EQ(rig.brief("a.svlog3"), "Failed to enqueue parsing job");
  while (runOneAsyncJob(rig.jobs.get())) {
  }
}

// Export kinds queued for a log produce their files, each handed to the
// save queue with a result record; a queue entry the user removed produces
// none; the MSL_DEM and MSL_Pilot modes refuse a log without their altitudes.
TEST(FlightLogJob, ExportsReachTheSaveQueueUnlessRemoved) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  ListRig rig;
  rig.write(fixtureFlight(&encoder), "flight.svlog3");
  u64 everything = (1ull << FlightLogExportKindCount) - 1;
  rig.exportLog("flight.svlog3", everything);
  EXPECT_EQ(text(rig.list->exportError), "Takeoff elevation was not specified for this flight");
  std::vector<std::string> paths;
  for (i32 i = 0; i < rig.list->exportFileCount; ++i) {
    paths.push_back(text(rig.list->exportFilePaths[i]));
    EXPECT_EQ(saveResultStatus(&rig.list->exportResults[i]), (u32)FileStatusSuccess) << paths.back();
    EXPECT_TRUE(std::filesystem::exists(rig.appFile(paths.back()))) << paths.back();
  }
  std::vector<std::string> expected = {
      "Exported Photo Info/flight_photo_info.csv",
      "Flight Logs GPX/flight.gpx",
      "Flight Logs GPX/flight_AGL.gpx",
      "Flight Logs GPX/flight_ATO.gpx",
      "Parameters/flight_1_1.params",
      "Parameters/flight_1_154.params",
      "Exported V2 Csv/flight_v2.csv",
      "Exported ADSB/flight_adsb.h",
      "Exported Debug Csv/flight_input_latency.csv",
  };
  EXPECT_EQ(paths, expected);
  EXPECT_FALSE(std::filesystem::exists(rig.appFile("Flight Logs GPX/flight_MSL_DEM.gpx")));

  // Removed while queued: nothing is written, the queue moves on.
  std::filesystem::remove_all(rig.home.appFolder + "/Flight Logs GPX");
  rig.list->exportKinds = 1ull << FlightLogExportGpx;
  ASSERT_EQ(queueFlightLogExport(rig.list.get(), makeString("flight.svlog3")), 1u);
  setBit(rig.list->exportQueueRemoved, (u8)(rig.list->exportQueueWrite - 1));
  u8 target = rig.list->exportQueueWrite;
  ASSERT_TRUE(rig.runUntil([&] { return rig.list->exportQueueRead == target; }));
  for (int i = 0; i < 20; ++i) rig.frame();
  EXPECT_FALSE(std::filesystem::exists(rig.appFile("Flight Logs GPX/flight.gpx")));
}

// A log recorded with an elevation map everywhere exports MSL_DEM; without
// one the mode is refused with its message.
TEST(FlightLogJob, ElevationModesNeedTheirAltitudes) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  ListRig rig;
  rig.write(fixtureFlight(&encoder, false), "mapped.svlog3");
  rig.exportLog("mapped.svlog3", 1ull << ((u32)FlightLogExportGpx + (u32)GpxElevationMslDem));
  EXPECT_EQ(text(rig.list->exportError), "");
  EXPECT_TRUE(std::filesystem::exists(rig.appFile("Flight Logs GPX/mapped_MSL_DEM.gpx")));
  rig.write(fixtureFlight(&encoder, true), "gap.svlog3");
  rig.exportLog("gap.svlog3", 1ull << ((u32)FlightLogExportGpx + (u32)GpxElevationMslDem));
  EXPECT_EQ(text(rig.list->exportError), "No elevation map was used for this flight");
  EXPECT_EQ(rig.list->exportFileCount, 0);
}

// The job on a worker thread while the window thread keeps its frames (the
// test the ThreadSanitizer build runs): the brief, then a view that the
// list holds for the viewer.
TEST(FlightLogJob, RunsOnAWorkerThreadBesideTheFrames) {
  MavlinkEncoder encoder;
  ASSERT_TRUE(encoder.ready);
  ListRig rig(true);
  rig.write(fixtureFlight(&encoder), "flight.svlog3");
  EXPECT_EQ(rig.finishedBrief("flight.svlog3"), "Astro 010203FAFF      3 s");
  rig.list->viewRequestName = makeString("flight.svlog3");
  ASSERT_TRUE(rig.runUntil([&] { return flightLogListHoldsViewedLog(rig.list.get()); }));
  EXPECT_EQ(rig.list->replay.drone.vehicle.vendorId, 12677);
  for (int i = 0; i < 5; ++i) rig.frame();
  EXPECT_TRUE(flightLogListHoldsViewedLog(rig.list.get())) << "held while the viewer wants it";
  rig.list->viewRequestName = emptyString();
  EXPECT_TRUE(rig.runUntil([&] { return rig.list->logRead == nullptr; }));
}

// FMV file names carry a camera-reported name: only safe bytes, cut so the
// time-shift table's name still fits and the pair never collides.
TEST(FlightLogJob, FmvPathsAreSafeAndFit) {
  String hostile = makeString("../../etc/pass wd\"*?<>|\x01");
  String path = fmvExportPath(makeString("flight.svlog3"), 12, 34, hostile, false);
  EXPECT_EQ(text(path), "Exported FMV Metadata/flight_fmv_12_34_.._.._etc_pass_wd_______.csv");
  EXPECT_TRUE(isSafeRelativePath(path));
  String longName;
  memset(longName.text, 'v', 250);
  longName.length = 250;
  longName.truncated = 0;
  std::string stem(200, 's');
  String plain = fmvExportPath(stringFromCString((stem + ".svlog3").c_str()), -3, 0, longName, false);
  String shift = fmvExportPath(stringFromCString((stem + ".svlog3").c_str()), -3, 0, longName, true);
  EXPECT_EQ(shift.truncated, 0);
  EXPECT_LE(shift.length, StringCapacity);
  EXPECT_FALSE(stringsEqual(plain, shift));
  EXPECT_EQ(text(shift).substr(text(shift).size() - 14), "_timeshift.csv");
  EXPECT_EQ(text(plain).substr(0, text(plain).size() - 4), text(shift).substr(0, text(shift).size() - 14));
}
