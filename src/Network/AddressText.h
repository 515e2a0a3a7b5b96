#pragma once
// Whole-text address parsing: a text is an address only when the address
// reaches its end, so host names that start like one ("1.2.3.4.nip.io") stay
// names for the DNS client and interface names stay names.
#include "Foundation/AddressRecord.h"

AddressRecord parseAddressText(const u8* text, i64 length);
