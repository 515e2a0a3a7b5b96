/*
 * Declares an untyped function table together with the slot numbers, names, enumerants and
 * function types needed to fill and call it. One macro list expands into both the slot enum and
 * the name array, so a slot number picks the matching name. The table must be filled by
 * loadOpenGlFunctions first; GL_FN then casts a slot to its function type at the point of the
 * call. Slot and type are tied together by the shared function name alone.
 */
#pragma once
// The table of OpenGL entry points the renderer reaches OpenGL through, in a
// fixed slot order, with the few enumerants and function types it uses.
#include "Foundation/Types.h"

// Calls X once per name, so a user defines X, expands the list and undefines X again. The position
// is the slot number, starting at 0 with glDebugMessageCallback. Moving an entry renumbers the
// enum and the names together, so all code using either must be rebuilt.
#define SORVANE_GL_FUNCTIONS(X) \
  X(glDebugMessageCallback) \
  X(glActiveTexture) \
  X(glAttachShader) \
  X(glBindAttribLocation) \
  X(glBindBuffer) \
  X(glBindFramebuffer) \
  X(glBindRenderbuffer) \
  X(glBindTexture) \
  X(glBlendColor) \
  X(glBlendEquation) \
  X(glBlendEquationSeparate) \
  X(glBlendFunc) \
  X(glBlendFuncSeparate) \
  X(glBufferData) \
  X(glBufferSubData) \
  X(glCheckFramebufferStatus) \
  X(glClear) \
  X(glClearColor) \
  X(glClearDepthf) \
  X(glClearStencil) \
  X(glColorMask) \
  X(glCompileShader) \
  X(glCompressedTexImage2D) \
  X(glCompressedTexSubImage2D) \
  X(glCopyTexImage2D) \
  X(glCopyTexSubImage2D) \
  X(glCreateProgram) \
  X(glCreateShader) \
  X(glCullFace) \
  X(glDeleteBuffers) \
  X(glDeleteFramebuffers) \
  X(glDeleteProgram) \
  X(glDeleteRenderbuffers) \
  X(glDeleteShader) \
  X(glDeleteTextures) \
  X(glDepthFunc) \
  X(glDepthMask) \
  X(glDepthRangef) \
  X(glDetachShader) \
  X(glDisable) \
  X(glDisableVertexAttribArray) \
  X(glDrawArrays) \
  X(glDrawElements) \
  X(glEnable) \
  X(glEnableVertexAttribArray) \
  X(glFinish) \
  X(glFlush) \
  X(glFramebufferRenderbuffer) \
  X(glFramebufferTexture2D) \
  X(glFrontFace) \
  X(glGenBuffers) \
  X(glGenerateMipmap) \
  X(glGenFramebuffers) \
  X(glGenRenderbuffers) \
  X(glGenTextures) \
  X(glGetActiveAttrib) \
  X(glGetActiveUniform) \
  X(glGetAttachedShaders) \
  X(glGetAttribLocation) \
  X(glGetBooleanv) \
  X(glGetBufferParameteriv) \
  X(glGetError) \
  X(glGetFloatv) \
  X(glGetFramebufferAttachmentParameteriv) \
  X(glGetIntegerv) \
  X(glGetProgramiv) \
  X(glGetProgramInfoLog) \
  X(glGetRenderbufferParameteriv) \
  X(glGetShaderiv) \
  X(glGetShaderInfoLog) \
  X(glGetShaderPrecisionFormat) \
  X(glGetShaderSource) \
  X(glGetString) \
  X(glGetTexParameterfv) \
  X(glGetTexParameteriv) \
  X(glGetUniformfv) \
  X(glGetUniformiv) \
  X(glGetUniformLocation) \
  X(glGetVertexAttribfv) \
  X(glGetVertexAttribiv) \
  X(glGetVertexAttribPointerv) \
  X(glHint) \
  X(glIsBuffer) \
  X(glIsEnabled) \
  X(glIsFramebuffer) \
  X(glIsProgram) \
  X(glIsRenderbuffer) \
  X(glIsShader) \
  X(glIsTexture) \
  X(glLineWidth) \
  X(glLinkProgram) \
  X(glPixelStorei) \
  X(glPolygonOffset) \
  X(glReadPixels) \
  X(glReleaseShaderCompiler) \
  X(glRenderbufferStorage) \
  X(glSampleCoverage) \
  X(glScissor) \
  X(glShaderBinary) \
  X(glShaderSource) \
  X(glStencilFunc) \
  X(glStencilFuncSeparate) \
  X(glStencilMask) \
  X(glStencilMaskSeparate) \
  X(glStencilOp) \
  X(glStencilOpSeparate) \
  X(glTexImage2D) \
  X(glTexParameterf) \
  X(glTexParameterfv) \
  X(glTexParameteri) \
  X(glTexParameteriv) \
  X(glTexSubImage2D) \
  X(glUniform1f) \
  X(glUniform1fv) \
  X(glUniform1i) \
  X(glUniform1iv) \
  X(glUniform2f) \
  X(glUniform2fv) \
  X(glUniform2i) \
  X(glUniform2iv) \
  X(glUniform3f) \
  X(glUniform3fv) \
  X(glUniform3i) \
  X(glUniform3iv) \
  X(glUniform4f) \
  X(glUniform4fv) \
  X(glUniform4i) \
  X(glUniform4iv) \
  X(glUniformMatrix2fv) \
  X(glUniformMatrix3fv) \
  X(glUniformMatrix4fv) \
  X(glUseProgram) \
  X(glValidateProgram) \
  X(glVertexAttrib1f) \
  X(glVertexAttrib1fv) \
  X(glVertexAttrib2f) \
  X(glVertexAttrib2fv) \
  X(glVertexAttrib3f) \
  X(glVertexAttrib3fv) \
  X(glVertexAttrib4f) \
  X(glVertexAttrib4fv) \
  X(glVertexAttribPointer) \
  X(glViewport) \
  X(glReadBuffer) \
  X(glDrawRangeElements) \
  X(glTexImage3D) \
  X(glTexSubImage3D) \
  X(glCopyTexSubImage3D) \
  X(glCompressedTexImage3D) \
  X(glCompressedTexSubImage3D) \
  X(glGenQueries) \
  X(glDeleteQueries) \
  X(glIsQuery) \
  X(glBeginQuery) \
  X(glEndQuery) \
  X(glGetQueryiv) \
  X(glGetQueryObjectuiv) \
  X(glUnmapBuffer) \
  X(glGetBufferPointerv) \
  X(glDrawBuffers) \
  X(glUniformMatrix2x3fv) \
  X(glUniformMatrix3x2fv) \
  X(glUniformMatrix2x4fv) \
  X(glUniformMatrix4x2fv) \
  X(glUniformMatrix3x4fv) \
  X(glUniformMatrix4x3fv) \
  X(glBlitFramebuffer) \
  X(glRenderbufferStorageMultisample) \
  X(glFramebufferTextureLayer) \
  X(glMapBufferRange) \
  X(glFlushMappedBufferRange) \
  X(glBindVertexArray) \
  X(glDeleteVertexArrays) \
  X(glGenVertexArrays) \
  X(glIsVertexArray) \
  X(glGetIntegeri_v) \
  X(glBeginTransformFeedback) \
  X(glEndTransformFeedback) \
  X(glBindBufferRange) \
  X(glBindBufferBase) \
  X(glTransformFeedbackVaryings) \
  X(glGetTransformFeedbackVarying) \
  X(glVertexAttribIPointer) \
  X(glGetVertexAttribIiv) \
  X(glGetVertexAttribIuiv) \
  X(glVertexAttribI4i) \
  X(glVertexAttribI4ui) \
  X(glVertexAttribI4iv) \
  X(glVertexAttribI4uiv) \
  X(glGetUniformuiv) \
  X(glGetFragDataLocation) \
  X(glUniform1ui) \
  X(glUniform2ui) \
  X(glUniform3ui) \
  X(glUniform4ui) \
  X(glUniform1uiv) \
  X(glUniform2uiv) \
  X(glUniform3uiv) \
  X(glUniform4uiv) \
  X(glClearBufferiv) \
  X(glClearBufferuiv) \
  X(glClearBufferfv) \
  X(glClearBufferfi) \
  X(glGetStringi) \
  X(glCopyBufferSubData) \
  X(glGetUniformIndices) \
  X(glGetActiveUniformsiv) \
  X(glGetUniformBlockIndex) \
  X(glGetActiveUniformBlockiv) \
  X(glGetActiveUniformBlockName) \
  X(glUniformBlockBinding) \
  X(glDrawArraysInstanced) \
  X(glDrawElementsInstanced) \
  X(glFenceSync) \
  X(glIsSync) \
  X(glDeleteSync) \
  X(glClientWaitSync) \
  X(glWaitSync) \
  X(glGetInteger64v) \
  X(glGetSynciv) \
  X(glGetInteger64i_v) \
  X(glGetBufferParameteri64v) \
  X(glGenSamplers) \
  X(glDeleteSamplers) \
  X(glIsSampler) \
  X(glBindSampler) \
  X(glSamplerParameteri) \
  X(glSamplerParameteriv) \
  X(glSamplerParameterf) \
  X(glSamplerParameterfv) \
  X(glGetSamplerParameteriv) \
  X(glGetSamplerParameterfv) \
  X(glVertexAttribDivisor) \
  X(glBindTransformFeedback) \
  X(glDeleteTransformFeedbacks) \
  X(glGenTransformFeedbacks) \
  X(glIsTransformFeedback) \
  X(glPauseTransformFeedback) \
  X(glResumeTransformFeedback) \
  X(glGetProgramBinary) \
  X(glProgramBinary) \
  X(glProgramParameteri) \
  X(glInvalidateFramebuffer) \
  X(glInvalidateSubFramebuffer) \
  X(glTexStorage2D) \
  X(glTexStorage3D) \
  X(glGetInternalformativ) \
  X(glClipControl)

// Token pasting turns each name into a constant, such as GlSlot_glActiveTexture = 1. GlSlotCount
// follows the last name and therefore equals the number of slots.
enum GlSlot : u32 {
#define SORVANE_GL_SLOT(name) GlSlot_##name,
  SORVANE_GL_FUNCTIONS(SORVANE_GL_SLOT)
#undef SORVANE_GL_SLOT
  GlSlotCount
};
// Adding or removing a name stops the build here until the number is changed too.
static_assert(GlSlotCount == 248);

// The signatures differ, so entries are kept as void*. Code that uses an optional function tests
// its slot for null first, as installGlDebugCallback does.
struct GlFunctions {
  void* slots[GlSlotCount];
};

// Entry-point name of each slot.
extern const char* const glFunctionNames[GlSlotCount];

// The OpenGL 1.1 slots that the main loop refills from the system's OpenGL
// library after the name lookup.
enum { GlImportLibrarySlotCount = 44 };
// Holds slot numbers, not pointers, so an entry indexes both glFunctionNames and
// GlFunctions::slots.
extern const u32 glImportLibrarySlots[GlImportLibrarySlotCount];

// Fills every slot, in slot order, from lookup(name); checks nothing, so a
// name the driver does not offer leaves a null slot. Returns the table.
GlFunctions* loadOpenGlFunctions(GlFunctions* table, void* (*lookup)(const char* name));

// Enumerants used by the renderer (standard OpenGL values).
enum : u32 {
  GL_FALSE_VALUE = 0,
  GL_TRIANGLES = 0x0004,
  // As a pair of blend factors, a source alpha of 0.25 gives 0.25 of the new colour plus 0.75 of
  // the old, which suits colours that are not premultiplied.
  GL_SRC_ALPHA = 0x0302,
  GL_ONE_MINUS_SRC_ALPHA = 0x0303,
  GL_BACK = 0x0405,
  GL_CCW = 0x0901,
  GL_CULL_FACE = 0x0B44,
  GL_DEPTH_TEST = 0x0B71,
  GL_BLEND = 0x0BE2,
  // As a depth test this passes depths equal to or larger than the stored one, so larger values
  // lie in front.
  GL_GEQUAL = 0x0206,
  // Row alignment of uploads, 4 bytes unless changed. A one-byte-per-pixel image 5 wide is then
  // read at 8 bytes per row, so tightly packed rows need 1.
  GL_UNPACK_ALIGNMENT = 0x0CF5,
  GL_PACK_ALIGNMENT = 0x0D05,
  GL_TEXTURE_2D = 0x0DE1,
  GL_UNSIGNED_BYTE = 0x1401,
  GL_SHORT = 0x1402,
  GL_UNSIGNED_SHORT = 0x1403,
  GL_INT = 0x1404,
  GL_FLOAT = 0x1406,
  GL_RED = 0x1903,
  GL_RGB = 0x1907,
  GL_RGBA = 0x1908,
  GL_VENDOR = 0x1F00,
  GL_RENDERER = 0x1F01,
  GL_VERSION = 0x1F02,
  GL_NEAREST = 0x2600,
  GL_LINEAR = 0x2601,
  // Valid for minifying alone, and the texture needs its mipmap levels before it can be sampled.
  GL_LINEAR_MIPMAP_LINEAR = 0x2703,
  GL_TEXTURE_MAG_FILTER = 0x2800,
  GL_TEXTURE_MIN_FILTER = 0x2801,
  GL_TEXTURE_WRAP_S = 0x2802,
  GL_TEXTURE_WRAP_T = 0x2803,
  GL_CLAMP_TO_EDGE = 0x812F,
  // Clear masks are bits to be combined: depth and colour together give 0x4100.
  GL_DEPTH_BUFFER_BIT = 0x0100,
  GL_COLOR_BUFFER_BIT = 0x4000,
  GL_RGB8 = 0x8051,
  GL_RGBA8 = 0x8058,
  GL_R8 = 0x8229,
  GL_R32F = 0x822E,
  // Integer formats take their pixels as GL_RED_INTEGER, not GL_RED, and need GL_NEAREST
  // filtering, because integer texels are not interpolated.
  GL_R16I = 0x8233,
  GL_R16UI = 0x8234,
  GL_RED_INTEGER = 0x8D94,
  // Units are numbered consecutively, so unit 3 is GL_TEXTURE0 + 3 = 0x84C3.
  GL_TEXTURE0 = 0x84C0,
  GL_ARRAY_BUFFER = 0x8892,
  GL_ELEMENT_ARRAY_BUFFER = 0x8893,
  GL_STATIC_DRAW = 0x88E4,
  GL_STREAM_DRAW = 0x88E0,
  GL_UNIFORM_BUFFER = 0x8A11,
  GL_FRAGMENT_SHADER = 0x8B30,
  GL_VERTEX_SHADER = 0x8B31,
  // Queried through glGetShaderiv, with 0 meaning failure; GL_LINK_STATUS is its counterpart for
  // glGetProgramiv.
  GL_COMPILE_STATUS = 0x8B81,
  GL_LINK_STATUS = 0x8B82,
  GL_DEBUG_OUTPUT_SYNCHRONOUS = 0x8242,
  GL_DEBUG_OUTPUT = 0x92E0,
  GL_DEBUG_SOURCE_API = 0x8246,
  GL_DEBUG_SOURCE_WINDOW_SYSTEM = 0x8247,
  GL_DEBUG_SOURCE_SHADER_COMPILER = 0x8248,
  GL_DEBUG_SOURCE_THIRD_PARTY = 0x8249,
  GL_DEBUG_SOURCE_APPLICATION = 0x824A,
  GL_DEBUG_SOURCE_OTHER = 0x824B,
  GL_DEBUG_TYPE_ERROR = 0x824C,
  GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR = 0x824D,
  GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR = 0x824E,
  GL_DEBUG_TYPE_PORTABILITY = 0x824F,
  GL_DEBUG_TYPE_PERFORMANCE = 0x8250,
  GL_DEBUG_TYPE_OTHER = 0x8251,
  GL_DEBUG_TYPE_MARKER = 0x8268,
  GL_DEBUG_TYPE_PUSH_GROUP = 0x8269,
  GL_DEBUG_TYPE_POP_GROUP = 0x826A,
  // Severities are not ordered by value: high is 0x9146, low 0x9148 and notification 0x826B.
  // Compare them for equality, not by size.
  GL_DEBUG_SEVERITY_HIGH = 0x9146,
  GL_DEBUG_SEVERITY_MEDIUM = 0x9147,
  GL_DEBUG_SEVERITY_LOW = 0x9148,
  GL_DEBUG_SEVERITY_NOTIFICATION = 0x826B,
};

// The type handleGlDebugMessage must match. The driver hands back as user the pointer given at
// registration.
typedef void (*GlDebugProc)(u32 source, u32 type, u32 id, u32 severity, i32 length, const char* message,
                            const void* user);

// Function types of the slots the renderer calls.
typedef void (*GlFn_glDebugMessageCallback)(GlDebugProc callback, const void* user);
// GL_FN pastes GlFn_ before the function name, so each type must be spelled exactly like its slot.
// Calling a slot that has no type here does not compile.
typedef void (*GlFn_glActiveTexture)(u32 unit);
typedef void (*GlFn_glAttachShader)(u32 program, u32 shader);
typedef void (*GlFn_glBindBuffer)(u32 target, u32 buffer);
typedef void (*GlFn_glBindBufferBase)(u32 target, u32 index, u32 buffer);
typedef void (*GlFn_glBindTexture)(u32 target, u32 texture);
typedef void (*GlFn_glBindVertexArray)(u32 array);
typedef void (*GlFn_glBlendFunc)(u32 source, u32 destination);
// size counts bytes and is as wide as a pointer. Null data reserves the storage and leaves its
// contents undefined.
typedef void (*GlFn_glBufferData)(u32 target, intptr_t size, const void* data, u32 usage);
typedef void (*GlFn_glClear)(u32 mask);
typedef void (*GlFn_glClearColor)(f32 r, f32 g, f32 b, f32 a);
typedef void (*GlFn_glClearDepthf)(f32 depth);
typedef void (*GlFn_glCompileShader)(u32 shader);
typedef u32 (*GlFn_glCreateProgram)();
typedef u32 (*GlFn_glCreateShader)(u32 kind);
typedef void (*GlFn_glCullFace)(u32 mode);
typedef void (*GlFn_glDeleteBuffers)(i32 count, const u32* buffers);
typedef void (*GlFn_glDeleteProgram)(u32 program);
typedef void (*GlFn_glDeleteShader)(u32 shader);
typedef void (*GlFn_glDeleteTextures)(i32 count, const u32* textures);
typedef void (*GlFn_glDeleteVertexArrays)(i32 count, const u32* arrays);
typedef void (*GlFn_glDepthFunc)(u32 function);
typedef void (*GlFn_glDrawArrays)(u32 mode, i32 first, i32 count);
// With an element buffer bound, offset is a byte offset in the form of a pointer: triangle 10 of
// u16 indices starts at 10 * 3 * 2 = 60.
typedef void (*GlFn_glDrawElements)(u32 mode, i32 count, u32 type, const void* offset);
typedef void (*GlFn_glEnable)(u32 capability);
typedef void (*GlFn_glEnableVertexAttribArray)(u32 index);
typedef void (*GlFn_glFrontFace)(u32 mode);
typedef void (*GlFn_glGenBuffers)(i32 count, u32* buffers);
typedef void (*GlFn_glGenTextures)(i32 count, u32* textures);
typedef void (*GlFn_glGenVertexArrays)(i32 count, u32* arrays);
typedef void (*GlFn_glGenerateMipmap)(u32 target);
// capacity includes the terminating NUL, the returned length does not.
typedef void (*GlFn_glGetProgramInfoLog)(u32 program, i32 capacity, i32* length, char* log);
typedef void (*GlFn_glGetProgramiv)(u32 program, u32 name, i32* value);
typedef void (*GlFn_glGetShaderInfoLog)(u32 shader, i32 capacity, i32* length, char* log);
typedef void (*GlFn_glGetShaderiv)(u32 shader, u32 name, i32* value);
// An unknown block gives 0xFFFFFFFF, while glGetUniformLocation gives -1 for an unknown uniform; 0
// is a valid answer from both.
typedef u32 (*GlFn_glGetUniformBlockIndex)(u32 program, const char* name);
typedef i32 (*GlFn_glGetUniformLocation)(u32 program, const char* name);
typedef void (*GlFn_glLinkProgram)(u32 program);
typedef void (*GlFn_glReadPixels)(i32 x, i32 y, i32 width, i32 height, u32 format, u32 type, void* pixels);
// Null lengths mean that each text ends in a NUL.
typedef void (*GlFn_glShaderSource)(u32 shader, i32 count, const char* const* texts, const i32* lengths);
typedef void (*GlFn_glTexImage2D)(u32 target, i32 level, i32 internalFormat, i32 width, i32 height, i32 border,
                                  u32 format, u32 type, const void* pixels);
typedef void (*GlFn_glTexParameteri)(u32 target, u32 name, i32 value);
typedef void (*GlFn_glUniform1i)(i32 location, i32 value);
typedef void (*GlFn_glUniformBlockBinding)(u32 program, u32 blockIndex, u32 binding);
typedef void (*GlFn_glUseProgram)(u32 program);
// Integers reach the shader as integers, whereas glVertexAttribPointer turns them into floats, in
// which a packed 32-bit colour would lose its low bits.
typedef void (*GlFn_glVertexAttribIPointer)(u32 index, i32 size, u32 type, i32 stride, const void* offset);
typedef void (*GlFn_glVertexAttribPointer)(u32 index, i32 size, u32 type, u8 normalized, i32 stride,
                                           const void* offset);
// Divisor 0 advances an attribute per vertex and 1 once per instance, so one record can serve all
// the vertices of an instance.
typedef void (*GlFn_glVertexAttribDivisor)(u32 index, u32 divisor);
typedef void (*GlFn_glDrawArraysInstanced)(u32 mode, i32 first, i32 count, i32 instances);
typedef void (*GlFn_glViewport)(i32 x, i32 y, i32 width, i32 height);
typedef void (*GlFn_glPixelStorei)(u32 name, i32 value);
// The text belongs to the driver and must not be freed.
typedef const u8* (*GlFn_glGetString)(u32 name);
// Waits until the GPU has completed all commands; glFlush submits them and returns.
typedef void (*GlFn_glFinish)();
typedef void (*GlFn_glFlush)();

// A call through the table, for code without a renderer record at hand.
#define GL_FN(table, name) ((GlFn_##name)((table)->slots[GlSlot_##name]))
