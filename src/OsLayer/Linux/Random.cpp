#include <errno.h>
#include <sys/random.h>

#include "OsLayer/OsLayer.h"

bool osRandomBytes(void* out, i64 count) {
  u8* p = (u8*)out;
  while (count > 0) {
    // getrandom hands out at most 32 MiB per call and may be interrupted.
    size_t chunk = count > (1 << 24) ? (size_t)(1 << 24) : (size_t)count;
    ssize_t got = getrandom(p, chunk, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    count -= got;
  }
  return true;
}
