/*
 * Keeps two files of the documents table identical to copies compressed into the program. The
 * request function leaves one pending read per row in the shared presets record. The update
 * function polls those reads, inflates the built-in copy of each finished row and queues a save if
 * the bytes differ. On other products the first function returns early, and rows whose request is
 * null are skipped.
 */
#include "Platform/InputMappingPresets.h"

#include <string.h>

#include "Foundation/Formatter.h"
#include "Foundation/Inflate.h"
#include "OsLayer/PageAllocation.h"

static const char* const PresetFolder = "Pilot Pro Input Mapping Presets";
static const char* const RetiredPreset = "SV Herelink (Unbinds D1, S1, A1, & A4).yaml";

String inputMappingPresetPath(i32 row) {
  String path;
  formatCStrCStr(&path, "@/@", PresetFolder, inputMappingPresetFiles[row].fileName);
  return path;
}

void requestInputMappingPresets(InputMappingPresets* presets, const String& biosProduct, FileService* files) {
  if (!stringEqualsCString(biosProduct, "gtactive3") && !stringEqualsCString(biosProduct, "gtactive5")) return;
  for (i32 row = 0; row < InputMappingPresetCount; row++) {
    presets->requests[row] =
        requestFile(inputMappingPresetPath(row), InputMappingPresetMaxFileBytes, 0, &files->documentsTable);
  }
  String retired;
  formatCStrCStr(&retired, "@/@", PresetFolder, RetiredPreset);
  // No result record is passed, so the outcome of this job is not polled here.
  queueFileSave(&retired, "", nullptr, 0, 0, 0, SaveModeOverwrite, &files->saveQueue, nullptr);
}

// The built-in copy of a row in a new page allocation, or null.
static u8* inflatePreset(const InputMappingPresetFile* preset) {
  u8* buffer = (u8*)allocatePages((i32)preset->size);
  if (!buffer) return nullptr;
  // Static, hence shared by all calls: only one inflation may run at a time. The zeroing below
  // clears what the previous row left behind.
  static InflateState state;
  memset(&state, 0, sizeof state);
  state.output = buffer;
  state.capacity = preset->size;
  i64 cursor = 0;
  i32 result = inflate(preset->deflated, &cursor, preset->deflatedSize, &state);
  // A stream that ends at another length is refused like a broken one, so a non-null result holds
  // exactly preset->size bytes.
  if (result != InflateDone || state.position != (i64)preset->size) {
    freePages(buffer);
    return nullptr;
  }
  return buffer;
}

void updateInputMappingPresets(InputMappingPresets* presets, FileService* files) {
  for (i32 row = 0; row < InputMappingPresetCount; row++) {
    FileRequest* request = presets->requests[row];
    if (!request) continue;
    u32 status = fileRequestStatus(request);
    // Failures count as finished too: a missing file has status 9, does not pass the comparison
    // below and is written anew.
    if (status < FileStatusSuccess) continue;
    const InputMappingPresetFile* preset = &inputMappingPresetFiles[row];
    u8* builtIn = inflatePreset(preset);
    if (!builtIn) continue;  // no memory: try again next frame
    // The length test must precede memcmp, which could otherwise read past the end of a shorter
    // file.
    bool current = status == FileStatusSuccess && request->bytesRead == preset->size &&
                   memcmp(request->data + request->reserve, builtIn, preset->size) == 0;
    if (current) {
      freePages(builtIn);
    } else {
      String path = inputMappingPresetPath(row);
      SaveResult* result = &presets->saveResults[row];
      queueFileSave(&path, "text/yaml", builtIn, preset->size, preset->size, 1, SaveModeOverwrite, &files->saveQueue,
                    result);
      // A full queue refuses the job at once and leaves the buffer with us;
      // the file is written at the next start.
      if (saveResultStatus(result) == FileStatusTooManyOpenFiles) freePages(builtIn);
    }
    // Released only now because the comparison reads the record's buffer. The null marks the row
    // as done for later frames.
    releaseFileRequest(request, &files->documentsTable);
    presets->requests[row] = nullptr;
  }
}
