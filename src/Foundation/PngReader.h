#pragma once
// Non-interlaced PNG into 8-bit pixels of the caller's chosen channel count
// and row alignment. Allocates nothing: the caller gives the pixel buffer and
// a scratch buffer that receives the inflated image data.
#include "Foundation/ImageDecodeResult.h"

// channels 0 keeps the stored layout (indexed images give 3, or 4 with a
// tRNS chunk); otherwise 1 to 4. rowAlignment is at least 1. The scratch
// needs (1 + bytes of one packed row) x height bytes.
ImageDecodeResult* parsePng(ImageDecodeResult* result, const u8* bytes, i64 length, u8* pixels,
                            i64 imageBufferCapacity, u32 channels, u8 rowAlignment, u8* scratch,
                            u64 scratchCapacity);
