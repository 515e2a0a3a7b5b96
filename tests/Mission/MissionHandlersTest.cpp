// The undoable edits of the waypoint list, the transect region and the
// geofence, and the labels of the undo and redo buttons.
#include <random>

#include "DroneLink/FlightLogEntry.h"
#include "MissionTestSupport.h"

namespace {

// Hands the handler a result that starts as all zeros, so one that returns without filling it in
// reads as refused. The redo ring is left alone here; edit() adds that step.
EditResult run(EditHandler handler, void* document, const void* payload, u64 size, EditHistory* target) {
  EditResult r = {};
  handler(&r, document, payload, size, target);
  return r;
}

// A user's edit: applied with the undo ring as target, the redo ring emptied.
template <typename Document>
u32 edit(Document* d, EditHandler handler, const void* payload, u64 size) {
  // The undo ring as target receives the record that reverses this edit.
  EditResult r = run(handler, d, payload, size, &d->undo);
  // The redo records fit the state before this edit, so an accepted edit makes them stale. A
  // refused edit changed nothing and keeps them.
  if (r.possible) emptyEditHistory(&d->redo);
  return r.possible;
}

// Building a std::string from a null pointer is undefined, so a missing label becomes a text that
// can be compared and printed.
std::string label(const char* text) { return text ? text : "(none)"; }

TEST(MissionHandlers, AddWithAnUnknownPrecedingIdInsertsAtTheStart) {
  Zeroed<WaypointMissionEditor> e;
  addWaypointsAlong(e.get(), 3, 10, 45, 0.001);
  // The list holds ids 1 to 3, so 77 matches none of them. The new waypoint brings its own id, 50,
  // which is expected in front.
  WaypointInsertion insertion = {77, 0, {at(9, 45), 30, 50, 0, 0, 0}};
  EXPECT_EQ(1u, edit(e.get(), addWaypoint, &insertion, sizeof insertion));
  EXPECT_EQ((std::vector<u32>{50, 1, 2, 3}), waypointIds(e.get()));
  EXPECT_EQ("Add", label(getUndoLabel(e.get())));
  undoEdit(e.get());
  EXPECT_EQ((std::vector<u32>{1, 2, 3}), waypointIds(e.get()));
  EXPECT_EQ("Add", label(getRedoLabel(e.get())));
}

TEST(MissionHandlers, UploadedPrefixRefusesInsertionsInsideIt) {
  Zeroed<WaypointMissionEditor> e;
  addWaypointsAlong(e.get(), 5, 10, 45, 0.001);
  // Indices 0 to 2 are uploaded. An insertion at 0, 1 or 2 would push an uploaded waypoint back,
  // while index 3 comes right after the last of them and index 5 is the end of the list.
  for (i32 i = 0; i < 3; ++i) e->waypoints[i].uploadState = 1;
  struct Case {
    i32 index;
    u32 possible;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {5, 1}};
  for (const Case& c : cases) {
    Zeroed<WaypointMissionEditor> copy;
    // Each case starts from the same five waypoints; without the copy, an accepted insertion would
    // shift the indices of the next case.
    memcpy(copy.get(), e.get(), sizeof(WaypointMissionEditor));
    EXPECT_EQ(c.possible, insertWaypoint(copy.get(), c.index, at(11, 45), 40, 0)) << c.index;
    EXPECT_EQ(5 + (i32)c.possible, copy->waypointCount);
    // Five additions left the counter at 5, so it reads 6 after an accepted insertion and still 5
    // after a refused one.
    EXPECT_EQ(5u + c.possible, copy->lastId) << "the id counter moves only on a real addition";
  }
}

TEST(MissionHandlers, AddIsRefusedAt999) {
  Zeroed<WaypointMissionEditor> e;
  addWaypointsAlong(e.get(), WaypointCapacity, 10, 45, 0.0001);
  ASSERT_EQ(WaypointCapacity, e->waypointCount);
  // An index equal to the count is otherwise a valid place, the end of the list, so only the full
  // list can be the reason for the refusal.
  EXPECT_EQ(0u, insertWaypoint(e.get(), WaypointCapacity, at(11, 45), 40, 0));
  EXPECT_EQ(WaypointCapacity, e->waypointCount);
}

TEST(MissionHandlers, DeletingTheFirstAndUndoingRestoresItWhole) {
  Zeroed<WaypointMissionEditor> e;
  addWaypointsAlong(e.get(), 3, 10, 45, 0.001);
  // Distinct values in these fields let the byte comparison show that the undo brings back the
  // whole waypoint and not just its position and id.
  e->waypoints[0].uploadSequence = 9;
  e->waypoints[0].ignitePreviousSegment = 1;
  std::vector<u8> before = waypointBytes(e.get());
  // The payload of a delete is the waypoint's id, not its index. The first waypoint has none
  // before it, so the undo must find its place without a preceding id.
  u32 id = 1;
  EXPECT_EQ(1u, edit(e.get(), deleteWaypoint, &id, sizeof id));
  EXPECT_EQ((std::vector<u32>{2, 3}), waypointIds(e.get()));
  undoEdit(e.get());
  EXPECT_EQ(before, waypointBytes(e.get()));
  redoEdit(e.get());
  EXPECT_EQ((std::vector<u32>{2, 3}), waypointIds(e.get()));
}

TEST(MissionHandlers, RefusedEditsChangeNothing) {
  Zeroed<WaypointMissionEditor> e;
  addWaypointsAlong(e.get(), 3, 10, 45, 0.001);
  e->waypoints[0].uploadState = 1;
  std::vector<u8> before = waypointBytes(e.get());
  // An edit that was refused but still pushed a record would move the head, which the waypoint
  // bytes alone would not show.
  u64 undoHead = e->undo.head;
  u32 uploaded = 1, missing = 42;
  WaypointMove move = {0.1, 0.1, 10, 1, 0};
  // Three waypoints exist, so clearing 4 asks for too many, and clearing 3 reaches back to the
  // uploaded first one.
  i32 tooMany = 4, all = 3;
  // Three bytes are less than a 4-byte id, so the handlers must check the size before they read
  // the payload.
  u8 garbage[3] = {1, 2, 3};
  struct Case {
    const char* what;
    EditHandler handler;
    const void* payload;
    u64 size;
  } cases[] = {
      {"delete uploaded", deleteWaypoint, &uploaded, 4},
      {"delete missing", deleteWaypoint, &missing, 4},
      {"move uploaded", moveWaypoint, &move, sizeof move},
      {"clear more than the count", clearTrailingWaypoints, &tooMany, 4},
      {"clear across an uploaded one", clearTrailingWaypoints, &all, 4},
      {"short delete payload", deleteWaypoint, garbage, 3},
      {"short add payload", addWaypoint, garbage, 3},
      {"short range payload", replaceWaypointRange, garbage, 3},
  };
  // The cases share one editor, so a change made by one of them would also show up in those after
  // it.
  for (const Case& c : cases) {
    EXPECT_EQ(0u, run(c.handler, e.get(), c.payload, c.size, &e->undo).possible) << c.what;
    EXPECT_EQ(before, waypointBytes(e.get())) << c.what;
    EXPECT_EQ(undoHead, e->undo.head) << c.what;
  }
}

TEST(MissionHandlers, ClearOfNoneIsPossibleAndPushesAnEmptyAppend) {
  Zeroed<WaypointMissionEditor> e;
  addWaypointsAlong(e.get(), 2, 10, 45, 0.001);
  i32 none = 0;
  EXPECT_EQ(1u, edit(e.get(), clearTrailingWaypoints, &none, sizeof none));
  EXPECT_EQ(2, e->waypointCount);
  // The record is taken off the ring to look inside it. The inverse of a clear appends the
  // waypoints that were removed; with none removed its payload is 0 bytes long.
  EditRecord* record = popNewestEditRecord(&e->undo);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ((EditHandler)appendWaypoints, getEditRecordHandler(record));
  EXPECT_EQ(0u, getEditRecordPayloadSize(record));
}

TEST(MissionHandlers, AppendPastTheCapacityIsRefused) {
  Zeroed<WaypointMissionEditor> e;
  addWaypointsAlong(e.get(), 990, 10, 45, 0.0001);
  std::vector<Waypoint> extra(10, Waypoint{at(11, 45), 20, 5000, 0, 0, 0});
  // 990 + 10 = 1000 is one more than the list holds. The whole append is refused; it does not fill
  // the nine free places.
  EXPECT_EQ(0u, edit(e.get(), appendWaypoints, extra.data(), extra.size() * sizeof(Waypoint)));
  EXPECT_EQ(1u, edit(e.get(), appendWaypoints, extra.data(), 9 * sizeof(Waypoint)));
  EXPECT_EQ(WaypointCapacity, e->waypointCount);
  // The nine waypoints came in one edit, so a single undo removes them all.
  undoEdit(e.get());
  EXPECT_EQ(990, e->waypointCount);
}

TEST(MissionHandlers, UndoOfADeleteOfAWaypointUploadedSinceShowsNoName) {
  Zeroed<WaypointMissionEditor> e;
  addWaypointsAlong(e.get(), 2, 10, 45, 0.001);
  EXPECT_EQ("Add", label(getUndoLabel(e.get())));
  // The state is set directly, as an upload between the edit and its undo would leave it. The
  // record that reverses the add is a delete, which an uploaded waypoint refuses.
  e->waypoints[1].uploadState = 1;
  EXPECT_EQ("(none)", label(getUndoLabel(e.get())));
  undoEdit(e.get());
  EXPECT_EQ(2, e->waypointCount);
  EXPECT_FALSE(isEditHistoryEmpty(&e->undo)) << "the refused record goes back";
}

TEST(MissionHandlers, ReplaceRangeRefusesAnchorsRangesAndTotalsThatDoNotFit) {
  Zeroed<WaypointMissionEditor> e;
  addWaypointsAlong(e.get(), 4, 10, 45, 0.001);
  // The list has ids 1 to 4, and anchor 0 means the start. After id 3 only one waypoint is left,
  // so replacing 2 runs past the end. From the start, 4 - 0 + 996 = 1000 is too many and 4 - 1 +
  // 996 = 999 just fits.
  struct Case {
    const char* what;
    u32 anchor, replaced, added;
    u32 possible;
  } cases[] = {
      {"anchor that names no waypoint", 99, 0, 1, 0},
      {"range past the list", 3, 2, 1, 0},
      {"whole list", 0, 4, 2, 1},
      {"after the last", 4, 0, 3, 1},
      {"result past 999", 0, 0, 996, 0},
      {"result of exactly 999", 0, 1, 996, 1},
  };
  for (const Case& c : cases) {
    Zeroed<WaypointMissionEditor> copy;
    memcpy(copy.get(), e.get(), sizeof(WaypointMissionEditor));
    // The payload is one header with the new waypoints packed directly behind it; their number
    // follows from the payload size, as the header holds only the number replaced.
    std::vector<u8> payload(sizeof(WaypointRangeHeader) + c.added * sizeof(Waypoint));
    WaypointRangeHeader header = {WaypointRangeLoad, c.anchor, c.replaced, 0};
    memcpy(payload.data(), &header, sizeof header);
    for (u32 i = 0; i < c.added; ++i) {
      // Ids from 100 up cannot collide with the ids 1 to 4 already in the list.
      Waypoint w = {at(12, 45), 10, 100 + i, 0, 0, 0};
      memcpy(payload.data() + sizeof header + i * sizeof w, &w, sizeof w);
    }
    std::vector<u8> before = waypointBytes(copy.get());
    EXPECT_EQ(c.possible, edit(copy.get(), replaceWaypointRange, payload.data(), payload.size())) << c.what;
    if (!c.possible) {
      EXPECT_EQ(before, waypointBytes(copy.get())) << c.what;
      continue;
    }
    EXPECT_EQ(4 - (i32)c.replaced + (i32)c.added, copy->waypointCount) << c.what;
    EXPECT_EQ("Load", label(getUndoLabel(copy.get())));
    undoEdit(copy.get());
    EXPECT_EQ(before, waypointBytes(copy.get())) << c.what;
  }
}

TEST(MissionHandlers, GeofenceEditsRewriteTheLogRecord) {
  Zeroed<AurexGeofence> g;
  MapPoint v[3] = {at(10, 45), at(10.01, 45), at(10.01, 45.01)};
  EXPECT_EQ(1u, edit(g.get(), appendGeofenceVertices, v, sizeof v));
  ASSERT_NE(nullptr, g->pendingEntry.writer.buffer);
  // One byte for the vertex count and two 8-byte coordinates per vertex: 1 + 3 * 16 = 49 bytes.
  EXPECT_EQ(1 + 3 * 16, g->pendingEntry.writer.position);
  EXPECT_EQ(3, g->record[0]);
  EXPECT_EQ((u32)FlightLogPayloadGeofence, g->pendingEntry.type);
  EXPECT_EQ(1u, edit(g.get(), deleteGeofenceVertex, nullptr, 0));
  EXPECT_EQ(2, g->record[0]);
  // Read after the delete rewrote the entry. The undo may follow within the same clock tick, so an
  // equal time is accepted below.
  i64 time = g->pendingEntry.time;
  undoEdit(g.get());
  EXPECT_EQ(3, g->vertexCount);
  EXPECT_EQ(3, g->record[0]) << "the undo writes the record again";
  EXPECT_GE(g->pendingEntry.time, time);
  f64 latitude;
  // Byte 33 is where the third vertex starts, after the count and two vertices of 16 bytes.
  // Latitude is stored first. The offset is not a multiple of 8, hence the memcpy.
  memcpy(&latitude, g->record + 1 + 2 * 16, 8);
  EXPECT_NEAR(45.01, latitude, 1e-9);
}

TEST(MissionHandlers, LoadIsItsOwnInverseOnBothPolygons) {
  Zeroed<AurexGeofence> g;
  Zeroed<TransectRegion> r;
  MapPoint first[2] = {at(1, 1), at(2, 2)};
  MapPoint second[4] = {at(3, 3), at(4, 4), at(5, 5), at(6, 6)};
  EXPECT_EQ(1u, edit(g.get(), loadGeofenceVertices, first, sizeof first));
  // The second load replaces the two vertices of the first, so its undo has to load those two
  // again. The region starts empty, so its undo must load zero vertices.
  EXPECT_EQ(1u, edit(g.get(), loadGeofenceVertices, second, sizeof second));
  EXPECT_EQ(1u, edit(r.get(), loadTransectRegionVertices, second, sizeof second));
  EXPECT_EQ("Load", label(getUndoLabel(g.get())));
  undoEdit(g.get());
  undoEdit(r.get());
  EXPECT_EQ(polygonBytes(2, first), polygonBytes(g->vertexCount, g->vertices));
  EXPECT_EQ(0, r->vertexCount);
  redoEdit(g.get());
  EXPECT_EQ(polygonBytes(4, second), polygonBytes(g->vertexCount, g->vertices));
  EXPECT_EQ(4, g->record[0]);
}

TEST(MissionHandlers, PolygonLimitsAreKept) {
  Zeroed<TransectRegion> r;
  std::vector<MapPoint> many(101, at(1, 1));
  EXPECT_EQ(0u, edit(r.get(), loadTransectRegionVertices, many.data(), many.size() * sizeof(MapPoint)));
  // Exactly 100 vertices are accepted, which leaves the polygon full for the add and the append
  // that follow.
  EXPECT_EQ(1u, edit(r.get(), loadTransectRegionVertices, many.data(), 100 * sizeof(MapPoint)));
  EXPECT_EQ(0u, edit(r.get(), addTransectRegionVertex, &many[0], sizeof(MapPoint)));
  EXPECT_EQ(0u, edit(r.get(), appendTransectRegionVertices, &many[0], sizeof(MapPoint)));
  VertexMove move = {at(2, 2), 100, 0};
  EXPECT_EQ(0u, edit(r.get(), moveTransectRegionVertex, &move, sizeof move)) << "index at the count";
  move.index = 99;
  EXPECT_EQ(1u, edit(r.get(), moveTransectRegionVertex, &move, sizeof move));
  Zeroed<TransectRegion> empty;
  // With no vertices, both delete and clear are refused, unlike the clear of zero waypoints, which
  // is accepted and recorded.
  EXPECT_EQ(0u, edit(empty.get(), deleteTransectRegionVertex, nullptr, 0));
  EXPECT_EQ(0u, edit(empty.get(), clearTransectRegionVertices, nullptr, 0));
}

// Random user edits, undos and redos on the three documents against a
// reference model of snapshots: every undo and redo restores the bytes.
TEST(MissionHandlers, RandomSequencesRestoreEveryDocument) {
  // The fixed seed repeats the same sequence on each run, so a step number printed by a failure
  // can be reached again.
  std::mt19937 random(1234);
  Zeroed<WaypointMissionEditor> e;
  Zeroed<AurexGeofence> g;
  Zeroed<TransectRegion> r;
  addWaypointsAlong(e.get(), 3, 10, 45, 0.001);
  // An uploaded prefix that no edit may touch.
  e->waypoints[0].uploadState = 2;
  e->waypoints[0].uploadSequence = 1;
  // The three additions above left records. If they stayed, an undo could go back beyond the first
  // snapshot and take the model's position below 0.
  emptyEditHistory(&e->undo);
  // The states hold one snapshot per accepted edit, after the initial one. The position marks the
  // current state; those behind it are what redo can still reach.
  struct Model {
    std::vector<std::vector<u8>> states;
    size_t position = 0;
  } models[3];
  auto snapshot = [&](int which) {
    if (which == 0) return waypointBytes(e.get());
    if (which == 1) return polygonBytes(g->vertexCount, g->vertices);
    return polygonBytes(r->vertexCount, r->vertices);
  };
  for (int k = 0; k < 3; ++k) models[k].states.push_back(snapshot(k));
  auto pick = [&](int n) { return (int)(random() % (u32)n); };
  for (int step = 0; step < 4000; ++step) {
    int which = pick(3);
    Model& m = models[which];
    int action = pick(10);
    void* document = which == 0 ? (void*)e.get() : which == 1 ? (void*)g.get() : (void*)r.get();
    if (action == 0) {
      // A label means the undo can be done. It must be read before undoEdit, which changes what
      // the next label describes. Without one, the document has to stay as it is.
      bool possible = getUndoLabel(document) != nullptr;
      undoEdit(document);
      if (possible) --m.position;
      ASSERT_EQ(m.states[m.position], snapshot(which)) << step;
      continue;
    }
    if (action == 1) {
      bool possible = getRedoLabel(document) != nullptr;
      redoEdit(document);
      if (possible) ++m.position;
      ASSERT_EQ(m.states[m.position], snapshot(which)) << step;
      continue;
    }
    u32 possible = 0;
    if (which == 0) {
      i32 n = e->waypointCount;
      // The id may be that of the uploaded first waypoint, so refused edits are part of the mix.
      u32 someId = n ? e->waypoints[pick(n)].id : 0;
      switch (pick(5)) {
        case 0:
          possible = insertWaypoint(e.get(), pick(n + 1), at(10 + pick(100) * 1e-4, 45), pick(100), pick(2));
          break;
        case 1:
          possible = edit(e.get(), deleteWaypoint, &someId, 4);
          break;
        case 2: {
          WaypointMove move = {0.01 * pick(10), 0.2, (f64)pick(50), someId, 0};
          possible = edit(e.get(), moveWaypoint, &move, sizeof move);
          break;
        }
        case 3: {
          i32 count = pick(3);
          possible = edit(e.get(), clearTrailingWaypoints, &count, 4);
          break;
        }
        case 4: {
          u32 added = pick(4);
          std::vector<u8> payload(sizeof(WaypointRangeHeader) + added * sizeof(Waypoint));
          WaypointRangeHeader header = {(u32)pick(2), pick(3) ? someId : 0, (u32)pick(3), 0};
          memcpy(payload.data(), &header, sizeof header);
          for (u32 i = 0; i < added; ++i) {
            // Ids come from the editor's own counter, so waypoints inserted later do not repeat
            // them.
            Waypoint w = {at(11, 45 + i * 1e-4), 10, ++e->lastId, 0, 0, 0};
            memcpy(payload.data() + sizeof header + i * sizeof w, &w, sizeof w);
          }
          possible = edit(e.get(), replaceWaypointRange, payload.data(), payload.size());
          break;
        }
      }
    } else {
      i32 n = which == 1 ? g->vertexCount : r->vertexCount;
      // Both tables list the operations in the same order, because op picks the payload and size
      // as well as the handler.
      static const EditHandler geofence[] = {addGeofenceVertex,     deleteGeofenceVertex, appendGeofenceVertices,
                                             clearGeofenceVertices, moveGeofenceVertex,   loadGeofenceVertices};
      static const EditHandler region[] = {addTransectRegionVertex,     deleteTransectRegionVertex,
                                           appendTransectRegionVertices, clearTransectRegionVertices,
                                           moveTransectRegionVertex,    loadTransectRegionVertices};
      int op = pick(6);
      // Appends only come back from clears: a user appends to an empty polygon.
      if (op == 2 && n != 0) op = 5;
      MapPoint points[8];
      for (MapPoint& p : points) p = at(pick(1000) * 1e-3, pick(1000) * 1e-3);
      // The index runs from 0 to n + 1, so it also hits the count itself and one past it, which
      // must be refused.
      VertexMove move = {points[0], (u32)pick(n + 2), 0};
      const void* payload = op == 4 ? (const void*)&move : points;
      u64 size = op == 4 ? sizeof move : op == 0 ? sizeof(MapPoint) : op == 1 || op == 3 ? 0 : pick(9) * sizeof(MapPoint);
      EditHandler handler = (which == 1 ? geofence : region)[op];
      possible = which == 1 ? edit(g.get(), handler, payload, size) : edit(r.get(), handler, payload, size);
    }
    std::vector<u8> now = snapshot(which);
    // The handler's answer decides, not a comparison of bytes: clearing zero waypoints is accepted
    // and takes an undo step although the snapshot stays the same.
    if (possible) {
      // A new edit after undos discards the states ahead. With 5 states and position 2, three are
      // kept, the new one becomes the fourth and the position moves to 3.
      m.states.resize(m.position + 1);
      m.states.push_back(now);
      ++m.position;
    } else {
      ASSERT_EQ(m.states[m.position], now) << step;
    }
  }
  // Undo everything back to the start and redo it all.
  for (int k = 0; k < 3; ++k) {
    void* document = k == 0 ? (void*)e.get() : k == 1 ? (void*)g.get() : (void*)r.get();
    Model& m = models[k];
    // This relies on the undo ring still holding a record for each step back to state 0.
    while (m.position > 0) {
      undoEdit(document);
      --m.position;
      ASSERT_EQ(m.states[m.position], snapshot(k)) << k;
    }
    while (m.position + 1 < m.states.size()) {
      redoEdit(document);
      ++m.position;
      ASSERT_EQ(m.states[m.position], snapshot(k)) << k;
    }
  }
}

}  // namespace
