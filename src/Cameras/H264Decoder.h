#pragma once
// The one H.264 decoder: Annex B units in, the newest picture out as an NV12
// copy that the renderer uploads into a texture slot.
//
// In the program the decoding runs on a thread of its own: a 1080p picture
// costs milliseconds, a key picture tens of them, and inside the frame they
// held up everything the pilot sees. The window thread hands each unit over
// through a ring of records and takes, once a frame, the newest picture the
// decoder finished from a three-slot exchange; a picture finished while an
// older one still waits replaces it, and is counted. The order of units and
// stream ends is kept, so loss, reordering and stream changes are met as
// before. Tests and tools decode on the caller's thread instead, each unit as
// it is handed over, through the same ring and exchange.
#include "Cameras/H264Depacketizer.h"
#include "Foundation/String.h"
#include "Platform/RecordRing.h"
#include "Platform/SlotExchange.h"

struct OsH264Decoder;
struct TextureUploadTable;

enum {
  H264Nv12Format = 12,
  // Pictures drained to make room for one unit before it is given up.
  H264FeedRetryLimit = 8,
  // Pictures a stream's decoder may hold back for reordering.
  H264HeldPictureLimit = 16,
  // Units waiting for the decoder: seconds of a camera's stream, so that only
  // a decoder far behind drops any.
  H264UnitRingCapacity = 1 << 22,
  // The units of one picture go to the library together, so that a picture
  // of several slices is decoded on its slice threads side by side.
  H264BatchCapacity = 1 << 20,
};

enum H264DecoderMode : u32 {
  // Each unit is decoded as it is handed over, on the caller's thread.
  H264DecodeOnCaller = 0,
  // runH264DecoderThread decodes; it loads the library and makes the decoder
  // when the first unit comes, so a run without video never loads it.
  H264DecodeOnItsThread = 1,
};

// One slot of the picture exchange.
struct H264Picture {
  u64 number;  // of the pictures the decoder finished, counted from 1
  u32 width, height;
  u8 nv12[H264FrameCapacity];
};

struct H264Decoder {
  // The decoding side's (the caller's thread when decoding on the caller).
  OsH264Decoder* decoder;  // null until made, and when it could not be
  u32 decoderTried;
  u32 batchLength;
  u32 batchUnits;
  u32 batchHasSlice;
  u64 finished;  // pictures handed over

  // The window thread's.
  u32 mode;
  u32 width, height;  // displayed size, from the SPS, then from each picture
  u32 stride;         // coded width
  u32 chromaRow;      // coded height
  u32 textureSlot;    // upload slot of the current picture + 1; 0 = none
  u64 pictures;       // pictures the decoder finished, up to the one shown last
  u64 replacedPictures;  // of those, the ones a newer picture replaced before a frame took them
  String lastError;      // shown on the Main Screen
  const u8* frame;       // NV12 of the current picture (in its exchange slot), null before the first
  u32 endPending;        // a stream's end that found the ring full goes in before the next unit
  u32 unitsHandedOver;   // since the decoder's bell last rang

  // Between the two.
  u64 droppedUnits;  // units not decoded: no room to wait, or the decoder would not take them
  RecordRing units;
  u32 pictureExchange;
  u32 errorExchange;
  String errors[ExchangeSlotCount];
  H264Picture exchange[ExchangeSlotCount];
  u8 ringBytes[H264UnitRingCapacity];
  u8 batch[H264BatchCapacity];
};

// Set by createH264Decoder: the record the video inputs feed.
extern H264Decoder* gH264Decoder;

// Decoding on the caller makes the decoder now; on its thread, the thread
// makes it with the first unit.
void createH264Decoder(H264Decoder* record, H264DecoderMode mode = H264DecodeOnCaller);
// The stream's new sizes from its SPS.
void setH264DecoderDimensions(const H264StreamState* state);
// Hands one unit over (and decodes it at once when decoding on the caller).
void processH264BytestreamNalu(const u8* bytes, i64 length, TextureUploadTable* uploads);
// Takes the newest finished picture into an upload slot; returns 1 when
// there was one since the last take. The decoder's thread is woken here for
// the frame's units, once both video inputs have handed theirs over.
i32 processH264DecoderOutput(TextureUploadTable* uploads);
// The stream ended or gives way to another: the pictures the decoder held
// back for reordering come out too (the last one stays shown) rather than
// being lost, and the decoder is ready for the next stream.
void endH264Stream(TextureUploadTable* uploads);
// A new stream replaces the one decoded so far: the old one ends as above and
// the new one's sizes come from its own SPS.
void startNewH264Stream(H264StreamState* stream, TextureUploadTable* uploads);
// One unit through the SPS check (sizes to the decoder when they change) and
// into the decoder; what both video inputs do with every unit.
void handleH264Unit(Span unit, H264StreamState* state, TextureUploadTable* uploads);

// The decoding side: decodes every unit waiting and hands each finished
// picture over; 1 when there was anything to do.
i32 serveH264Decoder(H264Decoder* record);
// The decoder thread's whole life: serves the record until the running flag
// is cleared, asleep on its bell while nothing waits.
void runH264DecoderThread(H264Decoder* record);
