#pragma once
// The image assets as the build decoded them (tools/PackImages.cpp): each
// image of the table whose file decodes, with its pixels laid out as the
// loader would leave them in the image arena, all deflated as one stream.
// Start-up inflates that stream once instead of reading and decoding 143
// files five a frame.
#include "SourceCommon/Renderer/Renderer.h"

struct PackedImage {
  u32 width;  // 0: not packed, the loader reads and decodes the file itself
  u32 height;
  u32 stride;
  u32 channels;
  u64 offset;  // bytes into the inflated pixels, a multiple of 8
};

struct ImagePack {
  const u8* deflated;
  u64 deflatedSize;
  u64 inflatedSize;  // a multiple of 8, at most ImageMemorySize
  PackedImage images[ImageAssetCount];
};

extern const ImagePack builtImagePack;
