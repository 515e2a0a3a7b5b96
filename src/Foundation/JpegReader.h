#pragma once
// Sequential (baseline) Huffman-coded JPEG into 8-bit pixels of the caller's
// chosen channel count and row alignment. Allocates nothing.
#include "Foundation/ImageDecodeResult.h"

// channels 0 keeps the frame's component count; rowAlignment is at least 1.
ImageDecodeResult* parseJpeg(ImageDecodeResult* result, const u8* bytes, i64 length, u8* pixels,
                             i64 imageBufferCapacity, u32 channels, u8 rowAlignment);
