// Any bytes as "Preferences.txt": the reader stays inside the text and the
// settings block, leaves every setting that has a range inside it, and the
// block it leaves is written back, measured and written alike, as lines that
// hold no control byte but their line ends.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "Network/Address.h"
#include "Platform/Preferences.h"

static Preferences* settings = (Preferences*)calloc(1, sizeof(Preferences));
static u8 text[1 << 20];

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > PreferencesMaxFileBytes) return 0;
  // An exact copy, so that reads past the end are caught.
  u8* file = (u8*)malloc(size ? size : 1);
  memcpy(file, data, size);
  memset(settings, 0, sizeof *settings);
  setDefaultSettings(settings);
  parsePreferencesText(settings, file, (i64)size);
  free(file);
  for (const PreferenceRange& range : preferenceRanges) {
    const u8* field = (const u8*)settings + range.member;
    f64 value = range.member == offsetof(Preferences, nimbrilDropperNumberOfConesLoaded) ? (f64)*field
                                                                                          : *(const f64*)field;
    if (!preferenceRangeTakes(&range, value)) abort();
  }

  ByteWriter counter = makeCountingWriter();
  writePreferencesText(settings, stringFromSocketAddress, &counter);
  ByteWriter w = makeByteWriter(text, sizeof text);
  writePreferencesText(settings, stringFromSocketAddress, &w);
  if (w.overflow || w.position != counter.position) abort();
  for (i64 i = 0; i < w.position; ++i) {
    if ((text[i] < 0x20 && text[i] != '\n') || text[i] == 0x7F) abort();
  }
  return 0;
}
