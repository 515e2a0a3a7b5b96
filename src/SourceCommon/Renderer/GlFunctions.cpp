/*
 * Defines the slot names and fills the function table by looking each name up. The names expand
 * from the same macro as the GlSlot enum, so the index of a name is its slot number.
 */
#include "SourceCommon/Renderer/GlFunctions.h"

const char* const glFunctionNames[GlSlotCount] = {
#define SORVANE_GL_NAME(name) #name,
    SORVANE_GL_FUNCTIONS(SORVANE_GL_NAME)
#undef SORVANE_GL_NAME
};

// wglGetProcAddress on Windows does not return these functions, so they have to come from the
// library itself. Keep the list at its declared length: a missing entry would be zero, which is
// the slot of glDebugMessageCallback.
const u32 glImportLibrarySlots[GlImportLibrarySlotCount] = {
    GlSlot_glBindTexture,
    GlSlot_glBlendFunc,
    GlSlot_glClear,
    GlSlot_glClearColor,
    GlSlot_glClearStencil,
    GlSlot_glColorMask,
    GlSlot_glCopyTexImage2D,
    GlSlot_glCullFace,
    GlSlot_glDeleteTextures,
    GlSlot_glDepthFunc,
    GlSlot_glDepthMask,
    GlSlot_glDisable,
    GlSlot_glDrawArrays,
    GlSlot_glDrawElements,
    GlSlot_glEnable,
    GlSlot_glFinish,
    GlSlot_glFlush,
    GlSlot_glFrontFace,
    GlSlot_glGenTextures,
    GlSlot_glGetBooleanv,
    GlSlot_glGetError,
    GlSlot_glGetFloatv,
    GlSlot_glGetIntegerv,
    GlSlot_glGetString,
    GlSlot_glGetTexParameterfv,
    GlSlot_glGetTexParameteriv,
    GlSlot_glHint,
    GlSlot_glIsEnabled,
    GlSlot_glIsTexture,
    GlSlot_glLineWidth,
    GlSlot_glPixelStorei,
    GlSlot_glPolygonOffset,
    GlSlot_glReadPixels,
    GlSlot_glScissor,
    GlSlot_glStencilFunc,
    GlSlot_glStencilMask,
    GlSlot_glStencilOp,
    GlSlot_glTexImage2D,
    GlSlot_glTexParameterf,
    GlSlot_glTexParameterfv,
    GlSlot_glTexParameteri,
    GlSlot_glTexParameteriv,
    GlSlot_glTexSubImage2D,
    GlSlot_glViewport,
};

GlFunctions* loadOpenGlFunctions(GlFunctions* table, void* (*lookup)(const char* name)) {
  // A null result is stored too, overwriting whatever the slot held.
  for (u32 slot = 0; slot < GlSlotCount; slot += 1) table->slots[slot] = lookup(glFunctionNames[slot]);
  return table;
}
