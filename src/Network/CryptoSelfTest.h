#pragma once
// Self-tests of the digests, HMAC and HKDF against published vectors. Each
// returns 0 when every check passes, else the code of the first failing check
// (a code identifies a check only together with its suite).
#include "Foundation/Types.h"

i32 md5TestSuite();
i32 sha1TestSuite();
i32 sha256TestSuite();
i32 sha384TestSuite();
i32 sha512TestSuite();
