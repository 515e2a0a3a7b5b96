#include "SourceCommon/Renderer/Renderer.h"

u32 requestTextureUpload(const void* pixels, u32 width, u32 height, u32 format, TextureUploadTable* table) {
  for (u32 word = 0; word < 8; word += 1) {
    u64 free = ~table->occupied[word];
    if (!free) continue;
    u32 bit = (u32)__builtin_ctzll(free);
    u32 slotIndex = word * 64 + bit;
    TextureUploadSlot* slot = &table->slots[slotIndex];
    *slot = TextureUploadSlot{0, pixels, width, height, format, 0};
    table->occupied[word] |= 1ull << bit;
    return slotIndex + 1;
  }
  return 0;
}

struct UploadFormat {
  i32 internalFormat;
  u32 pixelFormat;
  u32 type;
  i32 width;
  i32 height;
  bool mipmapped;
};

static UploadFormat uploadFormatOf(u32 format, u32 width, u32 height) {
  i32 w = (i32)width, h = (i32)height;
  switch (format) {
    case 2: return UploadFormat{GL_R8, GL_RED, GL_UNSIGNED_BYTE, 2 * w, h, false};
    case 3: return UploadFormat{GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, w, h, true};
    case 4: return UploadFormat{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, w, h, true};
    case 12: return UploadFormat{GL_R8, GL_RED, GL_UNSIGNED_BYTE, w, h + h / 2, false};
    case 37332: return UploadFormat{GL_R32F, GL_RED, GL_FLOAT, w, h, false};
    case 37316: return UploadFormat{GL_R16I, GL_RED_INTEGER, GL_SHORT, w, h, false};
    case 37416: return UploadFormat{GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, w, h, false};
    default: return UploadFormat{GL_R8, GL_RED, GL_UNSIGNED_BYTE, w, h, true};
  }
}

// Makes one texture; 0 when no name could be had (tried again next frame).
static u32 makeTexture(RendererAndApplication* r, GlFunctions* gl, UploadFormat f, const void* pixels) {
  u32 texture = 0;
  GLR(r, gl, glGenTextures)(1, &texture);
  if (!texture) return 0;
  GLR(r, gl, glBindTexture)(GL_TEXTURE_2D, texture);
  GLR(r, gl, glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  GLR(r, gl, glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GLR(r, gl, glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f.mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
  GLR(r, gl, glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f.mipmapped ? GL_LINEAR : GL_NEAREST);
  GLR(r, gl, glTexImage2D)(GL_TEXTURE_2D, 0, f.internalFormat, f.width, f.height, 0, f.pixelFormat, f.type, pixels);
  if (f.mipmapped) GLR(r, gl, glGenerateMipmap)(GL_TEXTURE_2D);
  return texture;
}

u32 serveTextureUploads(RendererAndApplication* r, GlFunctions* gl) {
  TextureUploadTable* table = &r->rendererInterface.textureUploads;
  u32 changed = 0;
  for (u32 i = 0; i < TextureUploadSlotCount; i += 1) {
    u64 bit = 1ull << (i % 64);
    if (!(table->occupied[i / 64] & bit)) continue;
    TextureUploadSlot* slot = &table->slots[i];
    if (slot->releaseFlag) {
      if (slot->texture) GLR(r, gl, glDeleteTextures)(1, &slot->texture);
      slot->texture = 0;
      table->occupied[i / 64] &= ~bit;
      changed += 1;
    } else if (!slot->texture) {
      slot->texture = makeTexture(r, gl, uploadFormatOf(slot->format, slot->width, slot->height), slot->pixels);
      changed += slot->texture != 0;
    }
  }
  return changed;
}

// Image assets, one bit each.
struct ImageAssetSet {
  u64 bits[(ImageAssetCount + 63) / 64];
};
static void addToSet(ImageAssetSet* assets, u32 asset) {
  if (asset < (u32)ImageAssetCount) assets->bits[asset / 64] |= 1ull << (asset % 64);
}
static bool inSet(const ImageAssetSet* assets, i32 asset) {
  return (assets->bits[asset / 64] & (1ull << (asset % 64))) != 0;
}

static void addTexturedBatchAssets(const Textured2dBatch* batch, ImageAssetSet* assets) {
  i32 count = batch->triangleCount < Textured2dTriangleCapacity ? batch->triangleCount : Textured2dTriangleCapacity;
  const u16* keys = batch->keys + (Textured2dTriangleCapacity - count);
  for (i32 i = 0; i < count; i += 1) {
    if ((keys[i] & 1) == 0 && (i == 0 || keys[i] != keys[i - 1])) addToSet(assets, keys[i] / 2u);
  }
}

// The assets the frame in the batches samples: text the font's atlas (the
// first asset), the textured batches those their keys name, the perspective
// quads those their records name.
static ImageAssetSet sampledImageAssets(const RendererInterface* ri) {
  ImageAssetSet assets = {};
  if (ri->sdfText.glyphCount > 0) addToSet(&assets, 0);
  addTexturedBatchAssets(&ri->mapTextured2d, &assets);
  addTexturedBatchAssets(&ri->markerTextured2d, &assets);
  addTexturedBatchAssets(&ri->uiTextured2d, &assets);
  i32 quads = ri->texturedPerspective.quadCount < PerspectiveQuadCapacity ? ri->texturedPerspective.quadCount
                                                                          : PerspectiveQuadCapacity;
  for (i32 q = 0; q < quads; q += 1) {
    if (ri->texturedPerspective.quads[q].source == 0) addToSet(&assets, ri->texturedPerspective.quads[q].index);
  }
  return assets;
}

// Every decoded asset gets its texture at the start of the next frame, but
// only one that this frame samples makes it drawn again: the assets come in
// five a frame while the program starts, most belong to screens not open,
// and redrawing the whole unchanged frame for each new texture was a third
// of the start-up's time on a software renderer.
u32 createImageAssetTextures(RendererAndApplication* r, GlFunctions* gl) {
  ImageAssetSet sampled = {};
  bool sampledKnown = false;
  u32 madeAndSampled = 0;
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    ImageAsset* asset = &r->rendererInterface.imageAssets[i];
    if (r->imageAssetTextures[i] || asset->width == 0 || asset->height == 0 || asset->error.length != 0) continue;
    if (!asset->pixels) continue;
    UploadFormat f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, (i32)asset->width, (i32)asset->height, true};
    if (asset->channels == 3) f.internalFormat = GL_RGB8, f.pixelFormat = GL_RGB;
    if (asset->channels == 4) f.internalFormat = GL_RGBA8, f.pixelFormat = GL_RGBA;
    r->imageAssetTextures[i] = makeTexture(r, gl, f, asset->pixels);
    if (!r->imageAssetTextures[i]) continue;
    if (!sampledKnown) {
      sampled = sampledImageAssets(&r->rendererInterface);
      sampledKnown = true;
    }
    madeAndSampled += inSet(&sampled, i) ? 1 : 0;
  }
  return madeAndSampled;
}

void forgetAllTextures(RendererAndApplication* r, GlFunctions* gl) {
  bool canDelete = gl->slots[GlSlot_glDeleteTextures] != nullptr;
  TextureUploadTable* table = &r->rendererInterface.textureUploads;
  for (u32 i = 0; i < TextureUploadSlotCount; i += 1) {
    u64 bit = 1ull << (i % 64);
    if (!(table->occupied[i / 64] & bit)) continue;
    TextureUploadSlot* slot = &table->slots[i];
    if (slot->texture && canDelete) GLR(r, gl, glDeleteTextures)(1, &slot->texture);
    slot->texture = 0;
    if (slot->releaseFlag) table->occupied[i / 64] &= ~bit;
  }
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    if (r->imageAssetTextures[i] && canDelete) GLR(r, gl, glDeleteTextures)(1, &r->imageAssetTextures[i]);
    r->imageAssetTextures[i] = 0;
  }
}
