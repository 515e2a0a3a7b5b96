#pragma once
// Constants of the build, written by CMake when it configures the build: the
// time (milliseconds since 1601) and the source revision (40 lowercase
// hexadecimal digits, all zeros outside a git checkout). The flight log's
// Header carries both.
#include "Foundation/Types.h"

extern const i64 BuildDateMsSince1601;
extern const char BuildCommitHash[41];
