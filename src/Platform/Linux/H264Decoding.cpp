// The H.264 decoder service on libavcodec. Units arrive a few at a time
// (chunks flag), and a picture is finished at its last slice rather than
// when the next picture begins. No frame threads, each of which would hold a
// picture back; slice threads decode the slices of a picture that come in
// together side by side. libavcodec gives planar YUV; the copy interleaves
// the chroma into the NV12 layout the renderer's shader reads.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "Foundation/Formatter.h"
#include "Platform/OsLayer.h"

struct OsH264Decoder {
  AVCodecContext* context;
  AVPacket* packet;
  AVFrame* frame;
  OsH264Decoder* next;
  // Something went in (a unit or the end of a stream) since the library last
  // said it had no picture: only then can a take find one. The program polls
  // every frame, with or without a video stream.
  bool mayHoldPicture;
  u64 pictureQueries;
};

// Every live decoder, so that one kept for the program's life stays reachable
// from here (its owner's record lies in the mapped state block, which a leak
// checker does not read).
static OsH264Decoder* liveDecoders = nullptr;

// A stream of one slice a picture keeps one busy; more than four slices a
// picture are rare in a camera's stream.
static int sliceThreads() {
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores < 1 ? 1 : cores > 4 ? 4 : (int)cores;
}

static void failure(String* error, const char* call, int code) {
  formatCStrHex(error, "@ failed with code: @", call, (u32)code, 8);
}

OsH264Decoder* osCreateH264Decoder(String* error) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) {
    *error = makeString("avcodec_find_decoder(AV_CODEC_ID_H264) found no decoder");
    return nullptr;
  }
  OsH264Decoder* d = (OsH264Decoder*)av_mallocz(sizeof(OsH264Decoder));
  if (!d) {
    *error = makeString("av_mallocz() failed");
    return nullptr;
  }
  d->context = avcodec_alloc_context3(codec);
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (!d->context || !d->packet || !d->frame) {
    *error = makeString("avcodec_alloc_context3() failed");
    avcodec_free_context(&d->context);
    av_packet_free(&d->packet);
    av_frame_free(&d->frame);
    av_free(d);
    return nullptr;
  }
  // Failures reach the user through lastError; the library's own notes (a
  // concealment report for every damaged picture) would flood standard error.
  av_log_set_level(AV_LOG_QUIET);
  d->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  d->context->flags2 |= AV_CODEC_FLAG2_CHUNKS;
  d->context->thread_count = sliceThreads();
  d->context->thread_type = FF_THREAD_SLICE;
  int code = avcodec_open2(d->context, codec, nullptr);
  if (code < 0) {
    failure(error, "avcodec_open2(H264)", code);
    avcodec_free_context(&d->context);
    av_packet_free(&d->packet);
    av_frame_free(&d->frame);
    av_free(d);
    return nullptr;
  }
  d->next = liveDecoders;
  liveDecoders = d;
  return d;
}

void osDestroyH264Decoder(OsH264Decoder* d) {
  if (!d) return;
  for (OsH264Decoder** link = &liveDecoders; *link; link = &(*link)->next) {
    if (*link == d) {
      *link = d->next;
      break;
    }
  }
  avcodec_free_context(&d->context);
  av_packet_free(&d->packet);
  av_frame_free(&d->frame);
  av_free(d);
}

OsH264FeedResult osFeedH264Unit(OsH264Decoder* d, const u8* unit, i64 length, String* error) {
  if (length <= 0 || length > 0x7FFFFFF0) return OsH264Accepted;
  // The packet borrows the bytes: libavcodec copies what it keeps.
  av_packet_unref(d->packet);
  d->packet->data = (u8*)unit;
  d->packet->size = (int)length;
  d->mayHoldPicture = true;
  int code = avcodec_send_packet(d->context, d->packet);
  d->packet->data = nullptr;
  d->packet->size = 0;
  if (code == AVERROR(EAGAIN)) return OsH264NotAccepting;
  if (code < 0) {
    // Broken units are the stream's: report and go on with the next.
    formatInt(error, "avcodec_send_packet() returned @", code);
    return OsH264FeedFailed;
  }
  return OsH264Accepted;
}

void osEndH264Stream(OsH264Decoder* d) {
  // A null packet asks for every picture still held back.
  d->mayHoldPicture = true;
  if (avcodec_send_packet(d->context, nullptr) < 0) avcodec_flush_buffers(d->context);
}

OsH264PictureResult osTakeH264Picture(OsH264Decoder* d, u8* nv12, i64 capacity, u32* width, u32* height,
                                      String* error) {
  if (!d->mayHoldPicture) return OsH264NoPicture;
  d->pictureQueries += 1;
  int code = avcodec_receive_frame(d->context, d->frame);
  // After the last held picture the drained decoder starts over for the next stream.
  if (code == AVERROR_EOF) avcodec_flush_buffers(d->context);
  if (code == AVERROR_EOF || code == AVERROR(EAGAIN)) d->mayHoldPicture = false;
  if (code < 0) return OsH264NoPicture;
  AVFrame* f = d->frame;
  OsH264PictureResult result = OsH264PictureTaken;
  i64 w = f->width;
  i64 h = f->height;
  if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) {
    const char* name = av_get_pix_fmt_name((AVPixelFormat)f->format);
    formatCStr(error, "Decoded pictures in @ can't be shown: only 8-bit 4:2:0 is", name ? name : "an unknown format");
    result = OsH264PictureRefused;
  } else if (w <= 0 || h <= 0 || (w & 1) || (h & 1) || w * h + w * (h / 2) > capacity) {
    formatIntInt(error, "Decoded picture of @x@ doesn't fit the 1920*1080*3 frame", w, h);
    result = OsH264PictureRefused;
  } else {
    for (i64 y = 0; y < h; ++y) memcpy(nv12 + y * w, f->data[0] + y * f->linesize[0], (size_t)w);
    u8* chroma = nv12 + w * h;
    for (i64 y = 0; y < h / 2; ++y) {
      const u8* u = f->data[1] + y * f->linesize[1];
      const u8* v = f->data[2] + y * f->linesize[2];
      u8* out = chroma + y * w;
      for (i64 x = 0; x < w / 2; ++x) {
        out[2 * x] = u[x];
        out[2 * x + 1] = v[x];
      }
    }
    *width = (u32)w;
    *height = (u32)h;
  }
  av_frame_unref(f);
  return result;
}

u64 osH264PictureQueries(const OsH264Decoder* d) { return d->pictureQueries; }
