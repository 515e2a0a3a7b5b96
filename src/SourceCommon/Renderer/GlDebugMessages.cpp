/*
 * Collects OpenGL debug messages in a fixed table, merges repeats and reports them as text.
 * installGlDebugCallback registers the handler with the renderer as its user pointer; the driver
 * then calls the handler, which either raises the count of a matching record or fills the first
 * free one. Records are used from the front without gaps, so a count of zero marks the end of the
 * table for both the handler and the status listing.
 */
#include <cstring>

#include "Foundation/Formatter.h"
#include "SourceCommon/Renderer/Renderer.h"

// Returns string literals, as the two functions below do, so a record can keep the pointer without
// owning it.
const char* glDebugSourceName(u32 source) {
  switch (source) {
    case GL_DEBUG_SOURCE_API: return "API";
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM: return "Window System";
    case GL_DEBUG_SOURCE_SHADER_COMPILER: return "Shader Compiler";
    case GL_DEBUG_SOURCE_THIRD_PARTY: return "Third Party";
    case GL_DEBUG_SOURCE_APPLICATION: return "Application";
    case GL_DEBUG_SOURCE_OTHER: return "Other";
    default: return "Unrecognized";
  }
}

const char* glDebugTypeName(u32 type) {
  switch (type) {
    case GL_DEBUG_TYPE_ERROR: return "Error";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "Deprecated Behavior";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "Undefined Behavior";
    case GL_DEBUG_TYPE_PORTABILITY: return "Portability";
    case GL_DEBUG_TYPE_PERFORMANCE: return "Performance";
    case GL_DEBUG_TYPE_OTHER: return "Other";
    case GL_DEBUG_TYPE_MARKER: return "Marker";
    case GL_DEBUG_TYPE_PUSH_GROUP: return "Push Group";
    case GL_DEBUG_TYPE_POP_GROUP: return "Pop Group";
    default: return "Unrecognized";
  }
}

const char* glDebugSeverityName(u32 severity) {
  switch (severity) {
    case GL_DEBUG_SEVERITY_HIGH: return "High";
    case GL_DEBUG_SEVERITY_MEDIUM: return "Medium";
    case GL_DEBUG_SEVERITY_LOW: return "Low";
    case GL_DEBUG_SEVERITY_NOTIFICATION: return "Notification";
    default: return "Unrecognized";
  }
}

void handleGlDebugMessage(u32 source, u32 type, u32 id, u32 severity, i32 length, const char* message,
                          const void* user) {
  RendererAndApplication* r = (RendererAndApplication*)user;
  // Without a clock service the times are recorded as 0.
  i64 now = r->services.programMicroseconds ? r->services.programMicroseconds() : 0;
  u32 line = r->currentGlCallLine;
  // Drivers may pass a negative length for a NUL-terminated text.
  i64 messageLength = length >= 0 ? length : (message ? (i64)strlen(message) : 0);
  String text = stringFromBytes(message, messageLength);

  // One pass both looks for a repeat and finds the first free record. It may stop at that record,
  // since nothing is stored behind it.
  GlDebugMessageRecord* free = nullptr;
  for (i32 i = 0; i < GlDebugMessageRecordCount; i += 1) {
    GlDebugMessageRecord* record = &r->glDebugMessages[i];
    if (record->count == 0) {
      free = record;
      break;
    }
    if (record->line == line && record->source == source && record->type == type && record->id == id &&
        record->severity == severity && stringsEqual(record->message, text)) {
      record->count += 1;
      record->lastTimeReceived = now;
      return;
    }
  }
  // With a full table a new message is dropped, while repeats of stored ones are still counted
  // above.
  if (!free) return;
  free->lastTimeReceived = now;
  free->line = line;
  free->source = source;
  free->type = type;
  free->id = id;
  free->severity = severity;
  free->sourceName = glDebugSourceName(source);
  free->typeName = glDebugTypeName(type);
  free->severityName = glDebugSeverityName(severity);
  free->message = text;
  // A count above zero is what marks the record as used.
  free->count = 1;

  if (r->services.appendDebugOutput) {
    // Widening to i64 keeps u32 ids above 2^31 positive. This point is reached for new messages
    // alone, so repeats do not flood the debug output.
    i64 lineValue = line, sourceValue = source, typeValue = type, idValue = id, severityValue = severity;
    FormatBytes bytes{(const u8*)message, messageLength};
    void* arguments[] = {&lineValue, &sourceValue, &typeValue, &idValue, &severityValue, &bytes};
    const u32 kinds[] = {FormatArgInt, FormatArgInt, FormatArgInt, FormatArgInt, FormatArgInt, FormatArgBytes};
    String out;
    formatArgs(&out, "Line: @, Source: @, Type: @, Id: @, Severity: @, Message: @\n", arguments, kinds, 6);
    r->services.appendDebugOutput(r->services.context, out);
  }
}

// Does nothing once the callback is installed. If the driver lacks the function, the flag stays
// clear and a later call tries again.
void installGlDebugCallback(RendererAndApplication* r, GlFunctions* gl) {
  if (r->debugCallbackInstalled) return;
  ByteWriter* status = &r->rendererInterface.statusWriter;
  if (!gl->slots[GlSlot_glDebugMessageCallback]) {
    writeCString("No glDebugMessageCallback() function found at runtime\n", status);
    return;
  }
  GLR(r, gl, glEnable)(GL_DEBUG_OUTPUT);
  // Synchronous output makes the driver call the handler before the causing GL call returns, so
  // currentGlCallLine can still be matched to that call.
  GLR(r, gl, glEnable)(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  GLR(r, gl, glDebugMessageCallback)(handleGlDebugMessage, r);
  r->debugCallbackInstalled = 1;
}

void writeGlDebugMessageLines(RendererAndApplication* r) {
  ByteWriter* status = &r->rendererInterface.statusWriter;
  for (i32 i = 0; i < GlDebugMessageRecordCount; i += 1) {
    GlDebugMessageRecord* record = &r->glDebugMessages[i];
    if (record->count == 0) break;
    i64 lineValue = record->line, countValue = record->count, timeValue = record->lastTimeReceived;
    i64 idValue = record->id;
    // Integers are passed by address, but C strings as the pointer itself, which is why kinds must
    // match this order entry by entry.
    void* arguments[] = {&lineValue, &countValue, &timeValue, (void*)record->sourceName,
                         (void*)record->typeName, &idValue, (void*)record->severityName};
    const u32 kinds[] = {FormatArgInt, FormatArgInt, FormatArgInt, FormatArgCStr,
                         FormatArgCStr, FormatArgInt, FormatArgCStr};
    String head;
    formatArgs(&head, "Line: @, Count: @, Last Time Received: @, Source: @, Type: @, Id: @, Severity: @, Message: ",
               arguments, kinds, 7);
    writeStringRef(&head, status);
    writeStringRef(&record->message, status);
    writeByte('\n', status);
  }
}
