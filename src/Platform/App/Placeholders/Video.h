#pragma once
// PLACEHOLDER for cameras, gimbals and video (subsystem 8) until they land:
// the video records of the application and the per-frame stream calls doing
// nothing. The video subsystem replaces this file with its own headers.
#include "Foundation/String.h"

struct Socket;
struct RelayState;
struct RelayClient;
struct Preferences;
struct TextureUploadTable;
struct FlightLogger;

struct RtspClient {
  String status;
};

struct VideoRecords {
  String svStatus;
  RtspClient rtsp;
};

inline void controlSvVideoStream(Socket*, Socket*, RelayState*, RelayClient*, VideoRecords*, Preferences*,
                                 TextureUploadTable*, FlightLogger*) {}
inline void controlRtspVideoStream(Socket*, Socket*, Socket*, Socket*, RelayState*, VideoRecords*, Preferences*,
                                   TextureUploadTable*, FlightLogger*) {}
inline void processH264DecoderOutput(TextureUploadTable*) {}
