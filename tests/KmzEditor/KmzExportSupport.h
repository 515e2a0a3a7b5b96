#pragma once
// writeKmz as the save panel runs it: the dot icons and marker pictures from
// the repository's embedded assets, the archive written by the save queue
// into a temporary app folder and read back from there.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/PngReader.h"
#include "Foundation/Zip.h"
#include "KmzEditor/KmzExport.h"
#include "KmzEditor/KmzTestSupport.h"
#include "Platform/FileService.h"
#include "Platform/PlatformTestSupport.h"
#include "Platform/Preferences.h"
#include "Platform/SaveQueue.h"
#include "SourceCommon/Renderer/Renderer.h"

inline std::string assetBytes(const std::string& name) {
  return readWholeFile(std::string(SORVANE_SOURCE_DIR) + "/src/Assets/Images/" + name);
}

struct KmzExportBench {
  TemporaryHome home;
  SaveQueue* queue = (SaveQueue*)calloc(1, sizeof(SaveQueue));
  RendererInterface* renderer = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  Preferences* preferences = (Preferences*)calloc(1, sizeof(Preferences));
  std::vector<u8> scratch = std::vector<u8>(20000000);
  FileRequest dots[KmzColorCount] = {};
  std::string dotBytes[KmzColorCount];
  std::vector<std::vector<u8>> markerPixels;
  SaveResult result = {};

  KmzExportBench() {
    setDefaultSettings(preferences);
    for (u32 c = 0; c < KmzColorCount; ++c) {
      dotBytes[c] = assetBytes(kmzDotIconNames[c]);
      dots[c].baseName = makeString(kmzDotIconNames[c]);
      dots[c].data = (u8*)dotBytes[c].data();
      dots[c].fileSize = dotBytes[c].size();
      dots[c].status = FileStatusSuccess;
      kmzDotIconRequests[c] = &dots[c];
    }
  }
  ~KmzExportBench() {
    for (FileRequest*& r : kmzDotIconRequests) r = nullptr;
    free(queue);
    free(renderer);
    free(preferences);
  }
  // The eight marker pictures decoded into the renderer's asset table.
  void loadMarkerImages() {
    markerPixels.resize(KmzMarkerIconCount);
    std::vector<u8> inflateScratch(4 << 20);
    for (u32 i = 0; i < KmzMarkerIconCount; ++i) {
      std::string png = assetBytes(kmzMarkerImageNames[i]);
      markerPixels[i].resize(4 << 20);
      ImageDecodeResult decoded = {};
      parsePng(&decoded, (const u8*)png.data(), (i64)png.size(), markerPixels[i].data(), (i64)markerPixels[i].size(),
               4, 1, inflateScratch.data(), inflateScratch.size());
      ASSERT_EQ(decoded.error.length, 0) << kmzMarkerImageNames[i];
      ImageAsset& asset = renderer->imageAssets[kmzMarkerImageAsset(i)];
      asset.loadState = FileStatusSuccess;
      asset.width = decoded.width;
      asset.height = decoded.height;
      asset.rowStride = decoded.stride;
      asset.channels = 4;
      asset.pixels = markerPixels[i].data();
    }
  }
  std::string path(const std::string& name) { return home.appFolder + "/Drawn Kmzs/" + name; }
  // The archive's bytes, or "" when nothing was saved (status in result).
  std::string write(const KmzEditor* e, const std::string& name = "test.kmz") {
    std::string relative = "Drawn Kmzs/" + name;
    writeKmz(e, stringFromCString(relative.c_str()), queue, &result, renderer, scratch.data(), (i64)scratch.size(),
             preferences);
    String documents = stringFromCString(home.documents.c_str());
    while (serviceSaveQueue(queue, &documents)) {
    }
    if (!fileExists(path(name))) return "";
    return readWholeFile(path(name));
  }
};

// The entries of a stored archive by name, in order (the project's own
// reader; the peer tests check the archive independently).
inline std::vector<std::pair<std::string, std::string>> zipEntries(const std::string& zip) {
  std::vector<std::pair<std::string, std::string>> out;
  ZipDirectory* d = (ZipDirectory*)calloc(1, sizeof(ZipDirectory));
  readZipDirectory(d, (const u8*)zip.data(), (i64)zip.size());
  for (i32 i = 0; i < d->count; ++i) {
    const ZipEntry& entry = d->entries[i];
    out.push_back({std::string((const char*)entry.name.text, (size_t)entry.name.length),
                   std::string((const char*)entry.data, entry.compressedSize)});
  }
  free(d);
  return out;
}
