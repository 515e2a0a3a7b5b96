#include "Mission/TransectRegion.h"

static const PolygonHandlers regionHandlers = {addTransectRegionVertex,     deleteTransectRegionVertex,
                                               appendTransectRegionVertices, clearTransectRegionVertices,
                                               moveTransectRegionVertex,    loadTransectRegionVertices};

static EditResult* editRegion(EditResult* out, void* document, u32 operation, const void* payload, u64 size,
                              EditHistory* target) {
  TransectRegion* r = (TransectRegion*)document;
  return editPolygon(out, PolygonAccess{&r->vertexCount, r->vertices}, &regionHandlers, operation, payload, size,
                     target);
}

EditResult* addTransectRegionVertex(EditResult* out, void* document, const void* payload, u64 size,
                                    EditHistory* target) {
  return editRegion(out, document, PolygonAdd, payload, size, target);
}
EditResult* deleteTransectRegionVertex(EditResult* out, void* document, const void* payload, u64 size,
                                       EditHistory* target) {
  return editRegion(out, document, PolygonDelete, payload, size, target);
}
EditResult* appendTransectRegionVertices(EditResult* out, void* document, const void* payload, u64 size,
                                         EditHistory* target) {
  return editRegion(out, document, PolygonAppend, payload, size, target);
}
EditResult* clearTransectRegionVertices(EditResult* out, void* document, const void* payload, u64 size,
                                        EditHistory* target) {
  return editRegion(out, document, PolygonClear, payload, size, target);
}
EditResult* moveTransectRegionVertex(EditResult* out, void* document, const void* payload, u64 size,
                                     EditHistory* target) {
  return editRegion(out, document, PolygonMove, payload, size, target);
}
EditResult* loadTransectRegionVertices(EditResult* out, void* document, const void* payload, u64 size,
                                       EditHistory* target) {
  return editRegion(out, document, PolygonLoad, payload, size, target);
}
