#pragma once
// Camera-definition files: the XML a MAVLink camera's settings are described
// in (parameters, their options, exclusions and parameter ranges), the set
// the program carries deflated, and the parser into one fixed record.
#include "DroneLink/CameraRecords.h"

// Parses length bytes of UTF-8 XML into the record (cleared first). Reports
// nothing: what could be read is in the record.
void parseCameraDefinition(const u8* text, i64 length, CameraDefinitionXml* record);

// The embedded files, one per known camera and definition version.
enum CameraDefinitionFileId : u32 {
  DefinitionSonyA7r4V824 = 1,
  DefinitionSonyA7r4V52739,
  DefinitionSonyA7r4V9694,
  DefinitionSonyA7r4,
  DefinitionWirisPro,
  DefinitionSonyLr1V65505,
  DefinitionSonyLr1V26986,
  DefinitionSonyLr1,
  DefinitionSonixFpv,
  DefinitionArducamFpv,
  DefinitionFlirBoson,
  DefinitionGremsyLynx,
  DefinitionVioG1V7,
  DefinitionVioG1V9,
  DefinitionVioG1V10,
  DefinitionVioG1V11,
  DefinitionVioG1V8,
  DefinitionVioG1V12,
  DefinitionVioF1V7,
  DefinitionVioF1V9,
  DefinitionVioF1V10,
  DefinitionVioF1V11,
  DefinitionVioF1V8,
  DefinitionVioF1V12,
  CameraDefinitionFileCount = 24,
};

struct CameraDefinitionFile {
  const char* name;  // the source file's name
  const u8* data;    // raw deflate
  u64 compressedSize;
  u64 inflatedSize;
};
// Generated at build time from Assets/CameraDefinitions, in file-id order.
extern const CameraDefinitionFile cameraDefinitionFiles[CameraDefinitionFileCount];

// Inflates the embedded file into the buffer and parses it; then the record
// holds the version and file it was loaded for. 0 when the file did not
// inflate whole into the buffer (the record is then left cleared).
u32 loadCameraDefinition(u32 fileId, u16 version, u8* buffer, i64 capacity, CameraDefinitionXml* record);
// Index of a parameter by its 16-byte name, -1 when absent.
i32 findCameraDefinitionParameter(const CameraDefinitionXml* record, const char* name);
