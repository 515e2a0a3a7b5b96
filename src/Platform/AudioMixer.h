#pragma once
// Sound: recorded voice clips, synthesized warning tones and a stream of
// samples a payload sends over the radio link, mixed by one sound thread that
// keeps the output device's looping buffer a little ahead of the play
// position. Producers on the window thread push requests into lock-free
// rings; without a sound thread the rings simply fill and drop their oldest
// entries.
//
// A ring header is one u32: the read index in the low 16 bits, the write
// index in the high 16 bits, both modulo the ring size; one entry always
// stays empty. Headers change only by compare-and-swap.
#include "Foundation/Types.h"
#include "Platform/VoiceClipDecoder.h"

enum {
  AudioSampleRate = 48000,
  SoundBufferBytes = 192000,  // the device's looping buffer: 2 s
  SoundLeadSamples = 960,     // mixed beyond the write cursor: 20 ms
  ToneRingSize = 256,
  StreamRingSize = 4096,
  ClipRingSize = 32,
  ToneVoiceCount = 8,
  ClipDecodeBatch = 1000,
};

// One piece of a synthesized sound. Over the segment the frequency moves
// linearly by frequencyChange and the amplitude from this segment's to the
// next one's (to 0 after the last).
struct ToneSegment {
  f64 duration;  // seconds
  f64 startFrequency;
  f64 amplitude;
  f64 frequencyChange;
};

// Tunes whose segments are typed while they play (the tune designer): each
// start takes the next buffer, owned for the whole run, so a voice never
// reads memory the screen that started it has given up.
enum { TuneBufferCount = ToneVoiceCount, TuneSegmentCapacity = 50 };
struct TuneBuffers {
  ToneSegment tunes[TuneBufferCount][TuneSegmentCapacity];
  u32 next;
};

struct ToneRequest {
  u64 flags;  // always 0
  const ToneSegment* segments;
  i64 segmentCount;
};

// A loaded ".sac1" clip.
struct VoiceClip {
  u8* data;
  i64 size;
};

struct ToneRing {
  u32 header;
  ToneRequest requests[ToneRingSize];
};

struct StreamRing {
  u32 header;
  i16 samples[StreamRingSize];
};

struct ClipRing {
  u32 header;
  VoiceClip requests[ClipRingSize];
};

struct ToneVoice {
  const ToneSegment* segments;  // null: never used
  i64 segmentCount;
  u32 phase;  // a full cycle is 2^32
  u32 position;  // samples played
  u32 totalLength;  // samples; the voice is finished once position reaches it
};

struct AudioMixer {
  ToneRing toneRing;
  StreamRing streamRing;
  ClipRing clipRing;
  VoiceClipDecoder clip;  // data is null while no clip plays
  ToneVoice voices[ToneVoiceCount];
  // Set by the sound thread when no device could be opened at start: what
  // is queued then is never heard (read with an atomic load).
  u32 noSoundDevice;
  // Counted by the sound thread each time the device played past what had
  // been mixed while a sound was due: the listener heard a gap in it (read
  // with an atomic load).
  u32 latePasses;
};

// Window thread. The segments must stay valid while the tone plays (the
// system's tones are constant tables). Nothing happens for a null ring.
void playSynthesizedSound(ToneRing* ring, const ToneSegment* segments, i64 count);
// Clips play one after another in queue order. Nothing happens for a null
// mixer or clip data.
void queueVoiceClip(AudioMixer* mixer, const VoiceClip* clip);
// The payload audio handler's side of the stream ring: a full ring drops its
// oldest samples; of more than 4,095 samples only the last 4,095 are kept.
void pushStreamSamples(StreamRing* ring, const i16* samples, i64 count);

// Sound thread. Takes up to count samples from the stream ring and adds each,
// divided by 32,767.5, to out; answers how many it took.
i32 popStreamSamples(StreamRing* ring, f32* out, i16 count);
// Adds the voice's next count samples to out.
void synthesizeTone(ToneVoice* voice, f32* out, u32 count);
// count mixed samples, full scale 1.0.
void mixAudio(AudioMixer* mixer, f32* out, i32 count);
// The output sample of a mixed value: clamped to [-1, 1], times 32,767,
// truncated toward zero.
i16 sampleFromMixedValue(f32 value);

struct OsSoundOutput;
// How many samples one pass of the sound thread mixes, from the play cursor,
// the write cursor and its own write offset (bytes into the looping buffer).
i32 soundSamplesToMix(u32 playCursor, u32 writeCursor, u32 writeOffset);
// One pass of the sound thread: mixes and writes what soundSamplesToMix asks
// at *writeOffset and moves it on. mixBuffer and samples hold
// SoundBufferBytes / 4 values each.
void runAudioPass(OsSoundOutput* output, AudioMixer* mixer, u32* writeOffset, f32* mixBuffer, i16* samples);
// The sound thread: a pass about every 10 ms while the running flag is set.
// Whether nothing waits in the rings and no clip or tone still plays.
bool mixerIsSilent(const AudioMixer* mixer);
// Mixes every 10 ms while something plays; after SilentPassesBeforeRest
// silent passes, once the device has played the last sound written (or
// after SilentPassesAtMost, for a device that stopped taking samples), it
// closes the device and sleeps until a producer rings the sound thread's bell.
enum { SilentPassesBeforeRest = 10, SilentPassesAtMost = 300 };
i32 audioThread(OsSoundOutput* output, AudioMixer* mixer);
