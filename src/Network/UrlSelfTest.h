#pragma once
// Self-test of the URL parser on a video-stream address with a port and a web
// address without one: 0 when scheme, host and port come out as written, else
// the code of the first field that did not.
#include "Foundation/Types.h"

i32 testUrlParsing();
