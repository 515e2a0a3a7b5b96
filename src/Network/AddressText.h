#pragma once
// Address texts as the settings write them: "1.2.3.4[:port]",
// "[8 hex groups][:port]", "00:11:22:33:44:55[{service class}]". Anything
// else (a host or interface name) gives family 0.
#include "Foundation/AddressRecord.h"

AddressRecord parseAddressText(const u8* text, i64 length);
