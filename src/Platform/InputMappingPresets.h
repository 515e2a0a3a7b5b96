#pragma once
// The two input-mapping presets of the handheld controller on the tablet
// models that ship with it: kept in the app folder, rewritten from the
// built-in copies whenever the files there are missing or different.
#include "Platform/FileService.h"

enum { InputMappingPresetCount = 2, InputMappingPresetMaxFileBytes = 100000 };

struct InputMappingPresetFile {
  const char* fileName;
  const u8* deflated;  // raw deflate stream, no header
  u32 deflatedSize;
  u32 size;
};

// Generated at build time from Platform/InputMappingPresets/*.yaml.
extern const InputMappingPresetFile inputMappingPresetFiles[InputMappingPresetCount];

struct InputMappingPresets {
  FileRequest* requests[InputMappingPresetCount];
  // Results of the rewrites: a save that the full queue refused leaves its
  // buffer here, to be released.
  SaveResult saveResults[InputMappingPresetCount];
};

// "Pilot Pro Input Mapping Presets/<file name>".
String inputMappingPresetPath(i32 row);
// First frame: on the two tablet models, reads both files and deletes the
// preset that was retired.
void requestInputMappingPresets(InputMappingPresets* presets, const String& biosProduct, FileService* files);
// Every frame: compares each file that has been read with its built-in copy
// and queues a rewrite when they differ.
void updateInputMappingPresets(InputMappingPresets* presets, FileService* files);
