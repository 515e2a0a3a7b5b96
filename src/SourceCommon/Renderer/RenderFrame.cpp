#include "Foundation/Formatter.h"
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
  if (!gl->slots[GlSlot_glClipControl]) writeCString("Clip Control extension not supported\n", &ri->statusWriter);
  GLR(r, gl, glClearDepthf)(0.0f);
  u32 c = ri->clearColor;
  GLR(r, gl, glClearColor)((f32)(c & 255) / 255.0f, (f32)((c >> 8) & 255) / 255.0f, (f32)((c >> 16) & 255) / 255.0f,
                           1.0f);
  endRegion(r, "GL Setup stuff");

  beginRegion(r, "GL Drawing commands");
  GLR(r, gl, glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  u32 uniformBuffer = 0;
  GLR(r, gl, glGenBuffers)(1, &uniformBuffer);
  GLR(r, gl, glBindBuffer)(GL_UNIFORM_BUFFER, uniformBuffer);
  GLR(r, gl, glBufferData)(GL_UNIFORM_BUFFER, sizeof(UniformBlockData), &ri->uniforms, GL_STATIC_DRAW);
  flushColored3dBatch(&ri->colored3d, uniformBuffer, r, gl);
  flushLine3dBatch(&ri->line3d, uniformBuffer, r, gl);
  GLR(r, gl, glClear)(GL_DEPTH_BUFFER_BIT);
  flushTextured2dBatch(&ri->mapTextured2d, uniformBuffer, r, gl);
  flushColored2dBatch(&ri->mapColored2d, uniformBuffer, r, gl);
  flushLine2dBatch(&ri->mapLine2d, uniformBuffer, r, gl);
  flushColoredRectBatch(&ri->mapColoredRect, uniformBuffer, r, gl);
  flushTextured2dBatch(&ri->markerTextured2d, uniformBuffer, r, gl);
  flushTexturedPerspectiveBatch(&ri->texturedPerspective, uniformBuffer, ri->texturedPerspective.quadCount, r, gl);
  flushColoredRectBatch(&ri->uiColoredRect, uniformBuffer, r, gl);
  flushColored2dBatch(&ri->uiColored2d, uniformBuffer, r, gl);
  flushLine2dBatch(&ri->uiLine2d, uniformBuffer, r, gl);
  flushTextured2dBatch(&ri->uiTextured2d, uniformBuffer, r, gl);
  flushSdfBatch(&ri->sdfText, uniformBuffer, r, gl);
  GLR(r, gl, glDeleteBuffers)(1, &uniformBuffer);
  endRegion(r, "GL Drawing commands");
  endRegion(r, "Render");
}

void updateAndRender(Platform* platform, RendererAndApplication* r, GlFunctions* gl, i32 windowWidth,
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

  beginRegion(r, "Update");
  if (r->services.updateApplication) r->services.updateApplication(platform, ri, r->services.application);
  endRegion(r, "Update");

  ri->statusWriter = makeByteWriter(r->rendererStatusText, RendererStatusWriterCapacity);
  ByteWriter* status = &ri->statusWriter;
  if (!contextValid) {
    if (contextProblem && contextProblem->buffer) writeBytes(contextProblem->buffer, contextProblem->position, status);
    writeByte('\n', status);
    r->debugCallbackInstalled = 0;
    deleteShaderPrograms(r, gl);
    forgetAllTextures(r, gl);
  } else {
    if (debugContext) writeCString("Debug gl context created\n", status);
    installGlDebugCallback(r, gl);
    serveTextureUploads(r, gl);
    createImageAssetTextures(r, gl);
  }
  writeGlDebugMessageLines(r);

  beginRegion(r, "Check Shaders");
  for (u32 i = 0; i < ShaderProgramCount; i += 1) checkShaderProgram(r, gl, i, contextValid);
  endRegion(r, "Check Shaders");

  beginRegion(r, "Check Image Assets");
  checkImageAssets(r);
  endRegion(r, "Check Image Assets");

  ri->imageMemorySize = 28000000;
  ri->imageMemoryUsedBytes = 8 * r->imageMemoryUsed;

  if (!contextValid) return;
  drawFrame(r, gl, windowWidth, windowHeight);
}
