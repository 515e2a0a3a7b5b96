#pragma once
// Files the system needs at run time and does not take from the user travel
// inside the program as plain bytes, named by their upper-cased file name
// (a blank becomes "_"): Shaders/sdf_vertex.glsl is "SDF_VERTEX.GLSL".
#include "Foundation/String.h"

struct FileRequest;

struct EmbeddedAsset {
  const char* name;  // upper-cased resource name
  const u8* data;
  u64 size;
};

// Generated at build time from src/Assets and src/Shaders, sorted by name.
extern const EmbeddedAsset embeddedAssets[];
extern const i64 embeddedAssetCount;

struct AssetInfo {
  u32 found;
  u64 size;
  u64 modificationStamp;  // always 0 for embedded assets
};

const EmbeddedAsset* findEmbeddedAsset(String resourceName);
AssetInfo findAssetResource(String path);
// File thread: serves one asset-table request (status already 1).
void readAssetResource(String path, u8* buffer, u64 maxBytes, u32 reserve, FileRequest* record);
