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
  u32 texelBytes;  // of the mipmapped formats, all one byte a channel
};

static UploadFormat uploadFormatOf(u32 format, u32 width, u32 height) {
  i32 w = (i32)width, h = (i32)height;
  switch (format) {
    case 2: return UploadFormat{GL_R8, GL_RED, GL_UNSIGNED_BYTE, 2 * w, h, false, 1};
    case 3: return UploadFormat{GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, w, h, true, 3};
    case 4: return UploadFormat{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, w, h, true, 4};
    case 12: return UploadFormat{GL_R8, GL_RED, GL_UNSIGNED_BYTE, w, h + h / 2, false, 1};
    case 37332: return UploadFormat{GL_R32F, GL_RED, GL_FLOAT, w, h, false, 4};
    case 37316: return UploadFormat{GL_R16I, GL_RED_INTEGER, GL_SHORT, w, h, false, 2};
    case 37416: return UploadFormat{GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, w, h, false, 2};
    default: return UploadFormat{GL_R8, GL_RED, GL_UNSIGNED_BYTE, w, h, true, 1};
  }
}

// ---- Mipmaps ----------------------------------------------------------------------------
// The levels below the first are made here rather than by glGenerateMipmap:
// a software renderer (llvmpipe) draws each level with a shader it first
// compiles for the texture's format and size class, and the image assets
// made that compiling and drawing over a third of the program's start-up
// time. Each texel of a level is the rounded mean of the 2 x 2 texels above
// it (of the one row or column left where the level above is 1 wide or
// high); a level above with an odd size leaves its last row or column out,
// as the level sizes halve rounding down.

// Rows of every level are padded to 4 bytes, as OpenGL unpacks them.
static u64 levelRowBytes(u32 width, u32 texelBytes) { return ((u64)width * texelBytes + 3) & ~(u64)3; }
static u32 halved(u32 size) { return size > 1 ? size / 2 : 1; }

// Bytes of all the levels below the first, down to 1 x 1.
static u64 lowerLevelsBytes(u32 width, u32 height, u32 texelBytes) {
  u64 total = 0;
  while (width > 1 || height > 1) {
    width = halved(width);
    height = halved(height);
    total += levelRowBytes(width, texelBytes) * height;
  }
  return total;
}

static void halveLevel(const u8* above, u32 width, u32 height, u32 texelBytes, u8* level) {
  u32 w = halved(width), h = halved(height);
  u64 aboveRow = levelRowBytes(width, texelBytes), row = levelRowBytes(w, texelBytes);
  // The second texel of a pair is the first again where the level above has
  // only one.
  u64 stepRight = width > 1 ? texelBytes : 0, stepDown = height > 1 ? aboveRow : 0;
  for (u32 y = 0; y < h; y += 1) {
    const u8* top = above + (height > 1 ? 2 * (u64)y : 0) * aboveRow;
    u8* out = level + (u64)y * row;
    for (u32 x = 0; x < w; x += 1) {
      const u8* a = top + (width > 1 ? 2 * (u64)x : 0) * texelBytes;
      for (u32 c = 0; c < texelBytes; c += 1) {
        u32 sum = (u32)a[c] + a[c + stepRight] + a[c + stepDown] + a[c + stepDown + stepRight];
        out[(u64)x * texelBytes + c] = (u8)((sum + 2) / 4);
      }
    }
  }
}

// Uploads the levels below the first, each made from the one above into
// room (the image arena's part not handed out: what is made there is gone
// once uploaded). False, with nothing uploaded, when they do not fit.
static bool uploadLowerLevels(RendererAndApplication* r, GlFunctions* gl, UploadFormat f, const u8* pixels, u8* room,
                              i64 roomBytes) {
  u32 width = (u32)f.width, height = (u32)f.height;
  if (!pixels || roomBytes < 0 || lowerLevelsBytes(width, height, f.texelBytes) > (u64)roomBytes) return false;
  const u8* above = pixels;
  u8* level = room;
  for (i32 index = 1; width > 1 || height > 1; index += 1) {
    halveLevel(above, width, height, f.texelBytes, level);
    width = halved(width);
    height = halved(height);
    GLR(r, gl, glTexImage2D)(GL_TEXTURE_2D, index, f.internalFormat, (i32)width, (i32)height, 0, f.pixelFormat, f.type,
                             level);
    above = level;
    level += levelRowBytes(width, f.texelBytes) * height;
  }
  return true;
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
  if (!f.mipmapped) return texture;
  i64 used = 8 * r->imageMemoryUsed;
  // An image too large for the room left gets its levels from the driver.
  if (!uploadLowerLevels(r, gl, f, (const u8*)pixels, r->imageMemoryBuffer + used, ImageMemorySize - used)) {
    GLR(r, gl, glGenerateMipmap)(GL_TEXTURE_2D);
  }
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

// An image asset gets its texture in the first frame that samples it, before
// that frame is drawn: most of the 143 belong to screens that are not open,
// and making every texture as the images came in was most of the start-up's
// time on a software renderer (the driver writes each texture into fresh
// memory). A texture made this way always makes the frame drawn again.
u32 createImageAssetTextures(RendererAndApplication* r, GlFunctions* gl) {
  ImageAssetSet sampled = sampledImageAssets(&r->rendererInterface);
  // The images still to come could not be drawn by this frame.
  r->texturesFollowedAllImages = r->nextImageAsset >= (u32)ImageAssetCount ? 1 : 0;
  u32 made = 0;
  u32 missing = 0;
  for (i32 i = 0; i < ImageAssetCount; i += 1) {
    if (!inSet(&sampled, i) || r->imageAssetTextures[i]) continue;
    ImageAsset* asset = &r->rendererInterface.imageAssets[i];
    if (asset->width == 0 || asset->height == 0 || asset->error.length != 0 || !asset->pixels) continue;
    UploadFormat f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, (i32)asset->width, (i32)asset->height, true, 1};
    if (asset->channels == 3) f.internalFormat = GL_RGB8, f.pixelFormat = GL_RGB, f.texelBytes = 3;
    if (asset->channels == 4) f.internalFormat = GL_RGBA8, f.pixelFormat = GL_RGBA, f.texelBytes = 4;
    r->imageAssetTextures[i] = makeTexture(r, gl, f, asset->pixels);
    if (r->imageAssetTextures[i]) made += 1;
    else missing += 1;
  }
  r->sampledAssetsWithoutTexture = missing;
  return made;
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
