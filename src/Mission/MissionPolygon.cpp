/*
 * Applies one of six edits to a polygon owned by a document and records the reverse edit, so that
 * it can be undone. An edit passes two switches: the first only judges whether the operation fits
 * the present vertex count and payload, the second pushes the inverse record and then changes the
 * vertices. The inverse has to take its copy first, since the change overwrites or drops what it
 * needs. A separate helper copies vertices out with x made continuous across the antimeridian and
 * leaves the stored ones alone.
 */
#include "Mission/MissionPolygon.h"

#include <cstring>

EditResult* editPolygon(EditResult* out, PolygonAccess polygon, const PolygonHandlers* handlers, u32 operation,
                        const void* payload, u64 size, EditHistory* target) {
  static const char* const names[][2] = {{"Add", "Delete"},   {"Delete", "Add"}, {"Append", "Clear"},
                                         {"Clear", "Append"}, {"Move", "Move"},  {"Load", "Load"}};
  out->name = names[operation][0];
  out->inverseName = names[operation][1];
  out->possible = 0;
  i32 n = *polygon.count;
  // A stored count outside 0 to 100 is clamped, so the indexes below stay inside the vertex array.
  n = n < 0 ? 0 : n > PolygonVertexCapacity ? PolygonVertexCapacity : n;
  MapPoint* v = polygon.vertices;
  u64 m = size / sizeof(MapPoint);
  switch (operation) {
    case PolygonAdd:
      if (n >= PolygonVertexCapacity || size < sizeof(MapPoint)) return out;
      break;
    case PolygonDelete:
    case PolygonClear:
      if (n == 0) return out;
      break;
    case PolygonAppend:
      // An empty append would leave a Clear that an empty polygon refuses,
      // blocking every older undo behind it.
      if (m == 0 || m > (u64)(PolygonVertexCapacity - n)) return out;
      break;
    case PolygonMove: {
      if (size < sizeof(VertexMove)) return out;
      VertexMove move;
      memcpy(&move, payload, sizeof move);
      // A record names an existing vertex; any other index would write
      // outside the polygon.
      if (move.index >= (u32)n) return out;
      break;
    }
    case PolygonLoad:
      if (m > (u64)PolygonVertexCapacity) return out;
      break;
    default:
      return out;
  }
  out->possible = 1;
  // Without a history this is a dry run: the names and the verdict are filled in and the polygon
  // stays unchanged.
  if (!target) return out;
  switch (operation) {
    case PolygonAdd:
      pushEditRecord(target, handlers->remove, 0);
      memcpy(&v[n], payload, sizeof(MapPoint));
      *polygon.count = n + 1;
      break;
    case PolygonDelete:
      // A null from the push skips only the copy; the vertex is removed all the same.
      if (void* inverse = pushEditRecord(target, handlers->add, sizeof(MapPoint))) {
        memcpy(inverse, &v[n - 1], sizeof(MapPoint));
      }
      *polygon.count = n - 1;
      break;
    case PolygonAppend:
      pushEditRecord(target, handlers->clear, 0);
      memcpy(&v[n], payload, m * sizeof(MapPoint));
      *polygon.count = n + (i32)m;
      break;
    case PolygonClear:
      if (void* inverse = pushEditRecord(target, handlers->append, (u64)n * sizeof(MapPoint))) {
        memcpy(inverse, v, (u64)n * sizeof(MapPoint));
      }
      *polygon.count = 0;
      break;
    case PolygonMove: {
      VertexMove move;
      memcpy(&move, payload, sizeof move);
      if (void* inverse = pushEditRecord(target, handlers->move, sizeof(VertexMove))) {
        // The old position goes under the same index, so one move undoes another.
        VertexMove old = {v[move.index], move.index, 0};
        memcpy(inverse, &old, sizeof old);
      }
      v[move.index] = move.position;
      break;
    }
    case PolygonLoad:
      if (void* inverse = pushEditRecord(target, handlers->load, (u64)n * sizeof(MapPoint))) {
        memcpy(inverse, v, (u64)n * sizeof(MapPoint));
      }
      memcpy(v, payload, m * sizeof(MapPoint));
      *polygon.count = (i32)m;
      break;
  }
  return out;
}

// Brings x within half a turn of vertex 0: after a first x of 0.95, a vertex at 0.05 comes out as
// 1.05.
i32 unwrapPolygon(const MapPoint* vertices, i32 count, MapPoint* out) {
  count = count < 0 ? 0 : count > PolygonVertexCapacity ? PolygonVertexCapacity : count;
  for (i32 i = 0; i < count; ++i) {
    out[i] = vertices[i];
    if (i > 0) out[i].x = wrapTurnNear(vertices[i].x, vertices[0].x);
  }
  return count;
}
