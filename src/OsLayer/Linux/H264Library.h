#pragma once
// The H.264 decoder's libraries, libavcodec and libavutil, opened when the
// first decoder is made rather than linked (H264Decoding.cpp).
#include "Foundation/String.h"

// The file names of the ones the program was built for.
extern const char* const H264CodecLibraryFile;
extern const char* const H264UtilLibraryFile;

// Whether the two libraries of these file names open and have every call the
// decoder makes; when not, error gets the line the Main Screen shows. What
// the first decoder does with the installed ones.
bool tryH264Library(const char* codecFile, const char* utilFile, String* error);
