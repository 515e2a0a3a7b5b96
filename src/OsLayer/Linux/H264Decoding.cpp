// The H.264 decoder service on libavcodec. Units arrive a few at a time
// (chunks flag), and a picture is finished at its last slice rather than
// when the next picture begins. No frame threads, each of which would hold a
// picture back; slice threads decode the slices of a picture that come in
// together side by side. libavcodec gives planar YUV; the copy interleaves
// the chroma into the NV12 layout the renderer's shader reads.
//
// The program does not link libavcodec: it and the libraries it brings are
// most of what the dynamic loader did at start, so they are opened when the
// first decoder is made, that is when the first video comes, by the soname
// of the headers the program was built with (the layouts it reads are
// theirs).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/pixdesc.h>
}

#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "Foundation/Formatter.h"
#include "OsLayer/Linux/H264Library.h"
#include "OsLayer/Linux/LoadOnce.h"
#include "OsLayer/OsLayer.h"

const char* const H264CodecLibraryFile = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
const char* const H264UtilLibraryFile = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);

// The calls the decoder makes, found in the opened libraries.
struct AvCalls {
  decltype(&avcodec_find_decoder) findDecoder;
  decltype(&avcodec_alloc_context3) allocContext;
  decltype(&avcodec_open2) open;
  decltype(&avcodec_free_context) freeContext;
  decltype(&avcodec_send_packet) sendPacket;
  decltype(&avcodec_receive_frame) receiveFrame;
  decltype(&avcodec_flush_buffers) flushBuffers;
  decltype(&av_packet_alloc) packetAlloc;
  decltype(&av_packet_free) packetFree;
  decltype(&av_packet_unref) packetUnref;
  decltype(&av_frame_alloc) frameAlloc;
  decltype(&av_frame_free) frameFree;
  decltype(&av_frame_unref) frameUnref;
  decltype(&av_mallocz) mallocz;
  decltype(&av_free) free;
  decltype(&av_log_set_level) logSetLevel;
  decltype(&av_get_pix_fmt_name) pixelFormatName;
};

// The first call missing, and the library that lacks it.
struct MissingCall {
  const char* name;
  const char* file;
};

template <typename Call>
static void findCall(void* library, const char* file, const char* name, Call* call, MissingCall* missing) {
  *call = (Call)dlsym(library, name);
  if (!*call && !missing->name) *missing = MissingCall{name, file};
}

static bool openLibraries(const char* codecFile, const char* utilFile, AvCalls* av, String* error) {
  *av = AvCalls{};
  void* codec = dlopen(codecFile, RTLD_NOW | RTLD_LOCAL);
  void* util = codec ? dlopen(utilFile, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!codec || !util) {
    const char* reason = dlerror();
    formatCStrCStr(error, "Video can't be decoded: @ could not be loaded (@)", codec ? utilFile : codecFile,
                   reason ? reason : "no reason given");
    if (codec) dlclose(codec);
    return false;
  }
  MissingCall missing = {};
  findCall(codec, codecFile, "avcodec_find_decoder", &av->findDecoder, &missing);
  findCall(codec, codecFile, "avcodec_alloc_context3", &av->allocContext, &missing);
  findCall(codec, codecFile, "avcodec_open2", &av->open, &missing);
  findCall(codec, codecFile, "avcodec_free_context", &av->freeContext, &missing);
  findCall(codec, codecFile, "avcodec_send_packet", &av->sendPacket, &missing);
  findCall(codec, codecFile, "avcodec_receive_frame", &av->receiveFrame, &missing);
  findCall(codec, codecFile, "avcodec_flush_buffers", &av->flushBuffers, &missing);
  findCall(codec, codecFile, "av_packet_alloc", &av->packetAlloc, &missing);
  findCall(codec, codecFile, "av_packet_free", &av->packetFree, &missing);
  findCall(codec, codecFile, "av_packet_unref", &av->packetUnref, &missing);
  findCall(util, utilFile, "av_frame_alloc", &av->frameAlloc, &missing);
  findCall(util, utilFile, "av_frame_free", &av->frameFree, &missing);
  findCall(util, utilFile, "av_frame_unref", &av->frameUnref, &missing);
  findCall(util, utilFile, "av_mallocz", &av->mallocz, &missing);
  findCall(util, utilFile, "av_free", &av->free, &missing);
  findCall(util, utilFile, "av_log_set_level", &av->logSetLevel, &missing);
  findCall(util, utilFile, "av_get_pix_fmt_name", &av->pixelFormatName, &missing);
  if (missing.name) {
    formatCStrCStr(error, "Video can't be decoded: @ lacks @", missing.file, missing.name);
    dlclose(util);
    dlclose(codec);
    return false;
  }
  return true;
}

bool tryH264Library(const char* codecFile, const char* utilFile, String* error) {
  AvCalls av;
  return openLibraries(codecFile, utilFile, &av, error);
}

// Opened once for the program: the libraries stay for its life.
static LoadedOnce library;
static AvCalls installed;
static String installedError;
static const void* openInstalled() {
  return openLibraries(H264CodecLibraryFile, H264UtilLibraryFile, &installed, &installedError) ? &installed : nullptr;
}

struct OsH264Decoder {
  const AvCalls* av;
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
  const AvCalls* av = (const AvCalls*)loadOnce(&library, openInstalled);
  if (!av) {
    *error = installedError;
    return nullptr;
  }
  const AVCodec* codec = av->findDecoder(AV_CODEC_ID_H264);
  if (!codec) {
    *error = makeString("avcodec_find_decoder(AV_CODEC_ID_H264) found no decoder");
    return nullptr;
  }
  OsH264Decoder* d = (OsH264Decoder*)av->mallocz(sizeof(OsH264Decoder));
  if (!d) {
    *error = makeString("av_mallocz() failed");
    return nullptr;
  }
  d->av = av;
  d->context = av->allocContext(codec);
  d->packet = av->packetAlloc();
  d->frame = av->frameAlloc();
  if (!d->context || !d->packet || !d->frame) {
    *error = makeString("avcodec_alloc_context3() failed");
    av->freeContext(&d->context);
    av->packetFree(&d->packet);
    av->frameFree(&d->frame);
    av->free(d);
    return nullptr;
  }
  // Failures reach the user through lastError; the library's own notes (a
  // concealment report for every damaged picture) would flood standard error.
  av->logSetLevel(AV_LOG_QUIET);
  d->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  d->context->flags2 |= AV_CODEC_FLAG2_CHUNKS;
  d->context->thread_count = sliceThreads();
  d->context->thread_type = FF_THREAD_SLICE;
  int code = av->open(d->context, codec, nullptr);
  if (code < 0) {
    failure(error, "avcodec_open2(H264)", code);
    av->freeContext(&d->context);
    av->packetFree(&d->packet);
    av->frameFree(&d->frame);
    av->free(d);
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
  const AvCalls* av = d->av;
  av->freeContext(&d->context);
  av->packetFree(&d->packet);
  av->frameFree(&d->frame);
  av->free(d);
}

OsH264FeedResult osFeedH264Unit(OsH264Decoder* d, const u8* unit, i64 length, String* error) {
  if (length <= 0 || length > 0x7FFFFFF0) return OsH264Accepted;
  // The packet borrows the bytes: libavcodec copies what it keeps.
  d->av->packetUnref(d->packet);
  d->packet->data = (u8*)unit;
  d->packet->size = (int)length;
  d->mayHoldPicture = true;
  int code = d->av->sendPacket(d->context, d->packet);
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
  if (d->av->sendPacket(d->context, nullptr) < 0) d->av->flushBuffers(d->context);
}

OsH264PictureResult osTakeH264Picture(OsH264Decoder* d, u8* nv12, i64 capacity, u32* width, u32* height,
                                      String* error) {
  if (!d->mayHoldPicture) return OsH264NoPicture;
  d->pictureQueries += 1;
  int code = d->av->receiveFrame(d->context, d->frame);
  // After the last held picture the drained decoder starts over for the next stream.
  if (code == AVERROR_EOF) d->av->flushBuffers(d->context);
  if (code == AVERROR_EOF || code == AVERROR(EAGAIN)) d->mayHoldPicture = false;
  if (code < 0) return OsH264NoPicture;
  AVFrame* f = d->frame;
  OsH264PictureResult result = OsH264PictureTaken;
  i64 w = f->width;
  i64 h = f->height;
  if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) {
    const char* name = d->av->pixelFormatName((AVPixelFormat)f->format);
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
  d->av->frameUnref(f);
  return result;
}

u64 osH264PictureQueries(const OsH264Decoder* d) { return d->pictureQueries; }
