#include <cstdio>

#include "Platform/StateBlock.h"

// Entry point of the Linux build: the start-up of the state block, the app
// folder and the threads. The window and the frame loop come with the next
// layers; until then the program says so and ends.
int main() {
  StartUpOptions options = {};
  options.startThreads = 1;
  i32 result = startUp(&options);
  if (result < 0) {
    std::fprintf(stderr, "Sorvane Flight: the state block could not be allocated\n");
    return result;
  }
  Platform* platform = &gStateBlock->platform;
  std::printf("Sorvane Flight 3.8.1: app folder %s\n", cString(platform->appFolder));
  stopThreads(gStateBlock, 1000);
  std::puts("window not available yet");
  return 0;
}
