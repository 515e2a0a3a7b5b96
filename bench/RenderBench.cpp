// CPU cost of one busy frame at 1920x1080: 65,536 coloured triangles, 32,768
// lines and 16,384 rectangles. buildFrame builds the batches without the GL
// driver; buildAndFlushFrame runs the same frame through the program's own
// frame (update, flushes, swap) on a real context, SDL's offscreen driver on
// Mesa llvmpipe unless SDL_VIDEODRIVER says otherwise, and waits for the driver
// with glFinish so its work is counted.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "BenchHome.h"
#include "PlatformAssetHooks.h"
#include "Platform/MainLoop.h"
#include "OsLayer/OsLayer.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/DrawPrimitives.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/Renderer/RendererStateBlock.h"

namespace {

// The program's threads write into the app folder until they stop.
void stopProgramThreads() {
  if (gStateBlock) stopThreads(gStateBlock, 1000);
}

// shift moves everything right by that many pixels: consecutive frames
// differ, as frames the renderer draws do (an unchanged one is not drawn).
void appendBusyFrame(RendererInterface* ri, i32 shift = 0) {
  DrawRect window{0, 1920, 0, 1080};
  // The triangles as 32,768 two-triangle fans: the two colored_2d batches
  // hold 65,536 vertices each.
  for (i32 i = 0; i < 32768; i += 1) {
    f32 x = (f32)(i % 1900 + shift), y = (f32)((i / 1900) * 30 % 1060);
    Colored2dBatch* batch = i < 16384 ? &ri->mapColored2d : &ri->uiColored2d;
    DrawPoint quad[4] = {{x, y}, {x, y + 18}, {x + 20, y + 18}, {x + 20, y}};
    drawConvexPolygon(quad, 4, 0.5f, 0xFF00FF00u, batch);
  }
  for (i32 i = 0; i < 32768; i += 1) {
    f32 x = (f32)(i % 1900 + shift), y = (f32)(i % 1070);
    Line2dBatch* batch = i < 16384 ? &ri->mapLine2d : &ri->uiLine2d;
    drawLine(DrawPoint{x, y}, DrawPoint{x + 15, y + 7}, 0.5f, window, 0xFFFFFFFFu, 2, batch);
  }
  for (i32 i = 0; i < 16384; i += 1) {
    f32 x = (f32)(i % 1880 + shift), y = (f32)(i % 1040);
    drawColoredRect(DrawRect{x, x + 40, y, y + 30}, 0.5f, window, 2, 6, 0xFF2040FFu, 0xFFFFFFFFu, &ri->uiColoredRect,
                    960, 540);
  }
}

bool frameComplete(const RendererInterface* ri) {
  return ri->mapColored2d.triangleCount + ri->uiColored2d.triangleCount == 65536 &&
         ri->mapLine2d.triangleCount + ri->uiLine2d.triangleCount == 65536 && ri->uiColoredRect.vertexCount == 65536;
}

void emptyBatches(RendererInterface* ri) {
  ri->mapColored2d.vertexCount = ri->mapColored2d.triangleCount = 0;
  ri->uiColored2d.vertexCount = ri->uiColored2d.triangleCount = 0;
  ri->mapLine2d.vertexCount = ri->mapLine2d.triangleCount = 0;
  ri->uiLine2d.vertexCount = ri->uiLine2d.triangleCount = 0;
  ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
}

void buildFrame(benchmark::State& state) {
  RendererInterface* ri = (RendererInterface*)calloc(1, sizeof(RendererInterface));
  ri->halfWindowWidth = 960;
  ri->halfWindowHeight = 540;
  // One frame untimed first: the program's batches have long been written by
  // the time it draws a frame like this, and a first write to each fresh page
  // of these megabytes cost 30 times the frame itself, which a repetition of
  // only a few frames took for its time.
  appendBusyFrame(ri);
  emptyBatches(ri);
  for (auto _ : state) {
    appendBusyFrame(ri);
    benchmark::DoNotOptimize(ri->uiColoredRect.vertexCount);
    benchmark::DoNotOptimize(ri->mapColored2d.vertexCount + ri->uiColored2d.vertexCount);
    state.PauseTiming();
    if (!frameComplete(ri)) state.SkipWithError("a batch refused primitives");
    emptyBatches(ri);
    state.ResumeTiming();
  }
  free(ri);
}
BENCHMARK(buildFrame)->Unit(benchmark::kMillisecond);

f64 threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (f64)t.tv_sec + (f64)t.tv_nsec * 1e-9;
}

// Set by the frame's update, read after the flush has emptied the batches.
bool lastFrameComplete;
f64 buildSeconds;
i32 frameNumber;
void updateBusyFrame(Platform*, RendererInterface* ri, void*) {
  ri->clearColor = 0x00202020u;
  frameNumber += 1;
  f64 start = threadCpuSeconds();
  appendBusyFrame(ri, frameNumber & 1);
  buildSeconds += threadCpuSeconds() - start;
  lastFrameComplete = frameComplete(ri);
}

// The program's start-up, window and renderer wiring, once per process; null
// with the reason in frameWindowProblem when there is no context or a program does not
// build.
const char* frameWindowProblem;
WindowsAndApplicationMemory* failFrameWindow(const char* problem) {
  frameWindowProblem = problem;
  return nullptr;
}

WindowsAndApplicationMemory* openFrameWindow() {
  static WindowsAndApplicationMemory* block;
  static bool tried;
  if (tried) return block;
  tried = true;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (makeBenchHome("renderbench", stopProgramThreads).empty()) return failFrameWindow("no temporary home");

  StartUpOptions options = rendererStartUpOptions();
  if (startUp(&options) != 1) return failFrameWindow("start-up failed");
  WindowsAndApplicationMemory* b = gStateBlock;
  if (!createMainWindow(b, 1920, 1080)) return failFrameWindow("no window");
  if (!wireFrameToRenderer(b)) return failFrameWindow("no room for the renderer");
  RendererAndApplication* r = &getRendererStateBlock(b)->rendererAndApplication;
  GlFunctions* gl = &getRendererStateBlock(b)->glFunctions;
  wireRendererToPlatform(r, &b->platform);
  // Frames until the file thread has served the shader sources and every
  // program has built.
  u32 built = 0;
  for (i32 i = 0; i < 1000 && built < ShaderProgramCount; i += 1) {
    mainLoop();
    built = 0;
    for (u32 p = 0; p < ShaderProgramCount; p += 1) {
      built += r->shaderPrograms[p].glProgram != 0 && r->shaderPrograms[p].status.length == 0;
    }
    if (built < ShaderProgramCount) osSleepMilliseconds(2);
  }
  if (!b->openGlReady) return failFrameWindow("no OpenGL context");
  if (built < ShaderProgramCount) return failFrameWindow("the shader programs did not build");
  i32 width = 0, height = 0;
  if (!osGetClientSize(&width, &height) || width != 1920 || height != 1080) {
    return failFrameWindow("the window is not 1920x1080");
  }
  // llvmpipe compiles its shader variants on their first draws.
  r->services.updateApplication = updateBusyFrame;
  for (i32 i = 0; i < 3; i += 1) {
    mainLoop();
    GL_FN(gl, glFinish)();
  }
  // The first rectangle covers (20, 15): a cleared pixel there means nothing
  // was drawn.
  u8 pixel[4] = {};
  GL_FN(gl, glReadPixels)(20, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  if (pixel[0] == 0x20 && pixel[1] == 0x20 && pixel[2] == 0x20) return failFrameWindow("nothing was drawn");
  block = b;
  return block;
}

// The CPU column is the window thread's time (build, flush calls, swap) or,
// with MeasureProcessCPUTime, every thread's, llvmpipe's rasterisers included.
// Iterations are timed by wall clock.
void buildAndFlushFrame(benchmark::State& state) {
  WindowsAndApplicationMemory* block = openFrameWindow();
  if (!block) {
    state.SkipWithError(frameWindowProblem);
    for (auto _ : state) {
    }
    return;
  }
  RendererInterface* ri = &getRendererStateBlock(block)->rendererAndApplication.rendererInterface;
  GlFn_glFinish finish = GL_FN(&getRendererStateBlock(block)->glFunctions, glFinish);
  buildSeconds = 0;
  for (auto _ : state) {
    mainLoop();
    finish();
    if (!lastFrameComplete) state.SkipWithError("a batch refused primitives");
    if (ri->uiColoredRect.vertexCount != 0 || ri->mapLine2d.triangleCount != 0) {
      state.SkipWithError("the frame was not flushed");
    }
  }
  // The batch building inside the frame, window-thread CPU.
  state.counters["build_ms"] = benchmark::Counter(buildSeconds * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(buildAndFlushFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(buildAndFlushFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A light frame, about what a screen of buttons and text draws, moved a
// pixel every frame: frames as fast as the driver takes them, with no wait
// for the driver, as the program would draw them without its pacing. The
// memory benchmark script watches this one's resident size from /proc.
const u8 lightTexture[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
u32 lightTextureHandle;
void updateLightFrame(Platform*, RendererInterface* ri, void*) {
  ri->clearColor = 0x00202020u;
  frameNumber += 1;
  if (!lightTextureHandle) lightTextureHandle = requestTextureUpload(lightTexture, 2, 2, 4, &ri->textureUploads);
  DrawRect window{0, 1920, 0, 1080};
  f32 shift = (f32)(frameNumber % 100);
  for (i32 i = 0; i < 200; i += 1) {
    f32 x = (f32)(i % 20 * 90) + shift, y = (f32)(i / 20 * 100);
    drawColoredRect(DrawRect{x, x + 80, y, y + 40}, 0.5f, window, 2, 6, 0xFF505050u, 0xFFC0C0C0u, &ri->uiColoredRect,
                    960, 540);
    drawLine(DrawPoint{x, y + 45}, DrawPoint{x + 80, y + 45}, 0.5f, window, 0xFFFFFFFFu, 2, &ri->uiLine2d);
    DrawPoint corners[4] = {{x, y + 50}, {x + 20, y + 50}, {x + 20, y + 70}, {x, y + 70}};
    DrawPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    drawTexturedQuad(1, lightTextureHandle, 4, 2, 2, corners, uv, window, 0.6f, 960, 540, &ri->uiTextured2d, 0);
  }
}

void unpacedLightFrames(benchmark::State& state) {
  WindowsAndApplicationMemory* block = openFrameWindow();
  if (!block) {
    state.SkipWithError(frameWindowProblem);
    for (auto _ : state) {
    }
    return;
  }
  RendererAndApplication* r = &getRendererStateBlock(block)->rendererAndApplication;
  r->services.updateApplication = updateLightFrame;
  for (auto _ : state) mainLoop();
  state.SetItemsProcessed(state.iterations());
  r->services.updateApplication = updateBusyFrame;
}
BENCHMARK(unpacedLightFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
