#pragma once
// A real OpenGL context on SDL's offscreen driver and a renderer record wired
// to sources read straight from the source tree.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Foundation/PngWriter.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Renderer.h"

// A 2x2 RGBA texture of red, green, blue and white texels.
inline const u8 checker[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

struct TestFileRequest {
  u32 status;
  std::vector<u8> buffer;
  u64 size;
  u64 lastWriteTime;
};

struct TestFileService {
  std::map<std::string, std::string> overrides;  // shader name -> source text
  std::vector<TestFileRequest*> requests;
  std::vector<std::string> debugLines;
  u64 stamp = 0;
  i32 stampLookups = 0;
  ~TestFileService() {
    for (TestFileRequest* r : requests) delete r;
  }
};

inline void* testRequestFile(void* context, String path, u64 maxBytes, u32 reserve) {
  TestFileService* service = (TestFileService*)context;
  TestFileRequest* request = new TestFileRequest{};
  service->requests.push_back(request);
  std::string p = cString(path);
  std::string name = p.substr(p.find_last_of("/\\") + 1);
  std::string text;
  auto found = service->overrides.find(name);
  if (found != service->overrides.end()) {
    text = found->second;
  } else if (p.rfind("Shaders/", 0) == 0) {
    std::string full = std::string(SORVANE_SOURCE_DIR) + "/src/Shaders/" + name;
    FILE* f = fopen(full.c_str(), "rb");
    if (!f) {
      request->status = 9;
      return request;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
    fclose(f);
  } else {
    request->status = 9;
    return request;
  }
  if (text.size() > maxBytes) {
    request->status = 11;
    return request;
  }
  request->buffer.assign(reserve + text.size(), 0);
  memcpy(request->buffer.data() + reserve, text.data(), text.size());
  request->size = text.size();
  request->lastWriteTime = service->stamp;
  request->status = 2;
  return request;
}

inline void testReleaseFileRequest(void*, void* request) { ((TestFileRequest*)request)->status = 99; }

inline RendererFileView testViewFileRequest(void*, void* request) {
  TestFileRequest* r = (TestFileRequest*)request;
  return RendererFileView{r->status, r->buffer.data(), r->size, r->lastWriteTime};
}

inline u64 testFindAssetStamp(void* context, String, u32* found) {
  *found = 1;
  ((TestFileService*)context)->stampLookups += 1;
  return ((TestFileService*)context)->stamp;
}

inline void testAppendDebugOutput(void* context, String line) {
  ((TestFileService*)context)->debugLines.push_back(cString(line));
}

inline String testFileStatusText(u32 status) {
  return makeString(status == 11 ? "File is larger than allowed" : status == 9 ? "File not found" : "Other");
}

inline RendererAndApplication* newRenderer(TestFileService* service) {
  RendererAndApplication* r = (RendererAndApplication*)calloc(1, sizeof(RendererAndApplication));
  r->services.context = service;
  r->services.requestFile = testRequestFile;
  r->services.releaseFileRequest = testReleaseFileRequest;
  r->services.viewFileRequest = testViewFileRequest;
  r->services.findAssetStamp = testFindAssetStamp;
  r->services.fileStatusText = testFileStatusText;
  r->services.appendDebugOutput = testAppendDebugOutput;
  return r;
}

// Keeps the libraries SDL loads and lets go (Mesa's driver, udev) mapped, so
// the leak checker can name them and the suppressions file match their own
// allocations.
inline void pinSystemLibraries() {
  static bool pinned = false;
  if (pinned) return;
  const char* libraries[] = {"libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libGLX_mesa.so.0",
                             "libudev.so.1"};
  for (const char* library : libraries) dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  pinned = true;
}

inline void* sdlLookup(const char* name) { return SDL_GL_GetProcAddress(name); }

// One offscreen window with a 4.3 core debug context per test.
struct GlWindow {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  GlFunctions gl{};
  i32 width = 0, height = 0;

  bool open(i32 w, i32 h) {
    width = w;
    height = h;
    pinSystemLibraries();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("Sorvane Flight", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    context = SDL_GL_CreateContext(window);
    if (!context) return false;
    loadOpenGlFunctions(&gl, sdlLookup);
    return true;
  }
  ~GlWindow() {
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  // RGBA, bottom row first.
  std::vector<u8> read() {
    std::vector<u8> pixels((size_t)width * height * 4);
    GL_FN(&gl, glFinish)();
    GL_FN(&gl, glPixelStorei)(GL_PACK_ALIGNMENT, 1);
    GL_FN(&gl, glReadPixels)(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
};

inline const u8* pixelAt(const std::vector<u8>& pixels, i32 width, i32 x, i32 y) {
  return pixels.data() + ((size_t)y * width + x) * 4;
}

inline void expectPixel(const std::vector<u8>& pixels, i32 width, i32 x, i32 y, u32 rgb, i32 tolerance,
                        const char* what) {
  const u8* p = pixelAt(pixels, width, x, y);
  for (i32 c = 0; c < 3; c += 1) {
    i32 want = (i32)((rgb >> (8 * c)) & 255);
    EXPECT_NEAR(p[c], want, tolerance) << what << " at (" << x << ", " << y << ") channel " << c;
  }
}

// Whether a test's screenshots are written. The suite under the sanitizers
// draws the same frames as the optimised one, whose files are the ones a
// person looks at, so scripts/test sets SORVANE_NO_SCREENSHOTS for it and
// its shots are neither encoded nor written (no test reads one back).
inline bool screenshotsWanted() {
  static const bool wanted = getenv("SORVANE_NO_SCREENSHOTS") == nullptr;
  return wanted;
}

// A PNG (our own writer) into the build folder, whatever the setting above:
// read-back rows come bottom first, images are stored top row first.
inline void writePngFile(const std::vector<u8>& pixels, i32 width, i32 height, const char* name) {
  // The buffers stay for the next shot: fresh ones cost more in zeroing and
  // page faults than the copy. The file is compressed once into room for the
  // raw rows and more: a frame's pixels never take more, and measuring first
  // would compress the frame twice.
  static std::vector<u8> rows, file;
  rows.resize((size_t)width * height * 4);
  for (i32 y = 0; y < height; y += 1) {
    memcpy(rows.data() + (size_t)(height - 1 - y) * width * 4, pixelAt(pixels, width, 0, y), (size_t)width * 4);
  }
  String error;
  file.resize((size_t)(width * 3 + 1) * height * 9 / 8 + 4096);
  ByteWriter writer = makeByteWriter(file.data(), (i64)file.size());
  writePng(&error, rows.data(), width, (u32)height, 1, 4, 3, &writer);
  ASSERT_EQ(error.length, 0) << cString(error);
  ASSERT_FALSE(writer.overflow);
  std::string path = std::string(SORVANE_BINARY_DIR) + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(file.data(), 1, (size_t)writer.position, f);
  fclose(f);
}

// A screenshot for a person to look at, when screenshots are wanted.
inline void writeScreenshot(const std::vector<u8>& pixels, i32 width, i32 height, const char* name) {
  if (screenshotsWanted()) writePngFile(pixels, width, height, name);
}

inline i32 runFrame(RendererAndApplication* r, GlWindow* w, i32 contextValid = 1) {
  ByteWriter reason = makeByteWriter(nullptr, 0);
  return updateAndRender(nullptr, r, &w->gl, w->width, w->height, contextValid, &reason, 1);
}

// Frames until every program is built, then one drawn with them all (the
// shown frame forgotten, as a frame that shows the same is not drawn); false
// when the programs were not built or the frame was not drawn.
inline bool drawWithEveryProgram(RendererAndApplication* r, GlWindow* w) {
  bool built = false;
  for (i32 i = 0; i < 10 && !built; i += 1) {
    runFrame(r, w);
    built = true;
    for (const ShaderProgram& p : r->shaderPrograms) built = built && p.glProgram != 0;
  }
  if (!built) return false;
  r->shownFrame.valid = 0;
  return runFrame(r, w) == 1;
}

// Two same-sized shots compared pixel for pixel: how many differ, and where
// the first that does is (-1, -1 when none).
struct PixelDifference {
  i64 count, firstX, firstY;
};
inline PixelDifference comparePixels(const std::vector<u8>& a, const std::vector<u8>& b, i32 width, i32 height) {
  PixelDifference d = {0, -1, -1};
  for (i32 y = 0; y < height; y += 1) {
    for (i32 x = 0; x < width; x += 1) {
      if (memcmp(pixelAt(a, width, x, y), pixelAt(b, width, x, y), 4) != 0) {
        if (d.count == 0) d.firstX = x, d.firstY = y;
        d.count += 1;
      }
    }
  }
  return d;
}

// Two drawings of one scene by two paths must match pixel for pixel, and the
// scene must light more than the given share of the window (not a match of two
// empty frames). When they differ, both are saved as "<name>-<first>.png" and
// "<name>-<second>.png" for a look, in either suite.
inline void expectSameDrawing(const std::vector<u8> (&shots)[2], i32 width, i32 height, const std::string& name,
                              const char* first, const char* second, i64 litShareDivisor) {
  ASSERT_EQ(shots[0].size(), shots[1].size());
  PixelDifference differing = comparePixels(shots[0], shots[1], width, height);
  EXPECT_EQ(differing.count, 0) << "first at (" << differing.firstX << ", " << differing.firstY << ")";
  i64 lit = 0;
  for (size_t i = 0; i < shots[1].size(); i += 4) lit += shots[1][i] != 0x40;
  EXPECT_GT(lit, (i64)width * height / litShareDivisor);
  if (differing.count) {
    std::string shot = name + "-" + std::to_string(width) + "x" + std::to_string(height);
    writePngFile(shots[0], width, height, (shot + "-" + first + ".png").c_str());
    writePngFile(shots[1], width, height, (shot + "-" + second + ".png").c_str());
  }
}

// Counts the calls that make, delete and draw with GL objects, by standing
// in for them in a function table and passing each call on.
struct GlCallCounts {
  i32 genBuffers, deleteBuffers, genVertexArrays, deleteVertexArrays, draws, clears, flushes;
};
inline GlCallCounts glCallCounts;
inline GlFunctions glCountedOriginal;
inline void countGenBuffers(i32 n, u32* names) {
  glCallCounts.genBuffers += n;
  GL_FN(&glCountedOriginal, glGenBuffers)(n, names);
}
inline void countDeleteBuffers(i32 n, const u32* names) {
  glCallCounts.deleteBuffers += n;
  GL_FN(&glCountedOriginal, glDeleteBuffers)(n, names);
}
inline void countGenVertexArrays(i32 n, u32* names) {
  glCallCounts.genVertexArrays += n;
  GL_FN(&glCountedOriginal, glGenVertexArrays)(n, names);
}
inline void countDeleteVertexArrays(i32 n, const u32* names) {
  glCallCounts.deleteVertexArrays += n;
  GL_FN(&glCountedOriginal, glDeleteVertexArrays)(n, names);
}
inline void countDrawElements(u32 mode, i32 count, u32 type, const void* offset) {
  glCallCounts.draws += 1;
  GL_FN(&glCountedOriginal, glDrawElements)(mode, count, type, offset);
}
inline void countDrawArrays(u32 mode, i32 first, i32 count) {
  glCallCounts.draws += 1;
  GL_FN(&glCountedOriginal, glDrawArrays)(mode, first, count);
}
inline void countDrawArraysInstanced(u32 mode, i32 first, i32 count, i32 instances) {
  glCallCounts.draws += 1;
  GL_FN(&glCountedOriginal, glDrawArraysInstanced)(mode, first, count, instances);
}
inline void countClear(u32 mask) {
  glCallCounts.clears += 1;
  GL_FN(&glCountedOriginal, glClear)(mask);
}
inline void countFlush() {
  glCallCounts.flushes += 1;
  GL_FN(&glCountedOriginal, glFlush)();
}
inline void countGlCalls(GlFunctions* gl) {
  glCountedOriginal = *gl;
  glCallCounts = GlCallCounts{};
  gl->slots[GlSlot_glGenBuffers] = (void*)countGenBuffers;
  gl->slots[GlSlot_glDeleteBuffers] = (void*)countDeleteBuffers;
  gl->slots[GlSlot_glGenVertexArrays] = (void*)countGenVertexArrays;
  gl->slots[GlSlot_glDeleteVertexArrays] = (void*)countDeleteVertexArrays;
  gl->slots[GlSlot_glDrawElements] = (void*)countDrawElements;
  gl->slots[GlSlot_glDrawArrays] = (void*)countDrawArrays;
  gl->slots[GlSlot_glDrawArraysInstanced] = (void*)countDrawArraysInstanced;
  gl->slots[GlSlot_glClear] = (void*)countClear;
  gl->slots[GlSlot_glFlush] = (void*)countFlush;
}

inline std::string statusText(RendererAndApplication* r) {
  return std::string((const char*)r->rendererStatusText, (size_t)r->rendererInterface.statusWriter.position);
}
