/*
 * Loads vertex and fragment sources through the renderer's file services, compiles and links each
 * pair into an OpenGL program and writes a status line for it. checkShaderProgram drives one
 * program: it polls both sources, builds once both are ready and then reports. Requests raise
 * requestedGeneration and a build copies it to builtGeneration, so a difference between the two
 * means a build is due. The program's status text doubles as the success flag, empty meaning that
 * nothing went wrong. initShaderPrograms has to run first, since the names and the prefix are read
 * everywhere else.
 */
#include <cstring>

#include "Foundation/Formatter.h"
#include "Foundation/TextParsing.h"
#include "SourceCommon/Renderer/Renderer.h"

static const char* const shaderSourceFileNames[ShaderProgramCount * 2] = {
    "colored_2d_vertex.glsl",           "colored_2d_fragment.glsl",
    "line_2d_vertex.glsl",              "line_2d_fragment.glsl",
    "sdf_vertex.glsl",                  "sdf_fragment.glsl",
    "colored_rect_vertex.glsl",         "colored_rect_fragment.glsl",
    "textured_2d_vertex.glsl",          "textured_2d_fragment.glsl",
    "colored_3d_vertex.glsl",           "colored_3d_fragment.glsl",
    "line_3d_vertex.glsl",              "line_3d_fragment.glsl",
    "textured_perspective_vertex.glsl", "textured_perspective_fragment.glsl",
    "colored_rect_instanced_vertex.glsl", "colored_rect_fragment.glsl",
    "line_2d_instanced_vertex.glsl",    "line_2d_fragment.glsl",
};

enum : u64 { ShaderSourceMaxBytes = 50000 };

void initShaderPrograms(RendererAndApplication* r) {
  for (u32 i = 0; i < ShaderProgramCount * 2; i += 1) r->shaderSourceNames[i] = shaderSourceFileNames[i];
  // A prefix that is already set is kept. The error texts below count on it being exactly one
  // line.
  if (r->shaderPrefix.length == 0) r->shaderPrefix = makeString("#version 330 core\n");
}

// Without a service to word it, status 5 reads "Code 5".
static String fileStatusText(RendererAndApplication* r, u32 status) {
  if (r->services.fileStatusText) return r->services.fileStatusText(status);
  String s;
  formatInt(&s, "Code @", status);
  return s;
}

// One source's state for this frame; returns true when its bytes are ready.
static bool checkShaderSource(RendererAndApplication* r, ShaderProgram* program, void** request,
                              const char* name) {
  RendererServices* services = &r->services;
  String path;
  formatCStr(&path, "Shaders/@", name);
  if (!*request) {
    // The prefix length goes along with the request because buildShaderProgram later writes the
    // prefix in front of the file's bytes. The prefix must therefore keep its length from the
    // request to the build.
    if (services->requestFile) {
      *request = services->requestFile(services->context, path, ShaderSourceMaxBytes, r->shaderPrefix.length);
      program->requestedGeneration += 1;
    }
    formatCStr(&program->status, "Queueing asset @ for loading", name);
    return false;
  }
  RendererFileView view = services->viewFileRequest(services->context, *request);
  if (view.status == 0) {
    formatCStr(&program->status, "Asset @ is in the queue for loading", name);
    return false;
  }
  if (view.status == 1) {
    formatCStr(&program->status, "Loading asset @", name);
    return false;
  }
  u32 found = 0;
  u64 stamp = 0;
  if (r->shaderStampsDue && services->findAssetStamp) stamp = services->findAssetStamp(services->context, path, &found);
  // This comes before the failure test, so a source that failed to load is also requested again
  // once its file's stamp differs. A file that is not found leaves the loaded bytes in use.
  if (found && stamp != view.lastWriteTime) {
    services->releaseFileRequest(services->context, *request);
    *request = services->requestFile(services->context, path, ShaderSourceMaxBytes, r->shaderPrefix.length);
    program->requestedGeneration += 1;
    formatCStr(&program->status, "Reloading asset @", name);
    return false;
  }
  if (view.status != 2) {
    formatCStrStr(&program->status, "Loading asset @ failed because: @", name, fileStatusText(r, view.status));
    return false;
  }
  return true;
}

// A true answer restarts the interval, so a second call right after it gives false; one answer has
// to serve all programs of a frame. The first call is always due, and without a clock every call
// is.
bool shaderStampLookDue(RendererAndApplication* r) {
  if (!r->services.programMicroseconds) return true;
  i64 now = r->services.programMicroseconds();
  if (r->shaderStampsLooked && now - r->lastShaderStampLook < ShaderStampLookMicroseconds) return false;
  r->shaderStampsLooked = 1;
  r->lastShaderStampLook = now;
  return true;
}

// Replaces the program with one made from the loaded sources. On any failure glProgram stays 0 and
// status holds the first error.
static void buildShaderProgram(RendererAndApplication* r, GlFunctions* gl, ShaderProgram* program, u32 index) {
  program->status = emptyString();
  // Recorded before the outcome is known, so that a broken source is not compiled again every
  // frame but only after a new request.
  program->builtGeneration = program->requestedGeneration;
  if (program->glProgram) GLR(r, gl, glDeleteProgram)(program->glProgram);
  program->glProgram = 0;

  u32 glProgram = GLR(r, gl, glCreateProgram)();
  if (!glProgram) {
    program->status = makeString("Couldn't create another shader program");
    return;
  }
  u32 shaders[2] = {0, 0};
  void* requests[2] = {program->vertexSourceRequest, program->fragmentSourceRequest};
  const u32 kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  // A failed vertex shader ends the loop, which keeps its error from being overwritten by the
  // fragment shader's.
  for (i32 s = 0; s < 2 && program->status.length == 0; s += 1) {
    u32 shader = GLR(r, gl, glCreateShader)(kinds[s]);
    if (!shader) {
      program->status = makeString("Couldn't create another shader");
      break;
    }
    shaders[s] = shader;
    RendererFileView view = r->services.viewFileRequest(r->services.context, requests[s]);
    memcpy(view.data, r->shaderPrefix.text, r->shaderPrefix.length);
    const char* text = (const char*)view.data;
    // With the 18-byte default prefix and a file of 1000 bytes this is 1018. The explicit length
    // spares the source a terminating zero.
    i32 length = (i32)(r->shaderPrefix.length + view.size);
    GLR(r, gl, glShaderSource)(shader, 1, &text, &length);
    GLR(r, gl, glCompileShader)(shader);
    i32 compiled = 0;
    GLR(r, gl, glGetShaderiv)(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != 1) {
      char log[StringCapacity + 1] = {};
      i32 logLength = 0;
      GLR(r, gl, glGetShaderInfoLog)(shader, StringCapacity, &logLength, log);
      String logText = stringFromBytes(log, logLength > 0 ? logLength : 0);
      formatCStrStr(&program->status, "Error compiling @: @\n(subtract 1 from all line numbers)",
                    r->shaderSourceNames[index * 2 + s], logText);
    } else {
      GLR(r, gl, glAttachShader)(glProgram, shader);
    }
  }
  if (program->status.length == 0) {
    GLR(r, gl, glLinkProgram)(glProgram);
    i32 linked = 0;
    GLR(r, gl, glGetProgramiv)(glProgram, GL_LINK_STATUS, &linked);
    if (linked != 1) {
      char log[StringCapacity + 1] = {};
      i32 logLength = 0;
      GLR(r, gl, glGetProgramInfoLog)(glProgram, StringCapacity, &logLength, log);
      String logText = stringFromBytes(log, logLength > 0 ? logLength : 0);
      formatCStrCStrCStr(&program->status, "Error linking @ and @: @\n(subtract 1 from all line numbers)",
                         r->shaderSourceNames[index * 2], r->shaderSourceNames[index * 2 + 1],
                         cString(logText));
    }
  }
  if (program->status.length == 0) {
    program->glProgram = glProgram;
    // glUniform1i acts on the program in use. The sampler units are stored in the program, so
    // setting them once per build is enough; a sampler the shaders do not use has location -1.
    GLR(r, gl, glUseProgram)(glProgram);
    const char* samplers[3] = {"texture0", "texture1", "texture2"};
    for (i32 unit = 0; unit < 3; unit += 1) {
      i32 location = GLR(r, gl, glGetUniformLocation)(glProgram, samplers[unit]);
      if (location >= 0) GLR(r, gl, glUniform1i)(location, unit);
    }
  } else {
    GLR(r, gl, glDeleteProgram)(glProgram);
  }
  // A shader still attached to a linked program is only marked here, and OpenGL frees it together
  // with the program.
  for (i32 s = 0; s < 2; s += 1) {
    if (shaders[s]) GLR(r, gl, glDeleteShader)(shaders[s]);
  }
}

static void writeShaderStatusLine(RendererAndApplication* r, u32 index) {
  ByteWriter* w = &r->rendererInterface.statusWriter;
  // Padding counts from the line's start: the first pair of names with its separators takes 51
  // bytes and gets 29 spaces. The overflow test ends the padding when the writer is full.
  i64 start = w->position;
  writeCString(r->shaderSourceNames[index * 2], w);
  writeCString(" & ", w);
  writeCString(r->shaderSourceNames[index * 2 + 1], w);
  writeCString(": ", w);
  while (w->position - start < 80 && !w->overflow) writeByte(' ', w);
  writeByte('\t', w);
  ShaderProgram* program = &r->shaderPrograms[index];
  if (program->status.length == 0) writeCString("Loaded Successfully", w);
  else writeStringRef(&program->status, w);
  writeByte('\n', w);
}

void checkShaderProgram(RendererAndApplication* r, GlFunctions* gl, u32 index, i32 contextValid) {
  ShaderProgram* program = &r->shaderPrograms[index];
  bool vertexReady =
      checkShaderSource(r, program, &program->vertexSourceRequest, r->shaderSourceNames[index * 2]);
  // Polled even when the vertex source is not ready, so both files load side by side. If both are
  // waiting, the fragment's message is the one shown.
  bool fragmentReady =
      checkShaderSource(r, program, &program->fragmentSourceRequest, r->shaderSourceNames[index * 2 + 1]);
  if (vertexReady && fragmentReady) {
    if (!contextValid) {
      const char* marker = "Invalid OpenGL Contex. Previously was: ";
      // The test keeps the marker from being prepended again each frame. The next build clears it
      // with the rest of the status.
      if (!startsWith(program->status, marker)) {
        String previous = program->status;
        String status;
        if (previous.length == 0) formatCStr(&status, "@Loaded Successfully", marker);
        else formatCStrStr(&status, "@@", marker, previous);
        program->status = status;
      }
    } else if (program->requestedGeneration != program->builtGeneration) {
      buildShaderProgram(r, gl, program, index);
    }
  }
  writeShaderStatusLine(r, index);
}

// The source requests are kept, and a builtGeneration of 0 makes checkShaderProgram rebuild from
// them without loading the files again.
void deleteShaderPrograms(RendererAndApplication* r, GlFunctions* gl) {
  for (u32 i = 0; i < ShaderProgramCount; i += 1) {
    ShaderProgram* program = &r->shaderPrograms[i];
    if (program->glProgram && gl->slots[GlSlot_glDeleteProgram]) GLR(r, gl, glDeleteProgram)(program->glProgram);
    program->glProgram = 0;
    program->builtGeneration = 0;
  }
}
