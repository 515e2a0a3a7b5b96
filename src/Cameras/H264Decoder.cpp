#include "Cameras/H264Decoder.h"

#include "Foundation/DebugOutput.h"
#include "Foundation/Profiler.h"
#include "Platform/OsLayer.h"
#include "SourceCommon/Renderer/Renderer.h"

H264Decoder* gH264Decoder = nullptr;

static const char* const InputRegion = "Process H264 Bytestream NALU";
static const char* const PassRegion = "Pass input to decoder";
static const char* const OutputRegion = "Process H264 Decoder Output";
static const char* const TakeRegion = "Get decoder output";

void createH264Decoder(H264Decoder* record) {
  gH264Decoder = record;
  record->decoder = osCreateH264Decoder(&record->lastError);
}

void setH264DecoderDimensions(const H264StreamState* state) {
  H264Decoder* d = gH264Decoder;
  if (!d) return;
  d->width = state->width;
  d->height = state->height;
  d->stride = state->codedWidth;
  d->chromaRow = state->codedHeight;
}

void processH264BytestreamNalu(const u8* bytes, i64 length, TextureUploadTable* uploads) {
  ProfilingScope region(InputRegion);
  H264Decoder* d = gH264Decoder;
  if (!d || !d->decoder || length <= 0) return;
  // A refusing decoder holds a picture: drain it and offer the unit again, a
  // bounded number of times so a stuck decoder cannot stall the frame.
  for (i32 attempt = 0; attempt <= H264FeedRetryLimit; ++attempt) {
    OsH264FeedResult result;
    {
      ProfilingScope pass(PassRegion);
      result = osFeedH264Unit(d->decoder, bytes, length, &d->lastError);
    }
    if (result != OsH264NotAccepting) {
      if (result == OsH264FeedFailed) d->droppedUnits += 1;
      return;
    }
    processH264DecoderOutput(uploads);
  }
  d->droppedUnits += 1;
}

i32 processH264DecoderOutput(TextureUploadTable* uploads) {
  ProfilingScope region(OutputRegion);
  H264Decoder* d = gH264Decoder;
  if (!d || !d->decoder) return 0;
  u32 width = 0, height = 0;
  OsH264PictureResult result;
  {
    ProfilingScope take(TakeRegion);
    result = osTakeH264Picture(d->decoder, d->frame, sizeof d->frame, &width, &height, &d->lastError);
  }
  if (result != OsH264PictureTaken) return 0;
  // The picture's own size is what was copied, whatever the SPS said.
  d->width = width;
  d->height = height;
  d->pictures += 1;
  if (d->textureSlot && uploads) uploads->slots[d->textureSlot - 1].releaseFlag = 1;
  d->textureSlot = uploads ? requestTextureUpload(d->frame, width, height, H264Nv12Format, uploads) : 0;
  return 1;
}

void endH264Stream(TextureUploadTable* uploads) {
  H264Decoder* d = gH264Decoder;
  if (!d || !d->decoder) return;
  osEndH264Stream(d->decoder);
  // H.264 holds back at most 16 pictures; the bound keeps a stuck decoder
  // from holding the frame.
  for (i32 i = 0; i <= H264HeldPictureLimit && processH264DecoderOutput(uploads); ++i) {
  }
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
