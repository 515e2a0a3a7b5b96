/*
 * Moves the trust store from not loaded through reading to ready or failed, one poll at a time.
 * The first call issues the read and polls it at once; later calls return early until the status
 * reaches FileStatusSuccess or above, where anything above it counts as a failed read.
 */
#include "Platform/TrustStoreLoading.h"

#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"
#include "Foundation/Profiler.h"

void updateTrustStoreLoading(TrustStore* store, FileRequestTable* table, const char* path) {
  if (store->state == TrustStoreReady || store->state == TrustStoreFailed) return;
  if (store->state == TrustStoreNotLoaded) {
    store->request = requestSystemFile(stringFromCString(path), TrustBundleMaxBytes, 0, table);
    store->state = TrustStoreReading;
  }
  u32 status = fileRequestStatus(store->request);
  if (status < FileStatusSuccess) return;
  if (status == FileStatusSuccess) {
    ProfilingScope profilingScope("Load trust anchors");
    addPemTrustAnchors(store, store->request->data, (i64)store->request->bytesRead);
  }
  String reason = fileResultToString(status);
  // The anchors are parsed from the request's own data, so the release has to come after
  // addPemTrustAnchors.
  releaseFileRequest(store->request, table);
  store->request = nullptr;
  if (store->anchorCount > 0) {
    store->state = TrustStoreReady;
    formatStrIntInt(&store->status, "@: @ trusted authorities, @ left out", stringFromCString(path), store->anchorCount,
                    store->skippedCount);
  } else {
    store->state = TrustStoreFailed;
    // A read that succeeded but gave no anchor needs its own reason, since the file status would
    // report success.
    if (status == FileStatusSuccess) reason = makeString("no certificate could be read");
    formatStrStr(&store->status, "No trusted certificate authorities from @: @", stringFromCString(path), reason);
  }
  appendStringToDebugOutput(&store->status);
  appendCStringToDebugOutput("\n");
}
