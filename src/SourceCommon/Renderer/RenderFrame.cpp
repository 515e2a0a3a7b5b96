#include <string.h>

#include "Foundation/Formatter.h"
#include "Platform/StateBlock.h"
#include "SourceCommon/Renderer/Renderer.h"
#include "SourceCommon/Renderer/SdfText.h"

static void beginRegion(RendererAndApplication* r, const char* name) {
  if (r->services.beginProfile) r->services.beginProfile(r->services.context, name);
}
static void endRegion(RendererAndApplication* r, const char* name) {
  if (r->services.endProfile) r->services.endProfile(r->services.context, name);
}

static void initRenderer(RendererAndApplication* r, GlFunctions* gl) {
  RendererInterface* ri = &r->rendererInterface;
  initShaderPrograms(r);
  initImageAssets(ri->imageAssets);
  writeSdfGlyphIndices(&ri->sdfText);
  if (r->services.requestFile) {
    String path;
    formatCStrCStr(&path, "@/@", "AppAurex\\Assets", "font_sdf_info.bin");
    r->fontMetricsRequest = r->services.requestFile(r->services.context, path, 900000, 0);
  }
  ri->statusWriter = makeByteWriter(r->rendererStatusText, RendererStatusWriterCapacity);
  if (r->services.appendDebugOutput) {
    String line;
    formatHex(&line, "Address of glDebugMessageCallback() = @", (u64)(uintptr_t)gl->slots[GlSlot_glDebugMessageCallback],
              16);
    r->services.appendDebugOutput(r->services.context, line);
  }
  r->rendererInitialized = 1;
}

static void drawFrame(RendererAndApplication* r, GlFunctions* gl, i32 width, i32 height) {
  RendererInterface* ri = &r->rendererInterface;
  beginRegion(r, "Render");
  beginRegion(r, "GL Setup stuff");
  GLR(r, gl, glViewport)(0, 0, width, height);
  GLR(r, gl, glEnable)(GL_BLEND);
  GLR(r, gl, glBlendFunc)(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  GLR(r, gl, glEnable)(GL_CULL_FACE);
  GLR(r, gl, glCullFace)(GL_BACK);
  GLR(r, gl, glFrontFace)(GL_CCW);
  GLR(r, gl, glEnable)(GL_DEPTH_TEST);
  GLR(r, gl, glDepthFunc)(GL_GEQUAL);
  GLR(r, gl, glClearDepthf)(0.0f);
  u32 c = ri->clearColor;
  GLR(r, gl, glClearColor)((f32)(c & 255) / 255.0f, (f32)((c >> 8) & 255) / 255.0f, (f32)((c >> 16) & 255) / 255.0f,
                           1.0f);
  endRegion(r, "GL Setup stuff");

  beginRegion(r, "GL Drawing commands");
  GLR(r, gl, glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The uniform buffer, like the batches' buffers, is kept and refilled.
  if (!r->uniformBuffer) GLR(r, gl, glGenBuffers)(1, &r->uniformBuffer);
  u32 uniformBuffer = r->uniformBuffer;
  GLR(r, gl, glBindBuffer)(GL_UNIFORM_BUFFER, uniformBuffer);
  GLR(r, gl, glBufferData)(GL_UNIFORM_BUFFER, sizeof(UniformBlockData), &ri->uniforms, GL_STREAM_DRAW);
  BatchStream* streams = r->batchStreams;
  flushColored3dBatch(&ri->colored3d, &streams[StreamColored3d], uniformBuffer, r, gl);
  flushLine3dBatch(&ri->line3d, &streams[StreamLine3d], uniformBuffer, r, gl);
  GLR(r, gl, glClear)(GL_DEPTH_BUFFER_BIT);
  flushTextured2dBatch(&ri->mapTextured2d, &streams[StreamMapTextured2d], uniformBuffer, r, gl);
  flushColored2dBatch(&ri->mapColored2d, &streams[StreamMapColored2d], uniformBuffer, r, gl);
  flushMapLines(&ri->mapLine2d, &ri->mapOutlinedLines, &streams[StreamMapLine2d], &streams[StreamMapOutlinedLines],
                uniformBuffer, r, gl);
  flushColoredRectInstances(&ri->mapRectInstances, &streams[StreamMapRectInstances], r, gl);
  flushColoredRectBatch(&ri->mapColoredRect, &streams[StreamMapColoredRect], uniformBuffer, r, gl);
  flushTextured2dBatch(&ri->markerTextured2d, &streams[StreamMarkerTextured2d], uniformBuffer, r, gl);
  flushTexturedPerspectiveBatch(&ri->texturedPerspective, &streams[StreamTexturedPerspective], uniformBuffer,
                                ri->texturedPerspective.quadCount, r, gl);
  flushColoredRectBatch(&ri->uiColoredRect, &streams[StreamUiColoredRect], uniformBuffer, r, gl);
  flushColored2dBatch(&ri->uiColored2d, &streams[StreamUiColored2d], uniformBuffer, r, gl);
  flushLine2dBatch(&ri->uiLine2d, &streams[StreamUiLine2d], uniformBuffer, r, gl);
  flushTextured2dBatch(&ri->uiTextured2d, &streams[StreamUiTextured2d], uniformBuffer, r, gl);
  flushSdfBatch(&ri->sdfText, &streams[StreamSdfText], uniformBuffer, r, gl);
  // Hands the frame to the driver. A swap does that on a window, but not on a
  // surface without a display (SDL's offscreen driver), where Mesa would keep
  // queueing every frame's commands and buffers, growing without end.
  GLR(r, gl, glFlush)();
  endRegion(r, "GL Drawing commands");
  endRegion(r, "Render");
}

// ---- Frames that would show the same again -----------------------------------
// A 64-bit fingerprint over everything a frame draws, eight bytes a step in
// four lanes. Not proof against chosen input: a collision would only leave
// one frame undrawn until the next change.
struct FrameFingerprint {
  u64 lanes[4];
};
static void mixWord(u64* lane, u64 word) {
  *lane = (*lane ^ word) * 0x9E3779B97F4A7C15ull;
  *lane ^= *lane >> 29;
}
static void mixBytes(FrameFingerprint* f, const void* data, i64 size) {
  const u8* p = (const u8*)data;
  mixWord(&f->lanes[0], (u64)size);
  for (; size >= 32; size -= 32, p += 32) {
    u64 words[4];
    memcpy(words, p, 32);
    for (i32 i = 0; i < 4; i += 1) mixWord(&f->lanes[i], words[i]);
  }
  for (i32 lane = 1; size > 0; lane = (lane + 1) % 4) {
    u64 word = 0;
    i64 n = size < 8 ? size : 8;
    memcpy(&word, p, (size_t)n);
    mixWord(&f->lanes[lane], word);
    p += n;
    size -= n;
  }
}
static void mixValue(FrameFingerprint* f, u64 value) { mixWord(&f->lanes[0], value); }

// Indexed batches whose triples fill the index array from its start, or
// (fromEnd) from its end downwards.
template <typename Batch>
static void mixIndexedBatch(FrameFingerprint* f, const Batch* batch, i32 triangleCapacity, bool fromEnd) {
  mixValue(f, (u64)(u32)batch->vertexCount << 32 | (u32)batch->triangleCount);
  if (batch->vertexCount < 1 || batch->triangleCount < 1) return;
  mixBytes(f, batch->vertices, (i64)batch->vertexCount * (i64)sizeof batch->vertices[0]);
  const u16* first = batch->indices + (fromEnd ? (triangleCapacity - batch->triangleCount) * 3 : 0);
  mixBytes(f, first, (i64)batch->triangleCount * 6);
}
static void mixTexturedBatch(FrameFingerprint* f, const Textured2dBatch* batch) {
  i32 count = batch->triangleCount;
  mixValue(f, (u64)(u32)count);
  if (count < 1) return;
  i32 firstSlot = Textured2dTriangleCapacity - count;
  mixBytes(f, batch->keys + firstSlot, (i64)count * 2);
  mixBytes(f, batch->vertices + 3 * firstSlot, (i64)count * 3 * (i64)sizeof(Textured2dVertex));
}

static u64 frameFingerprint(const RendererAndApplication* r, i32 width, i32 height) {
  const RendererInterface* ri = &r->rendererInterface;
  FrameFingerprint f = {{1, 2, 3, 4}};
  mixValue(&f, (u64)(u32)width << 32 | (u32)height);
  mixValue(&f, ri->clearColor);
  mixBytes(&f, &ri->uniforms, sizeof ri->uniforms);
  for (const ShaderProgram& program : r->shaderPrograms) {
    mixValue(&f, (u64)program.glProgram << 32 | (u32)program.builtGeneration);
    mixValue(&f, (u64)program.status.length);
  }
  mixIndexedBatch(&f, &ri->colored3d, Colored3dTriangleCapacity, false);
  mixIndexedBatch(&f, &ri->line3d, Line3dTriangleCapacity, false);
  mixTexturedBatch(&f, &ri->mapTextured2d);
  mixIndexedBatch(&f, &ri->mapColored2d, Colored2dTriangleCapacity, false);
  mixIndexedBatch(&f, &ri->mapLine2d, Line2dTriangleCapacity, true);
  i32 outlined = ri->mapOutlinedLines.count < OutlinedLineInstanceCapacity ? ri->mapOutlinedLines.count
                                                                           : OutlinedLineInstanceCapacity;
  mixValue(&f, (u64)(u32)ri->mapOutlinedLines.count << 32 | (u32)ri->mapOutlinedLines.lineTriangleMark);
  if (outlined > 0) {
    mixBytes(&f, ri->mapOutlinedLines.lines + (OutlinedLineInstanceCapacity - outlined),
             (i64)outlined * (i64)sizeof(OutlinedLineInstance));
  }
  i32 rects = ri->mapRectInstances.count < ColoredRectInstanceCapacity ? ri->mapRectInstances.count
                                                                        : ColoredRectInstanceCapacity;
  mixValue(&f, (u64)(u32)ri->mapRectInstances.count);
  if (rects > 0) {
    mixBytes(&f, ri->mapRectInstances.rects + (ColoredRectInstanceCapacity - rects),
             (i64)rects * (i64)sizeof(ColoredRectInstance));
  }
  mixIndexedBatch(&f, &ri->mapColoredRect, ColoredRectTriangleCapacity, true);
  mixTexturedBatch(&f, &ri->markerTextured2d);
  i32 quads = ri->texturedPerspective.quadCount;
  if (quads > PerspectiveQuadCapacity) quads = PerspectiveQuadCapacity;
  mixValue(&f, (u64)(u32)ri->texturedPerspective.quadCount);
  if (quads > 0) mixBytes(&f, ri->texturedPerspective.quads, (i64)quads * (i64)sizeof(PerspectiveQuad));
  mixIndexedBatch(&f, &ri->uiColoredRect, ColoredRectTriangleCapacity, true);
  mixIndexedBatch(&f, &ri->uiColored2d, Colored2dTriangleCapacity, false);
  mixIndexedBatch(&f, &ri->uiLine2d, Line2dTriangleCapacity, true);
  mixTexturedBatch(&f, &ri->uiTextured2d);
  mixValue(&f, (u64)(u32)ri->sdfText.glyphCount);
  if (ri->sdfText.glyphCount > 0) {
    mixBytes(&f, ri->sdfText.vertices, (i64)ri->sdfText.glyphCount * 4 * (i64)sizeof(SdfVertex));
  }
  u64 h = f.lanes[0];
  for (i32 i = 1; i < 4; i += 1) mixWord(&h, f.lanes[i]);
  return h;
}

// What a flush leaves behind, without drawing.
static void emptyBatches(RendererInterface* ri) {
  ri->colored3d.vertexCount = ri->colored3d.triangleCount = 0;
  ri->line3d.vertexCount = ri->line3d.triangleCount = 0;
  ri->mapTextured2d.triangleCount = 0;
  ri->mapColored2d.vertexCount = ri->mapColored2d.triangleCount = 0;
  ri->mapLine2d.vertexCount = ri->mapLine2d.triangleCount = 0;
  ri->mapOutlinedLines.count = ri->mapOutlinedLines.lineTriangleMark = 0;
  ri->mapRectInstances.count = 0;
  ri->mapColoredRect.vertexCount = ri->mapColoredRect.triangleCount = 0;
  ri->markerTextured2d.triangleCount = 0;
  ri->texturedPerspective.quadCount = 0;
  ri->uiColoredRect.vertexCount = ri->uiColoredRect.triangleCount = 0;
  ri->uiColored2d.vertexCount = ri->uiColored2d.triangleCount = 0;
  ri->uiLine2d.vertexCount = ri->uiLine2d.triangleCount = 0;
  ri->uiTextured2d.triangleCount = 0;
  ri->sdfText.glyphCount = 0;
}

static bool fileSettled(RendererAndApplication* r, void* request, u32* status) {
  if (!request || !r->services.viewFileRequest) return false;
  *status = r->services.viewFileRequest(r->services.context, request).status;
  return *status >= 2;
}

bool startUpWorkDone(RendererAndApplication* r) {
  if (!r->rendererInitialized) return false;
  for (u32 i = 0; i < ShaderProgramCount; i += 1) {
    const ShaderProgram* program = &r->shaderPrograms[i];
    u32 vertex = 0, fragment = 0;
    if (!fileSettled(r, program->vertexSourceRequest, &vertex)) return false;
    if (!fileSettled(r, program->fragmentSourceRequest, &fragment)) return false;
    if (vertex == 2 && fragment == 2 && program->builtGeneration != program->requestedGeneration) return false;
  }
  u32 metrics = 0;
  if (r->services.requestFile && !fileSettled(r, r->fontMetricsRequest, &metrics)) return false;
  return r->texturesFollowedAllImages && r->sampledAssetsWithoutTexture == 0;
}

i32 updateAndRender(Platform* platform, RendererAndApplication* r, GlFunctions* gl, i32 windowWidth,
                    i32 windowHeight, i32 contextValid, ByteWriter* contextProblem, i32 debugContext) {
  RendererInterface* ri = &r->rendererInterface;
  if (!r->rendererInitialized) initRenderer(r, gl);

  ri->windowWidth = windowWidth;
  ri->windowHeight = windowHeight;
  ri->halfWindowWidth = (f32)windowWidth * 0.5f;
  ri->halfWindowHeight = (f32)windowHeight * 0.5f;
  ri->uniforms.halfWindowWidth = ri->halfWindowWidth;
  ri->uniforms.halfWindowHeight = ri->halfWindowHeight;
  ri->windowRect = DrawRect{0, (f32)windowWidth, 0, (f32)windowHeight};
  ri->safeRect = DrawRect{(f32)r->screenInsets[0], (f32)(windowWidth - r->screenInsets[1]), (f32)r->screenInsets[2],
                          (f32)(windowHeight - r->screenInsets[3])};

  if (r->fontMetricsRequest && r->services.viewFileRequest) {
    RendererFileView view = r->services.viewFileRequest(r->services.context, r->fontMetricsRequest);
    if (view.status == 2 && sdfFontInfoUsable(view.data, view.size)) ri->fontMetrics = view.data;
  }

  takeArrivedImageAssets(r);
  beginRegion(r, "Update");
  if (r->services.updateApplication) r->services.updateApplication(platform, ri, r->services.application);
  endRegion(r, "Update");

  ri->statusWriter = makeByteWriter(r->rendererStatusText, RendererStatusWriterCapacity);
  ByteWriter* status = &ri->statusWriter;
  u32 texturesChanged = 0;
  if (!contextValid) {
    if (contextProblem && contextProblem->buffer) writeBytes(contextProblem->buffer, contextProblem->position, status);
    writeByte('\n', status);
    r->debugCallbackInstalled = 0;
    deleteShaderPrograms(r, gl);
    forgetAllTextures(r, gl);
    forgetBatchStreams(r, gl);
    r->shownFrame.valid = 0;
  } else {
    if (debugContext) writeCString("Debug gl context created\n", status);
    installGlDebugCallback(r, gl);
    texturesChanged += serveTextureUploads(r, gl);
    texturesChanged += createImageAssetTextures(r, gl);
  }
  writeGlDebugMessageLines(r);

  beginRegion(r, "Check Shaders");
  r->shaderStampsDue = shaderStampLookDue(r) ? 1 : 0;
  for (u32 i = 0; i < ShaderProgramCount; i += 1) checkShaderProgram(r, gl, i, contextValid);
  endRegion(r, "Check Shaders");

  beginRegion(r, "Check Image Assets");
  checkImageAssets(r);
  endRegion(r, "Check Image Assets");

  ri->imageMemorySize = 28000000;
  ri->imageMemoryUsedBytes = 8 * r->imageMemoryUsed;

  if (!contextValid) return 0;
  if (!gl->slots[GlSlot_glClipControl]) writeCString("Clip Control extension not supported\n", status);

  // A hidden window draws nothing; what it shows when it comes back is drawn
  // afresh. A frame that would show what is shown already is not drawn again.
  if (platform && platform->windowHidden) {
    r->shownFrame.valid = 0;
    emptyBatches(ri);
    return 0;
  }
  u64 fingerprint = frameFingerprint(r, windowWidth, windowHeight);
  bool contentLost = platform && platform->windowContentLost;
  if (r->shownFrame.valid && r->shownFrame.fingerprint == fingerprint && texturesChanged == 0 && !contentLost) {
    emptyBatches(ri);
    return 0;
  }
  drawFrame(r, gl, windowWidth, windowHeight);
  r->shownFrame = ShownFrame{fingerprint, 1};
  return 1;
}
