#include <cstdio>

#include "Foundation/Formatter.h"

// Entry point of the Linux build. The window, the state block and the frame
// loop are brought up here as the platform layer grows.
int main() {
  String line;
  formatCStr(&line, "@ 3.8.1: the foundation builds; the window arrives with the platform layer.", "Sorvane Flight");
  puts(cString(line));
  return 0;
}
