#include "Platform/AudioMixer.h"

#include <math.h>
#include <string.h>

#include "Foundation/MathConstants.h"
#include "OsLayer/OsLayer.h"
#include "Platform/ServiceBells.h"
#include "Platform/RunningFlag.h"

// ---- Rings --------------------------------------------------------------------
// Entries are copied word by word with relaxed atomics: a consumer may copy
// an entry that a producer is overwriting after dropping it, and then throws
// the copy away when its compare-and-swap fails.

static u32 loadHeader(const u32* header) { return __atomic_load_n(header, __ATOMIC_ACQUIRE); }

static bool swapHeader(u32* header, u32 expected, u32 desired) {
  return __atomic_compare_exchange_n(header, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

static u32 readIndex(u32 header) { return header & 0xFFFF; }
static u32 writeIndex(u32 header) { return header >> 16; }
static u32 makeHeader(u32 read, u32 write) { return (read & 0xFFFF) | (write << 16); }

// Makes room for n entries, dropping the oldest when the ring is too full;
// answers the write index at which they go.
static u32 reserveEntries(u32* header, u32 size, u32 n) {
  for (;;) {
    u32 h = loadHeader(header);
    u32 read = readIndex(h) % size;
    u32 write = writeIndex(h) % size;
    u32 used = (write + size - read) % size;
    if (used + n <= size - 1) return write;
    u32 newRead = (read + used + n - (size - 1)) % size;
    if (swapHeader(header, h, makeHeader(newRead, write))) return write;
  }
}

static void publishEntries(u32* header, u32 size, u32 write, u32 n) {
  for (;;) {
    u32 h = loadHeader(header);
    if (swapHeader(header, h, makeHeader(readIndex(h), (write + n) % size))) return;
  }
}

static void copyWords(u64* to, const u64* from, i32 words) {
  for (i32 i = 0; i < words; ++i) __atomic_store_n(&to[i], __atomic_load_n(&from[i], __ATOMIC_RELAXED), __ATOMIC_RELAXED);
}

static_assert(sizeof(ToneRequest) == 24 && sizeof(VoiceClip) == 16);

void playSynthesizedSound(ToneRing* ring, const ToneSegment* segments, i64 count) {
  if (!ring) return;
  ToneRequest request = {0, segments, count};
  u32 write = reserveEntries(&ring->header, ToneRingSize, 1);
  copyWords((u64*)&ring->requests[write], (const u64*)&request, 3);
  publishEntries(&ring->header, ToneRingSize, write, 1);
  osRingBell(&soundThreadBell);
}

void queueVoiceClip(AudioMixer* mixer, const VoiceClip* clip) {
  if (!mixer || !clip || !clip->data) return;
  ClipRing* ring = &mixer->clipRing;
  VoiceClip copy = *clip;
  u32 write = reserveEntries(&ring->header, ClipRingSize, 1);
  copyWords((u64*)&ring->requests[write], (const u64*)&copy, 2);
  publishEntries(&ring->header, ClipRingSize, write, 1);
  osRingBell(&soundThreadBell);
}

void pushStreamSamples(StreamRing* ring, const i16* samples, i64 count) {
  if (!ring || !samples || count <= 0) return;
  if (count > StreamRingSize - 1) {
    samples += count - (StreamRingSize - 1);
    count = StreamRingSize - 1;
  }
  u32 n = (u32)count;
  u32 write = reserveEntries(&ring->header, StreamRingSize, n);
  for (u32 i = 0; i < n; ++i) __atomic_store_n(&ring->samples[(write + i) % StreamRingSize], samples[i], __ATOMIC_RELAXED);
  publishEntries(&ring->header, StreamRingSize, write, n);
  osRingBell(&soundThreadBell);
}

// Copies the oldest entry and takes it; false when the ring is empty.
static bool popEntry(u32* header, u32 size, const u64* entries, i32 words, u64* out) {
  for (;;) {
    u32 h = loadHeader(header);
    u32 read = readIndex(h) % size;
    u32 write = writeIndex(h) % size;
    if (read == write) return false;
    copyWords(out, entries + (u64)read * words, words);
    if (swapHeader(header, h, makeHeader((read + 1) % size, write))) return true;
  }
}

i32 popStreamSamples(StreamRing* ring, f32* out, i16 count) {
  i32 taken = 0;
  // Blocks of 16: one compare-and-swap per block.
  while (taken < count) {
    u32 h = loadHeader(&ring->header);
    u32 read = readIndex(h) % StreamRingSize;
    u32 write = writeIndex(h) % StreamRingSize;
    u32 available = (write + StreamRingSize - read) % StreamRingSize;
    if (available == 0) break;
    u32 block = available < 16 ? available : 16;
    if (block > (u32)(count - taken)) block = (u32)(count - taken);
    i16 copy[16];
    for (u32 i = 0; i < block; ++i) copy[i] = __atomic_load_n(&ring->samples[(read + i) % StreamRingSize], __ATOMIC_RELAXED);
    if (!swapHeader(&ring->header, h, makeHeader((read + block) % StreamRingSize, write))) continue;
    for (u32 i = 0; i < block; ++i) out[taken + (i32)i] += (f32)copy[i] / 32767.5f;
    taken += (i32)block;
  }
  return taken;
}

// ---- Tones --------------------------------------------------------------------

static u32 segmentLength(const ToneSegment* segment) {
  f64 samples = floor(segment->duration * (f64)AudioSampleRate);
  if (!(samples > 0)) return 0;  // also NaN
  return samples >= 0x7FFFFFFF ? 0x7FFFFFFFu : (u32)samples;
}

static u32 toneLength(const ToneSegment* segments, i64 count) {
  u64 total = 0;
  for (i64 k = 0; segments && k < count; ++k) total += segmentLength(&segments[k]);
  return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)total;
}

// floor(frequency x 2^32 / 48,000), wrapped into 32 bits.
static u32 phaseStep(f64 frequency) {
  f64 step = floor(frequency * 4294967296.0 / (f64)AudioSampleRate);
  step = fmod(step, 4294967296.0);
  if (step != step) return 0;
  if (step < 0) step += 4294967296.0;
  return (u32)(u64)step;
}

void synthesizeTone(ToneVoice* voice, f32* out, u32 count) {
  if (voice->segmentCount < 1 || !voice->segments) {
    voice->totalLength = 0;
    return;
  }
  voice->totalLength = toneLength(voice->segments, voice->segmentCount);
  u32 written = 0;
  u64 start = 0;
  for (i64 k = 0; k < voice->segmentCount && written < count; ++k) {
    const ToneSegment* segment = &voice->segments[k];
    u32 length = segmentLength(segment);
    u64 end = start + length;
    if (voice->position < end) {
      f64 nextAmplitude = k + 1 < voice->segmentCount ? voice->segments[k + 1].amplitude : 0.0;
      f64 inverseLength = 1.0 / length;
      while (voice->position < end && written < count) {
        f64 elapsed = (f64)(voice->position - start);
        f64 remaining = (f64)(end - voice->position);
        f64 frequency = segment->startFrequency + segment->frequencyChange * elapsed * inverseLength;
        f64 amplitude = (remaining * segment->amplitude + elapsed * nextAmplitude) * inverseLength;
        out[written] += (f32)(sin(2.0 * Pi * voice->phase / 4294967296.0) * amplitude);
        voice->phase += phaseStep(frequency);
        ++voice->position;
        ++written;
      }
    }
    start = end;
  }
}

// A free voice (never used or finished), else the one that has played the
// most samples.
static ToneVoice* chooseVoice(AudioMixer* mixer) {
  ToneVoice* longest = &mixer->voices[0];
  for (ToneVoice& voice : mixer->voices) {
    if (!voice.segments || voice.position >= voice.totalLength) return &voice;
    if (voice.position > longest->position) longest = &voice;
  }
  return longest;
}

// ---- Mixing -------------------------------------------------------------------

void mixAudio(AudioMixer* mixer, f32* out, i32 count) {
  ToneRequest request;
  while (popEntry(&mixer->toneRing.header, ToneRingSize, (const u64*)mixer->toneRing.requests, 3, (u64*)&request)) {
    if (request.flags != 0) continue;
    ToneVoice* voice = chooseVoice(mixer);
    voice->segments = request.segments;
    voice->segmentCount = request.segmentCount;
    voice->phase = 0;
    voice->position = 0;
    // Known from the start so that a voice given a tone in this same pass is
    // not taken for a finished one.
    voice->totalLength = toneLength(request.segments, request.segmentCount);
  }
  if (count <= 0) return;
  memset(out, 0, sizeof(f32) * (u64)count);
  popStreamSamples(&mixer->streamRing, out, (i16)(count < 32767 ? count : 32767));
  for (ToneVoice& voice : mixer->voices) {
    if (voice.segments) synthesizeTone(&voice, out, (u32)count);
  }
  i32 i = 0;
  while (i < count) {
    VoiceClipDecoder* clip = &mixer->clip;
    if (!clip->data || clip->finished) {
      VoiceClip next;
      if (!popEntry(&mixer->clipRing.header, ClipRingSize, (const u64*)mixer->clipRing.requests, 2, (u64*)&next)) {
        *clip = VoiceClipDecoder{};
        break;
      }
      *clip = startVoiceClipDecoder(next.data, next.size);
    }
    i16 decoded[ClipDecodeBatch];
    i64 target = count - i < ClipDecodeBatch ? count - i : ClipDecodeBatch;
    i64 got = 0;
    decodeVoiceClip(clip, decoded, target, &got, 1);
    for (i64 j = 0; j < got; ++j) out[i + j] += (f32)decoded[j] / 32768.0f;
    i += (i32)got;
  }
}

i16 sampleFromMixedValue(f32 value) {
  if (value > 1.0f) value = 1.0f;
  else if (value < -1.0f) value = -1.0f;
  else if (value != value) value = 0.0f;
  return (i16)(value * 32767.0f);
}

// ---- The sound thread -----------------------------------------------------------

static u32 bytesAfter(u32 from, u32 to) { return (to + SoundBufferBytes - from) % SoundBufferBytes; }

i32 soundSamplesToMix(u32 playCursor, u32 writeCursor, u32 writeOffset) {
  i32 n = (i32)(bytesAfter(playCursor, writeCursor) / 2) - (i32)(bytesAfter(playCursor, writeOffset) / 2) +
          SoundLeadSamples;
  if (n < 0) return 0;
  // At most half the buffer, so that a write never reaches round to the play
  // cursor.
  return n > SoundBufferBytes / 4 ? SoundBufferBytes / 4 : n;
}

void runAudioPass(OsSoundOutput* output, AudioMixer* mixer, u32* writeOffset, f32* mixBuffer, i16* samples) {
  u32 play, write;
  if (!osGetSoundCursors(output, &play, &write)) return;
  bool sounding = !mixerIsSilent(mixer);
  // Our offset is never further ahead of the play cursor than the lead
  // beyond the write cursor: further means the device has passed it and
  // played silence there.
  bool late = bytesAfter(play, *writeOffset) > bytesAfter(play, write) + 2 * SoundLeadSamples;
  // Fallen so far behind that the play cursor has passed our offset: start
  // again at the write cursor rather than wait for the play cursor to come
  // round the whole buffer.
  if (bytesAfter(play, *writeOffset) > SoundBufferBytes / 2) *writeOffset = write;
  i32 n = soundSamplesToMix(play, write, *writeOffset);
  if (n > 0) {
    mixAudio(mixer, mixBuffer, n);
    for (i32 i = 0; i < n; ++i) samples[i] = sampleFromMixedValue(mixBuffer[i]);
    osWriteSoundBuffer(output, *writeOffset, samples, (u32)n);
    // Held between reading the cursors and writing, the thread may have let
    // the device pass the offset meanwhile.
    u32 playAfter = play, writeAfter = write;
    if (osGetSoundCursors(output, &playAfter, &writeAfter) && bytesAfter(play, playAfter) > bytesAfter(play, *writeOffset)) {
      late = true;
    }
    *writeOffset = (*writeOffset + 2 * (u32)n) % SoundBufferBytes;
  }
  if (late && sounding) __atomic_add_fetch(&mixer->latePasses, 1u, __ATOMIC_RELEASE);
}

OsBell soundThreadBell;

static bool ringEmpty(const u32* header) {
  u32 h = loadHeader(header);
  return readIndex(h) == writeIndex(h);
}

bool mixerIsSilent(const AudioMixer* mixer) {
  if (!ringEmpty(&mixer->toneRing.header) || !ringEmpty(&mixer->clipRing.header) ||
      !ringEmpty(&mixer->streamRing.header)) {
    return false;
  }
  if (mixer->clip.data && !mixer->clip.finished) return false;
  for (const ToneVoice& voice : mixer->voices) {
    if (voice.segments && voice.position < voice.totalLength) return false;
  }
  return true;
}

i32 audioThread(OsSoundOutput* output, AudioMixer* mixer) {
  u64 bufferBytes = (u64)SoundBufferBytes / 4 * (sizeof(f32) + sizeof(i16));
  u8* buffers = (u8*)osAllocatePages(bufferBytes);
  if (!buffers) return 0;
  f32* mixBuffer = (f32*)buffers;
  i16* samples = (i16*)(buffers + (u64)SoundBufferBytes / 4 * sizeof(f32));
  u32 play = 0, writeOffset = 0;
  osGetSoundCursors(output, &play, &writeOffset);
  // Where the last write that held a sound ended.
  u32 soundEnd = writeOffset;
  i32 silentPasses = 0;
  while (systemIsRunning()) {
    if (!osSoundOutputActive(output)) {
      // A device that cannot open again stays closed a while: the rings
      // fill and drop their oldest entries meanwhile.
      if (!osResumeSoundOutput(output)) {
        osWaitForBell(&soundThreadBell, osBellRings(&soundThreadBell), 1000);
        continue;
      }
      osGetSoundCursors(output, &play, &writeOffset);
      soundEnd = writeOffset;
      silentPasses = 0;
    }
    bool sounding = !mixerIsSilent(mixer);
    runAudioPass(output, mixer, &writeOffset, mixBuffer, samples);
    if (sounding) soundEnd = writeOffset;
    silentPasses = mixerIsSilent(mixer) ? silentPasses + 1 : 0;
    // A device held back (a busy machine, a slow sink) may not have played
    // the end of the sound yet: closing it now would cut that off.
    u32 write = 0;
    bool soundPlayed = osGetSoundCursors(output, &play, &write) &&
                       bytesAfter(soundEnd, play) <= bytesAfter(soundEnd, writeOffset);
    if (silentPasses < SilentPassesBeforeRest || (!soundPlayed && silentPasses < SilentPassesAtMost)) {
      osSleepMilliseconds(10);
      continue;
    }
    // All that was mixed has played: close the device until a sound comes,
    // so neither its thread nor this one wakes meanwhile.
    osSuspendSoundOutput(output);
    for (;;) {
      u32 seen = osBellRings(&soundThreadBell);
      if (!systemIsRunning() || !mixerIsSilent(mixer)) break;
      osWaitForBell(&soundThreadBell, seen, 1000);
    }
  }
  osFreePages(buffers);
  return 0;
}
