#pragma once
// The renderer's file hooks over the platform's asset table, as the program
// wires them, for tests that run the real file thread.
#include "Platform/EmbeddedAssets.h"
#include "Platform/FileService.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"

inline void* requestAsset(void* context, String path, u64 maxBytes, u32 reserve) {
  return requestFile(path, maxBytes, reserve, &((Platform*)context)->fileService.assetTable);
}
inline void* requestAssetInto(void* context, String path, u8* buffer, u64 maxBytes) {
  return requestFileInto(path, buffer, maxBytes, &((Platform*)context)->fileService.assetTable);
}
inline void releaseAsset(void* context, void* request) {
  releaseFileRequest((FileRequest*)request, &((Platform*)context)->fileService.assetTable);
}
inline RendererFileView viewAsset(void*, void* request) {
  FileRequest* r = (FileRequest*)request;
  u32 status = fileRequestStatus(r);
  if (status < 2) return RendererFileView{status, nullptr, 0, 0};
  return RendererFileView{status, r->data, r->fileSize, r->lastWriteTime};
}
inline u64 findAsset(void*, String path, u32* found) {
  AssetInfo info = findAssetResource(path);
  *found = info.found;
  return info.modificationStamp;
}
inline u64 findAssetSize(void*, String path, u32* found) {
  AssetInfo info = findAssetResource(path);
  *found = info.found;
  return info.size;
}

inline void wireRendererToPlatform(RendererAndApplication* r, Platform* platform) {
  r->services = RendererServices{};
  r->services.context = platform;
  r->services.requestFile = requestAsset;
  r->services.releaseFileRequest = releaseAsset;
  r->services.viewFileRequest = viewAsset;
  r->services.findAssetStamp = findAsset;
  r->services.findAssetSize = findAssetSize;
  r->services.requestFileInto = requestAssetInto;
  r->services.imageDecodeScratch = platform->scratch;
  r->services.imageDecodeScratchSize = PlatformScratchSize;
  r->services.fileStatusText = fileResultToString;
}
