#include "Cameras/H264Decoder.h"

#include <string.h>

#include "Foundation/DebugOutput.h"
#include "Foundation/Profiler.h"
#include "OsLayer/OsIdle.h"
#include "OsLayer/OsLayer.h"
#include "Platform/RunningFlag.h"
#include "Platform/ServiceBells.h"
#include "SourceCommon/Renderer/Renderer.h"

H264Decoder* gH264Decoder = nullptr;

static const char* const InputRegion = "Process H264 Bytestream NALU";
static const char* const PassRegion = "Pass input to decoder";
static const char* const OutputRegion = "Process H264 Decoder Output";
static const char* const TakeRegion = "Get decoder output";

enum : u32 { UnitRecord = 1, StreamEndRecord = 2 };

void createH264Decoder(H264Decoder* record, H264DecoderMode mode) {
  gH264Decoder = record;
  record->mode = mode;
  initRecordRing(&record->units, record->ringBytes, H264UnitRingCapacity);
  __atomic_store_n(&record->pictureExchange, 0u, __ATOMIC_RELEASE);
  __atomic_store_n(&record->errorExchange, 0u, __ATOMIC_RELEASE);
  record->batchLength = record->batchUnits = record->batchHasSlice = 0;
  record->finished = record->pictures = record->replacedPictures = record->droppedUnits = 0;
  record->endPending = record->unitsHandedOver = 0;
  record->decoder = nullptr;
  record->decoderTried = 0;
  if (mode == H264DecodeOnCaller) {
    record->decoderTried = 1;
    record->decoder = osCreateH264Decoder(&record->lastError);
  }
}

void setH264DecoderDimensions(const H264StreamState* state) {
  H264Decoder* d = gH264Decoder;
  if (!d) return;
  d->width = state->width;
  d->height = state->height;
  d->stride = state->codedWidth;
  d->chromaRow = state->codedHeight;
}

static void countDropped(H264Decoder* d, u32 units) {
  __atomic_fetch_add(&d->droppedUnits, (u64)units, __ATOMIC_RELAXED);
}

// ---- The decoding side --------------------------------------------------------------

static void publishError(H264Decoder* d, const String* error) {
  u32 slot = exchangeSlotToWrite(&d->errorExchange);
  d->errors[slot] = *error;
  publishExchangeSlot(&d->errorExchange, slot);
}

// The library is loaded with the first unit of the program's first video.
static bool haveDecoder(H264Decoder* d) {
  if (d->decoder || d->decoderTried) return d->decoder != nullptr;
  d->decoderTried = 1;
  String error = emptyString();
  d->decoder = osCreateH264Decoder(&error);
  if (!d->decoder) {
    publishError(d, &error);
    appendStringToDebugOutput(&error);
    appendCStringToDebugOutput("\n");
  }
  return d->decoder != nullptr;
}

// Every picture the decoder has finished, up to limit, each into the slot of
// the exchange that nobody holds.
static void handOverPictures(H264Decoder* d, i32 limit) {
  ProfilingScope region(TakeRegion);
  for (i32 i = 0; i < limit; ++i) {
    u32 slot = exchangeSlotToWrite(&d->pictureExchange);
    H264Picture* picture = &d->exchange[slot];
    String error = emptyString();
    u32 width = 0, height = 0;
    OsH264PictureResult result =
        osTakeH264Picture(d->decoder, picture->nv12, sizeof picture->nv12, &width, &height, &error);
    if (result == OsH264NoPicture) break;
    if (result != OsH264PictureTaken) {
      publishError(d, &error);
      continue;
    }
    d->finished += 1;
    picture->number = d->finished;
    picture->width = width;
    picture->height = height;
    publishExchangeSlot(&d->pictureExchange, slot);
    // A frame at rest runs at once to show it.
    if (d->mode == H264DecodeOnItsThread) osRingBell(&windowThreadBell);
  }
}

static void feedBatch(H264Decoder* d, u32 length) {
  if (length == 0) return;
  if (!haveDecoder(d)) {
    countDropped(d, d->batchUnits);
    return;
  }
  ProfilingScope region(PassRegion);
  // A refusing decoder holds a picture: it is taken and the units offered
  // again, a bounded number of times so a stuck decoder cannot hold up the
  // units behind them.
  for (i32 attempt = 0; attempt <= H264FeedRetryLimit; ++attempt) {
    String error = emptyString();
    OsH264FeedResult result = osFeedH264Unit(d->decoder, d->batch, length, &error);
    if (result == OsH264Accepted) break;
    if (result == OsH264FeedFailed) {
      countDropped(d, d->batchUnits);
      publishError(d, &error);
      break;
    }
    if (attempt == H264FeedRetryLimit) countDropped(d, d->batchUnits);
    handOverPictures(d, 1);
  }
  handOverPictures(d, H264HeldPictureLimit + 1);
}

// A unit's NAL type, 0 when it has no start code (the aggregation kinds the
// depacketiser hands on as they came); and whether a slice is the first of
// its picture: first_mb_in_slice, the slice header's first ue(v), is 0
// exactly when its first bit is set.
static u32 nalType(const u8* unit, u32 length, bool* firstSlice) {
  *firstSlice = true;
  u32 at = 0;
  if (length >= 4 && unit[0] == 0 && unit[1] == 0 && unit[2] == 1) at = 3;
  if (length >= 5 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1) at = 4;
  if (at == 0) return 0;
  if (length > at + 1) *firstSlice = (unit[at + 1] & 0x80) != 0;
  return unit[at] & 31u;
}

static bool isSlice(u32 type) { return type >= 1 && type <= 5; }

static void feedWholeBatch(H264Decoder* d) {
  feedBatch(d, d->batchLength);
  d->batchLength = d->batchUnits = d->batchHasSlice = 0;
}

// Units join the batch while they belong to the picture it holds: its
// parameter sets and other units before the first slice, then its slices.
// A unit without a start code goes in alone, as it came.
static void batchUnit(H264Decoder* d, u32 length) {
  u32 start = d->batchLength;
  takeRingRecord(&d->units, d->batch + start, length);
  bool firstSlice = true;
  u32 type = nalType(d->batch + start, length, &firstSlice);
  if (type == 0 || (d->batchHasSlice && !(isSlice(type) && !firstSlice))) {
    // The units before it go in; it begins the next batch.
    feedBatch(d, start);
    memmove(d->batch, d->batch + start, length);
    d->batchUnits = 0;
    d->batchHasSlice = 0;
    start = 0;
  }
  d->batchLength = start + length;
  d->batchUnits += 1;
  if (isSlice(type)) d->batchHasSlice = 1;
  if (type == 0) feedWholeBatch(d);
}

i32 serveH264Decoder(H264Decoder* d) {
  i32 worked = 0;
  u32 kind = 0, length = 0;
  while (peekRingRecord(&d->units, &kind, &length)) {
    worked = 1;
    if (kind == UnitRecord && length <= H264BatchCapacity) {
      if (d->batchLength + length > H264BatchCapacity) feedWholeBatch(d);
      batchUnit(d, length);
      continue;
    }
    takeRingRecord(&d->units, nullptr, 0);
    feedWholeBatch(d);
    if (kind == UnitRecord) countDropped(d, 1);
    if (kind == StreamEndRecord && d->decoder) {
      osEndH264Stream(d->decoder);
      // H.264 holds back at most 16 pictures; the bound keeps a stuck
      // decoder from holding the thread.
      handOverPictures(d, H264HeldPictureLimit + 1);
    }
  }
  feedWholeBatch(d);
  return worked;
}

void runH264DecoderThread(H264Decoder* record) {
  while (systemIsRunning()) {
    u32 seen = osBellRings(&h264DecoderBell);
    if (!serveH264Decoder(record)) osWaitForBell(&h264DecoderBell, seen, 1000);
  }
}

// ---- The window thread ------------------------------------------------------------

static bool handOverStreamEnd(H264Decoder* d) {
  if (!pushRingRecord(&d->units, StreamEndRecord, nullptr, 0)) {
    d->endPending = 1;
    return false;
  }
  d->endPending = 0;
  d->unitsHandedOver = 1;
  return true;
}

void processH264BytestreamNalu(const u8* bytes, i64 length, TextureUploadTable*) {
  ProfilingScope region(InputRegion);
  H264Decoder* d = gH264Decoder;
  if (!d || length <= 0) return;
  if (d->mode == H264DecodeOnCaller && !d->decoder) return;
  // Units after a stream's end belong to the next stream: none goes in
  // before that end.
  if ((d->endPending && !handOverStreamEnd(d)) || length > H264BatchCapacity ||
      !pushRingRecord(&d->units, UnitRecord, bytes, (u32)length)) {
    countDropped(d, 1);
    return;
  }
  d->unitsHandedOver = 1;
  if (d->mode == H264DecodeOnCaller) serveH264Decoder(d);
}

i32 processH264DecoderOutput(TextureUploadTable* uploads) {
  ProfilingScope region(OutputRegion);
  H264Decoder* d = gH264Decoder;
  if (!d) return 0;
  if (d->endPending) handOverStreamEnd(d);
  if (d->mode == H264DecodeOnItsThread && d->unitsHandedOver) {
    d->unitsHandedOver = 0;
    osRingBell(&h264DecoderBell);
  }
  bool fresh = false;
  u32 slot = takeNewestExchangeSlot(&d->errorExchange, &fresh);
  if (fresh) d->lastError = d->errors[slot];
  slot = takeNewestExchangeSlot(&d->pictureExchange, &fresh);
  if (!fresh) return 0;
  const H264Picture* picture = &d->exchange[slot];
  // The picture's own size is what was copied, whatever the SPS said.
  d->width = picture->width;
  d->height = picture->height;
  d->replacedPictures += picture->number - d->pictures - 1;
  d->pictures = picture->number;
  d->frame = picture->nv12;
  // The slot's pixels stay in the exchange until the next take, which
  // releases the upload first.
  if (d->textureSlot && uploads) uploads->slots[d->textureSlot - 1].releaseFlag = 1;
  d->textureSlot = uploads ? requestTextureUpload(picture->nv12, picture->width, picture->height, H264Nv12Format,
                                                  uploads)
                           : 0;
  return 1;
}

void endH264Stream(TextureUploadTable* uploads) {
  H264Decoder* d = gH264Decoder;
  if (!d) return;
  if (d->mode == H264DecodeOnItsThread) {
    handOverStreamEnd(d);
    return;
  }
  if (!d->decoder) return;
  handOverStreamEnd(d);
  serveH264Decoder(d);
  processH264DecoderOutput(uploads);
}

void startNewH264Stream(H264StreamState* stream, TextureUploadTable* uploads) {
  endH264Stream(uploads);
  clearH264StreamDimensions(stream);
}

void handleH264Unit(Span unit, H264StreamState* state, TextureUploadTable* uploads) {
  if (!unit.data || unit.length <= 0) return;
  if (parseSequenceParameterSetNalUnitForWidthHeight(unit, state)) {
    appendCStringToDebugOutput("Stream dimensions changed\n");
    setH264DecoderDimensions(state);
  }
  processH264BytestreamNalu(unit.data, unit.length, uploads);
}
