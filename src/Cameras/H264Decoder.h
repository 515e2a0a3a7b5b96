#pragma once
// The one H.264 decoder: Annex B units in, the newest picture out as an NV12
// copy that the renderer uploads into a texture slot. Window thread only.
#include "Cameras/H264Depacketizer.h"

struct OsH264Decoder;
struct TextureUploadTable;

enum {
  H264Nv12Format = 12,
  // Pictures drained to make room for one unit before it is given up.
  H264FeedRetryLimit = 8,
  // Pictures a stream's decoder may hold back for reordering.
  H264HeldPictureLimit = 16,
};

struct H264Decoder {
  OsH264Decoder* decoder;  // null when it could not be made
  u32 width, height;       // displayed size, from the SPS, then from each picture
  u32 stride;              // coded width
  u32 chromaRow;           // coded height
  u32 textureSlot;         // upload slot of the current picture + 1; 0 = none
  u64 pictures;            // pictures taken out
  u64 droppedUnits;        // units the decoder would not take
  String lastError;        // shown on the Main Screen
  u8 frame[H264FrameCapacity];
};

// Set by createH264Decoder: the record the video inputs feed.
extern H264Decoder* gH264Decoder;

void createH264Decoder(H264Decoder* record);
// The stream's new sizes from its SPS.
void setH264DecoderDimensions(const H264StreamState* state);
void processH264BytestreamNalu(const u8* bytes, i64 length, TextureUploadTable* uploads);
// At most one picture; returns 1 when one was taken.
i32 processH264DecoderOutput(TextureUploadTable* uploads);
// The stream ended or gives way to another: the pictures the decoder held
// back for reordering are taken out now (the last one stays shown) rather
// than lost, and the decoder is ready for the next stream.
void endH264Stream(TextureUploadTable* uploads);
// A new stream replaces the one decoded so far: the old one ends as above and
// the new one's sizes come from its own SPS.
void startNewH264Stream(H264StreamState* stream, TextureUploadTable* uploads);
// One unit through the SPS check (sizes to the decoder when they change) and
// into the decoder; what both video inputs do with every unit.
void handleH264Unit(Span unit, H264StreamState* state, TextureUploadTable* uploads);
