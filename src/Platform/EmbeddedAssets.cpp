/*
 * Looks up files built into the program by resource name and answers file requests from them, with
 * the same record fields and statuses as a read from disk.
 */
#include "Platform/EmbeddedAssets.h"

#include <string.h>

#include "Platform/FileService.h"
#include "OsLayer/PageAllocation.h"

const EmbeddedAsset* findEmbeddedAsset(String resourceName) {
  // Binary search over the half-open range from low to high; it depends on the table being sorted
  // in strcmp order.
  i64 low = 0;
  i64 high = embeddedAssetCount;
  while (low < high) {
    i64 middle = (low + high) / 2;
    int order = strcmp(embeddedAssets[middle].name, cString(resourceName));
    if (order == 0) return &embeddedAssets[middle];
    if (order < 0) low = middle + 1;
    else high = middle;
  }
  return nullptr;
}

AssetInfo findAssetResource(String path) {
  AssetInfo info = {};
  const EmbeddedAsset* asset = findEmbeddedAsset(toResourceName(getBaseName(path)));
  if (asset && asset->size > 0) {
    info.found = 1;
    info.size = asset->size;
  }
  return info;
}

void readAssetResource(String path, u8* buffer, u64 maxBytes, u32 reserve, FileRequest* record) {
  record->baseName = getBaseName(path);
  record->bytesRead = 0;
  record->fileSize = 0;
  record->lastWriteTime = 0;
  record->data = nullptr;
  const EmbeddedAsset* asset = findEmbeddedAsset(toResourceName(record->baseName));
  if (!asset) return storeStatus(&record->status, FileStatusNotFound);
  if (asset->size == 0) return storeStatus(&record->status, FileStatusNoFileSize);
  // Set before the limit is checked, so a requester refused as too large still learns the size.
  record->fileSize = asset->size;
  if (asset->size > maxBytes) return storeStatus(&record->status, FileStatusTooLarge);
  if (!buffer) {
    u64 total = asset->size + reserve;
    buffer = total <= 0x7FFFFFFF ? (u8*)allocatePages((i32)total) : nullptr;
    if (!buffer) return storeStatus(&record->status, FileStatusAllocationFailed);
  }
  // The first reserve bytes are left for the caller, in a given buffer too, and maxBytes does not
  // count them.
  memcpy(buffer + reserve, asset->data, asset->size);
  record->bytesRead = asset->size;
  record->data = buffer;
  storeStatus(&record->status, FileStatusSuccess);
}
