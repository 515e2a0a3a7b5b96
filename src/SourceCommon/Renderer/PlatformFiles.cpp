#include "SourceCommon/Renderer/PlatformFiles.h"

#include "Platform/EmbeddedAssets.h"
#include "Platform/FileService.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/ImagePack.h"

static void* requestAsset(void* context, String path, u64 maxBytes, u32 reserve) {
  return requestFile(path, maxBytes, reserve, &((Platform*)context)->fileService.assetTable);
}
static void* requestAssetInto(void* context, String path, u8* buffer, u64 maxBytes) {
  return requestFileInto(path, buffer, maxBytes, &((Platform*)context)->fileService.assetTable);
}
static void releaseAsset(void* context, void* request) {
  releaseFileRequest((FileRequest*)request, &((Platform*)context)->fileService.assetTable);
}
static RendererFileView viewAsset(void*, void* request) {
  FileRequest* r = (FileRequest*)request;
  u32 status = fileRequestStatus(r);
  if (status < 2) return RendererFileView{status, nullptr, 0, 0};
  return RendererFileView{status, r->data, r->fileSize, r->lastWriteTime};
}
static u64 findAssetStamp(void*, String path, u32* found) {
  AssetInfo info = findAssetResource(path);
  *found = info.found;
  return info.modificationStamp;
}
static u64 findAssetSize(void*, String path, u32* found) {
  AssetInfo info = findAssetResource(path);
  *found = info.found;
  return info.size;
}

static i32 startPlatformJob(void* context, void (*function)(void*), void* argument) {
  return pushAsyncJob(function, argument, &((Platform*)context)->jobRing);
}

void wireRendererToPlatformFiles(RendererServices* services, Platform* platform) {
  services->context = platform;
  services->requestFile = requestAsset;
  services->releaseFileRequest = releaseAsset;
  services->viewFileRequest = viewAsset;
  services->findAssetStamp = findAssetStamp;
  services->findAssetSize = findAssetSize;
  services->requestFileInto = requestAssetInto;
  services->imageDecodeScratch = platform->scratch;
  services->imageDecodeScratchSize = PlatformScratchSize;
  services->fileStatusText = fileResultToString;
  services->imagePack = &builtImagePack;
  services->startJob = startPlatformJob;
}
