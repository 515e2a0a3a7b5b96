#include <cstring>

#include "Foundation/Formatter.h"
#include "Foundation/Inflate.h"
#include "Foundation/JpegReader.h"
#include "Foundation/PngReader.h"
#include "Foundation/TextParsing.h"
#include "OsLayer/PageAllocation.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/ImagePack.h"
#include "SourceCommon/Renderer/Layout.h"

i32 findImageAsset(const char* name) {
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    if (imageAssetNames[i] && strcmp(imageAssetNames[i], name) == 0) return i;
  }
  return -1;
}

void initImageAssets(ImageAsset assets[ImageAssetCount]) {
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    assets[i] = ImageAsset{};
    assets[i].name = imageAssetNames[i];
  }
}

// ---- Loading -------------------------------------------------------------------------

static String assetPartPath(String path, i64 part) {
  String out;
  formatStrInt(&out, "@.part_@", path, part);
  return out;
}

static void releaseLoaderRequest(ImageAssetLoader* loader, const RendererServices* services) {
  if (services->releaseFileRequest) services->releaseFileRequest(services->context, loader->request);
  loader->request = nullptr;
}

void loadAssetParts(ImageAssetLoader* loader, const RendererServices* services) {
  if (loader->status == 0) {
    u64 total = 0;
    bool missing = loader->partCount == 0;
    for (i64 k = 0; k < loader->partCount && !missing; k += 1) {
      String path = loader->partCount == 1 ? loader->path : assetPartPath(loader->path, k);
      u32 found = 0;
      u64 size = services->findAssetSize(services->context, path, &found);
      if (!found) missing = true;
      total += size;
    }
    if (missing || total == 0) {
      loader->status = 9;
      return;
    }
    // The loader counts in 32 bits and pages come in signed 32-bit sizes: a
    // larger file is refused, never truncated.
    loader->data = total <= 0x7FFFFFFF ? (u8*)allocatePages((i32)total) : nullptr;
    if (!loader->data) {
      loader->status = 16;
      return;
    }
    loader->totalSize = (u32)total;
    loader->bytesRead = 0;
    loader->partsRead = 0;
    loader->status = 1;
  }
  if (loader->status != 1) return;
  if (loader->request) {
    RendererFileView view = services->viewFileRequest(services->context, loader->request);
    if (view.status < 2) return;
    if (view.status != 2) {
      loader->status = view.status;
      releaseLoaderRequest(loader, services);
      return;
    }
    loader->bytesRead += (u32)view.size;
    releaseLoaderRequest(loader, services);
    loader->partsRead += 1;
  }
  if (loader->partsRead >= loader->partCount) {
    loader->status = 2;
    return;
  }
  String path = loader->partCount == 1 ? loader->path : assetPartPath(loader->path, loader->partsRead);
  // Never past the joined buffer, even if a part grew since it was measured.
  u64 room = loader->totalSize - loader->bytesRead;
  u64 limit = room < (u64)ImageAssetPartReadLimit ? room : (u64)ImageAssetPartReadLimit;
  loader->request = services->requestFileInto(services->context, path, loader->data + loader->bytesRead, limit);
}

// "@/@" of the assets folder and the name; a name ending in ".part_N" is the
// last of N + 1 parts, read as one file.
static void startImageAssetLoader(ImageAssetLoader* loader, const char* name) {
  String path;
  formatCStrCStr(&path, "@/@", "AppAurex\\Assets", name);
  i64 parts = 1;
  for (i64 at = (i64)path.length - 6; at >= 0; at -= 1) {
    if (memcmp(path.text + at, ".part_", 6) != 0) continue;
    i64 cursor = at + 6;
    i64 n = parseInteger(path.text, &cursor, path.length, INT64_MIN);
    if (n != INT64_MIN && cursor == path.length) {
      // More parts than the count can hold make the asset unreadable.
      parts = n >= 0 && n < 255 ? n + 1 : 0;
      path.length = (u8)at;
      path.text[at] = 0;
    }
    break;
  }
  *loader = ImageAssetLoader{};
  loader->partCount = (u8)parts;
  loader->path = path;
}

static void decodeImageAsset(RendererAndApplication* r, ImageAsset* asset, ImageAssetLoader* loader) {
  i64 used = 8 * r->imageMemoryUsed;
  u8* pixels = r->imageMemoryBuffer + used;
  i64 room = ImageMemorySize - used;
  const u8* text = loader->path.text;
  i64 length = loader->path.length;
  ImageDecodeResult result = {};
  if (endsWithIgnoringCase(text, length, ".png")) {
    parsePng(&result, loader->data, loader->totalSize, pixels, room, 0, 4, r->services.imageDecodeScratch,
             r->services.imageDecodeScratchSize);
  } else if (endsWithIgnoringCase(text, length, ".jpg") || endsWithIgnoringCase(text, length, ".jpeg")) {
    parseJpeg(&result, loader->data, loader->totalSize, pixels, room, 0, 4);
  } else {
    formatStr(&result.error, "Did not recognize the file extension of @", loader->path);
  }
  if (result.error.length == 0 && (result.width == 0 || result.height == 0)) {
    formatIntInt(&result.error, "Width or Height is 0 (@x@)", result.width, result.height);
  }
  asset->width = result.width;
  asset->height = result.height;
  asset->rowStride = result.stride;
  asset->channels = result.channels;
  // A failed decode owns nothing of the arena, which the next image reuses.
  asset->pixels = result.error.length == 0 ? result.pixels : nullptr;
  asset->error = result.error;
  if (result.error.length == 0) r->imageMemoryUsed += ((i64)result.stride * result.height + 7) / 8;
}

static void writeImageAssetFailures(RendererAndApplication* r) {
  RendererInterface* ri = &r->rendererInterface;
  ByteWriter* status = &ri->statusWriter;
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    const ImageAsset* asset = &ri->imageAssets[i];
    const char* name = asset->name ? asset->name : "";
    String line;
    if (asset->loadState != 0 && asset->loadState != 1 && asset->loadState != 2) {
      formatCStrInt(&line, "Image asset @ failed to load with code: @\n", name, asset->loadState);
      writeString(line, status);
    } else if (asset->loadState == 2 && asset->error.length != 0) {
      // The error may fill a String by itself, so the line is written in pieces.
      writeCString("Image asset ", status);
      writeCString(name, status);
      writeCString(" failed to parse with error: ", status);
      writeString(asset->error, status);
      writeByte('\n', status);
    }
  }
}

// ---- Packed images --------------------------------------------------------------------

static u32 loadPackState(const RendererAndApplication* r) {
  return __atomic_load_n(&r->imagePackState, __ATOMIC_ACQUIRE);
}

// The front of the arena is the pack's until it is inflated: nothing else is
// decoded there meanwhile, and the mipmap room of new textures lies behind it.
static bool reservePackRoom(RendererAndApplication* r) {
  const ImagePack* pack = r->services.imagePack;
  if (!pack || loadPackState(r) != ImagePackNotStarted) return false;
  if (r->imageMemoryUsed != 0 || pack->inflatedSize == 0 || pack->inflatedSize > (u64)ImageMemorySize ||
      pack->inflatedSize % 8 != 0) {
    r->imagePackState = ImagePackUnusable;
    return false;
  }
  r->imageMemoryUsed = (i64)(pack->inflatedSize / 8);
  r->imagePackState = ImagePackInflating;
  return true;
}

// The lower levels of the largest images (a 2048 x 2048 font atlas, a
// 1024 x 1024 colour image) each take under 1.5 MB.
enum : i64 { MipRoomWrittenAhead = 4 << 20 };

static void inflateImagePack(void* argument) {
  RendererAndApplication* r = (RendererAndApplication*)argument;
  const ImagePack* pack = r->services.imagePack;
  writePages(r->imageMemoryBuffer, (i64)pack->inflatedSize);
  InflateState state = {};
  state.output = r->imageMemoryBuffer;
  state.capacity = (i64)pack->inflatedSize;
  i64 cursor = 0;
  i32 result = inflate(pack->deflated, &cursor, (i64)pack->deflatedSize, &state);
  bool whole = result == InflateDone && state.position == (i64)pack->inflatedSize;
  // The lower levels of the first textures are made in the room behind the
  // pack by the window thread, whose first write to a page costs far more
  // than the halving itself.
  i64 behind = (i64)ImageMemorySize - (i64)pack->inflatedSize;
  if (whole) writePages(r->imageMemoryBuffer + pack->inflatedSize, behind < MipRoomWrittenAhead ? behind : MipRoomWrittenAhead);
  __atomic_store_n(&r->imagePackState, whole ? (u32)ImagePackInflated : (u32)ImagePackFailed, __ATOMIC_RELEASE);
}

// Every packed image becomes a loaded asset at once; an image the build could
// not pack stays for the loader.
static void takeImagePack(RendererAndApplication* r) {
  const ImagePack* pack = r->services.imagePack;
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    const PackedImage* p = &pack->images[i];
    ImageAsset* asset = &r->rendererInterface.imageAssets[i];
    if (p->width == 0 || asset->loadState != 0) continue;
    // The rows a texture is made from must lie inside what was inflated.
    u64 bytes = (u64)p->stride * p->height;
    bool shaped = p->channels >= 1 && p->channels <= 4 && p->height > 0 && p->stride % 4 == 0 &&
                  (u64)p->stride >= (u64)p->width * p->channels;
    if (!shaped || p->offset % 8 != 0 || p->offset > pack->inflatedSize || bytes > pack->inflatedSize - p->offset) {
      continue;
    }
    asset->loadState = 2;
    asset->width = p->width;
    asset->height = p->height;
    asset->rowStride = p->stride;
    asset->channels = p->channels;
    asset->pixels = r->imageMemoryBuffer + p->offset;
    asset->error = String{};
  }
  r->imagePackState = ImagePackTaken;
}

void startImagePackInflating(RendererAndApplication* r) {
  if (reservePackRoom(r)) {
    const RendererServices* services = &r->services;
    if (!services->startJob || !services->startJob(services->context, inflateImagePack, r)) inflateImagePack(r);
  }
}

// True while the packed images are not yet the assets' (the loader waits).
// They inflate on a worker while the first frames are shown and the shaders
// are built.
static bool packedImagesPending(RendererAndApplication* r) {
  startImagePackInflating(r);
  u32 state = loadPackState(r);
  if (state == ImagePackInflating) return true;
  if (state == ImagePackInflated) takeImagePack(r);
  if (state == ImagePackFailed) {
    // Nothing of it is kept: every image is read from its file.
    r->imageMemoryUsed = 0;
    r->imagePackState = ImagePackUnusable;
  }
  return false;
}

// ---- The loading window ------------------------------------------------------------------

// Windows whose every asset is in (from the pack, or decoded) are passed.
static u32 passLoadedWindows(RendererAndApplication* r) {
  const RendererInterface* ri = &r->rendererInterface;
  u32 start = r->nextImageAsset;
  while (start < (u32)ImageAssetCount) {
    bool done = true;
    for (u32 i = start; i < start + ImageAssetLoaderCount && i < (u32)ImageAssetCount; i += 1) {
      const ImageAsset* asset = &ri->imageAssets[i];
      done = done && asset->loadState == 2 && (asset->pixels || asset->error.length != 0);
    }
    if (!done) break;
    start += ImageAssetLoaderCount;
  }
  r->nextImageAsset = start;
  return start;
}

void takeArrivedImageAssets(RendererAndApplication* r) {
  if (r->services.imagePack) {
    u32 state = loadPackState(r);
    // Not started is left to the check after the drawing.
    if (state == ImagePackNotStarted || packedImagesPending(r)) return;
  }
  passLoadedWindows(r);
}

void checkImageAssets(RendererAndApplication* r) {
  const RendererServices* services = &r->services;
  if (services->imagePack && packedImagesPending(r)) return;
  RendererInterface* ri = &r->rendererInterface;
  u32 start = passLoadedWindows(r);
  bool files = services->findAssetSize && services->requestFileInto && services->viewFileRequest;
  if (!files && start < (u32)ImageAssetCount) return;
  bool complete = true;
  for (u32 i = start; i < start + ImageAssetLoaderCount && i < (u32)ImageAssetCount; i += 1) {
    ImageAsset* asset = &ri->imageAssets[i];
    ImageAssetLoader* loader = &r->imageAssetLoaders[i - start];
    if (asset->loadState == 0) startImageAssetLoader(loader, asset->name ? asset->name : "");
    if (asset->loadState == 0 || asset->loadState == 1) {
      loadAssetParts(loader, services);
      asset->loadState = (i32)loader->status;
    }
    if (asset->loadState == 2 && !asset->pixels && asset->error.length == 0) decodeImageAsset(r, asset, loader);
    if (loader->data && asset->loadState != 0 && asset->loadState != 1) {
      freePages(loader->data);
      loader->data = nullptr;
    }
    if (asset->loadState == 0 || asset->loadState == 1) complete = false;
  }
  if (!complete) return;
  if (r->nextImageAsset < (u32)ImageAssetCount) r->nextImageAsset += ImageAssetLoaderCount;
  writeImageAssetFailures(r);
}

// ---- Drawing -------------------------------------------------------------------------

ImageShape imageShapeOf(u32 source, i32 index, const RendererInterface* renderer) {
  if (source == 0) {
    if (index < 0 || index >= ImageAssetCount) return ImageShape{};
    const ImageAsset* asset = &renderer->imageAssets[index];
    if (asset->error.length != 0) return ImageShape{};
    return ImageShape{(i32)asset->width, (i32)asset->height, (i32)asset->channels};
  }
  if (index < 1 || index > TextureUploadSlotCount) return ImageShape{};
  const TextureUploadTable* table = &renderer->textureUploads;
  u32 slot = (u32)index - 1;
  if (!(table->occupied[slot / 64] & (1ull << (slot % 64)))) return ImageShape{};
  const TextureUploadSlot* s = &table->slots[slot];
  return ImageShape{(i32)s->width, (i32)s->height, (i32)s->format};
}

static void drawImageQuad(u32 source, i32 index, ImageShape shape, const DrawPoint corners[4], DrawRect crop,
                          f32 depth, Textured2dBatch* batch, const RendererInterface* renderer) {
  // Top-left, bottom-left, bottom-right, top-right: the image's first row is
  // at the top.
  static const DrawPoint texCoords[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  drawTexturedQuad(source, (u32)index, shape.formatCode, shape.width, shape.height, corners, texCoords, crop, depth,
                   renderer->halfWindowWidth, renderer->halfWindowHeight, batch, 0);
}

DrawRect drawImageInRect(const DrawRect* rect, const DrawRect* crop, f32 depth, Anchor anchor, u32 source, i32 index,
                         Textured2dBatch* batch, const RendererInterface* renderer) {
  if (source > 1) return fitAspectInRect(1, 1, anchor, rect);
  ImageShape shape = imageShapeOf(source, index, renderer);
  if (shape.width <= 0 || shape.height <= 0) return DrawRect{};
  DrawRect box = fitAspectInRect((f32)shape.width, (f32)shape.height, anchor, rect);
  DrawRect drawn{box.left > crop->left ? box.left : crop->left, box.right < crop->right ? box.right : crop->right,
                 box.bottom > crop->bottom ? box.bottom : crop->bottom, box.top < crop->top ? box.top : crop->top};
  if (!(drawn.right > drawn.left && drawn.top > drawn.bottom)) return DrawRect{};
  const DrawPoint corners[4] = {
      {box.left, box.top}, {box.left, box.bottom}, {box.right, box.bottom}, {box.right, box.top}};
  drawImageQuad(source, index, shape, corners, *crop, depth, batch, renderer);
  DrawnBoxLog* log = renderer->drawnBoxes;
  if (log && log->count < DrawnBoxCapacity) {
    log->boxes[log->count++] = DrawnBox{drawn, box, depth, DrawnBoxImage, 0, 0, log->textUsed, 0};
  }
  return drawn;
}

DrawRect drawImageInRectByValue(DrawRect rect, f32 depth, Anchor anchor, u32 source, i32 index, Textured2dBatch* batch,
                                const RendererInterface* renderer) {
  return drawImageInRect(&rect, &rect, depth, anchor, source, index, batch, renderer);
}

void drawImageAnchored(DrawPoint point, f32 depth, Anchor anchor, DrawPoint64 rotation, f32 width, DrawRect crop,
                       u32 source, i32 index, Textured2dBatch* batch, const RendererInterface* renderer) {
  if (source > 1) return;
  ImageShape shape = imageShapeOf(source, index, renderer);
  if (shape.width <= 0 || shape.height <= 0) return;
  f32 w = width;
  f32 h = (f32)shape.height * w / (f32)shape.width;
  // The box's lower-left corner from the point, in box sizes, by anchor.
  static const f32 lowerLeft[AnchorCentre + 1][2] = {{0, -0.5f}, {0, -1},    {-0.5f, -1}, {-1, -1},      {-1, -0.5f},
                                                     {-1, 0},    {-0.5f, 0}, {0, 0},      {-0.5f, -0.5f}};
  const f32* offset = lowerLeft[anchor <= AnchorCentre ? anchor : AnchorCentre];
  f64 left = offset[0] * w, bottom = offset[1] * h;
  const f64 box[4][2] = {{left, bottom + h}, {left, bottom}, {left + w, bottom}, {left + w, bottom + h}};
  DrawPoint corners[4];
  for (i32 i = 0; i < 4; i += 1) {
    f64 x = box[i][0], y = box[i][1];
    corners[i] = DrawPoint{(f32)(x * rotation.x - y * rotation.y + point.x), (f32)(x * rotation.y + y * rotation.x + point.y)};
  }
  drawImageQuad(source, index, shape, corners, crop, depth, batch, renderer);
}
