/*
 * Turns the primitives gathered in batches into OpenGL draw calls. Each flush checks that its
 * shader program is usable, binds the batch's stream (a vertex array with its buffers, made on
 * first use), uploads the used part of the batch and draws it. It ends by emptying the batch
 * whether or not anything was drawn, so a missing program or stream loses those primitives instead
 * of piling them up. Streams outlive the frame until forgetBatchStreams drops them, after which
 * the next flush builds them again.
 */
#include "SourceCommon/Renderer/Renderer.h"

// One shader input as it lies in a vertex or instance record. The tables of these below repeat the
// batch structs' layout by hand, so a field moved or resized in a struct needs the same change in
// its table.
struct VertexAttribute {
  u32 location;
  i32 components;
  // True keeps the values integers all the way into the shader, whose input must then be an
  // integer type; false passes floats without normalizing.
  bool integer;
  // In bytes from the start of the record.
  u32 offset;
};

// The block's binding point belongs to the program and the buffer's to the context, so both are
// set to 0 for the shader to read this buffer.
static void bindUniformBlock(RendererAndApplication* r, GlFunctions* gl, u32 program, u32 uniformBuffer) {
  u32 blockIndex = GLR(r, gl, glGetUniformBlockIndex)(program, "Uniforms");
  GLR(r, gl, glUniformBlockBinding)(program, blockIndex, 0);
  GLR(r, gl, glBindBufferBase)(GL_UNIFORM_BUFFER, 0, uniformBuffer);
}

// An attribute pointer refers to the buffer bound to GL_ARRAY_BUFFER at the time of the call and
// is recorded in the bound vertex array, so both must be bound before this runs.
static void declareAttributes(RendererAndApplication* r, GlFunctions* gl, const VertexAttribute* attributes,
                              i32 count, i32 stride) {
  for (i32 i = 0; i < count; i += 1) {
    const VertexAttribute& a = attributes[i];
    const void* offset = (const void*)(uintptr_t)a.offset;
    if (a.integer) GLR(r, gl, glVertexAttribIPointer)(a.location, a.components, GL_INT, stride, offset);
    else GLR(r, gl, glVertexAttribPointer)(a.location, a.components, GL_FLOAT, 0, stride, offset);
    GLR(r, gl, glEnableVertexAttribArray)(a.location);
  }
}

// StreamMade is kept apart from StreamBound so that a caller can do once what the stream then
// keeps, such as instance divisors or a fixed index buffer.
enum StreamBinding { StreamMissing, StreamBound, StreamMade };

// Binds the batch's stream; on its first use makes the vertex array, the
// buffers and the attribute layout, which the vertex array keeps from then
// on. StreamMissing when the driver gave no names (tried again next frame).
static StreamBinding bindStream(RendererAndApplication* r, GlFunctions* gl, BatchStream* stream,
                                const VertexAttribute* attributes, i32 attributeCount, i32 stride, bool indexed) {
  if (stream->vertexArray) {
    GLR(r, gl, glBindVertexArray)(stream->vertexArray);
    // The vertex array remembers its index buffer but not the GL_ARRAY_BUFFER binding, which the
    // caller's upload needs.
    GLR(r, gl, glBindBuffer)(GL_ARRAY_BUFFER, stream->vertexBuffer);
    return StreamBound;
  }
  u32 vertexArray = 0;
  u32 buffers[2] = {0, 0};
  GLR(r, gl, glGenVertexArrays)(1, &vertexArray);
  GLR(r, gl, glGenBuffers)(indexed ? 2 : 1, buffers);
  // A partial set is given back and the stream left untouched, so its vertexArray stays 0 and the
  // next call starts afresh. glDeleteBuffers ignores zero names.
  if (!vertexArray || !buffers[0] || (indexed && !buffers[1])) {
    if (vertexArray) GLR(r, gl, glDeleteVertexArrays)(1, &vertexArray);
    GLR(r, gl, glDeleteBuffers)(2, buffers);
    return StreamMissing;
  }
  GLR(r, gl, glBindVertexArray)(vertexArray);
  GLR(r, gl, glBindBuffer)(GL_ARRAY_BUFFER, buffers[0]);
  declareAttributes(r, gl, attributes, attributeCount, stride);
  // Has to come while the vertex array is bound, because the binding is stored in it; later index
  // uploads then reach this buffer.
  if (indexed) GLR(r, gl, glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  *stream = BatchStream{vertexArray, buffers[0], buffers[1]};
  return StreamMade;
}

// The shared body of the indexed flushes: the used vertices and index
// triples streamed into the batch's buffers, one draw call.
static void drawIndexed(RendererAndApplication* r, GlFunctions* gl, BatchStream* stream, u32 programIndex,
                        bool usesUniforms, u32 uniformBuffer, const void* vertices, i32 vertexCount, i32 vertexSize,
                        const u16* firstTriple, i32 triangleCount, const VertexAttribute* attributes,
                        i32 attributeCount) {
  u32 program = r->shaderPrograms[programIndex].glProgram;
  GLR(r, gl, glUseProgram)(program);
  if (usesUniforms) bindUniformBlock(r, gl, program, uniformBuffer);
  // Without a stream the uploads below would go to whatever buffers happen to be bound.
  if (bindStream(r, gl, stream, attributes, attributeCount, vertexSize, true) == StreamMissing) return;
  GLR(r, gl, glBufferData)(GL_ARRAY_BUFFER, (intptr_t)vertexCount * vertexSize, vertices, GL_STREAM_DRAW);
  // Three u16 indices make 6 bytes a triangle: 10 triangles upload 60 bytes and draw 30 indices.
  GLR(r, gl, glBufferData)(GL_ELEMENT_ARRAY_BUFFER, (intptr_t)triangleCount * 6, firstTriple, GL_STREAM_DRAW);
  GLR(r, gl, glDrawElements)(GL_TRIANGLES, triangleCount * 3, GL_UNSIGNED_SHORT, nullptr);
  // With no vertex array bound, an index buffer bound by later code cannot replace the one stored
  // in this stream.
  GLR(r, gl, glBindVertexArray)(0);
}

static bool programUsable(RendererAndApplication* r, u32 programIndex) {
  return r->shaderPrograms[programIndex].status.length == 0 && r->shaderPrograms[programIndex].glProgram != 0;
}

void flushColored2dBatch(Colored2dBatch* batch, BatchStream* stream, u32 uniformBuffer, RendererAndApplication* r,
                          GlFunctions* gl) {
  if (programUsable(r, ShaderColored2d) && batch->vertexCount >= 1 && batch->triangleCount >= 1) {
    // Three floats fill bytes 0 to 11, so the two integers start at 12. The triples of this batch
    // are read from the front of the index array.
    static const VertexAttribute attributes[] = {{0, 3, false, 0}, {1, 2, true, 12}};
    drawIndexed(r, gl, stream, ShaderColored2d, true, uniformBuffer, batch->vertices, batch->vertexCount,
                sizeof(Colored2dVertex), batch->indices, batch->triangleCount, attributes, 2);
  }
  batch->vertexCount = 0;
  batch->triangleCount = 0;
}

void flushLine2dBatch(Line2dBatch* batch, BatchStream* stream, u32 uniformBuffer, RendererAndApplication* r,
                       GlFunctions* gl) {
  if (programUsable(r, ShaderLine2d) && batch->vertexCount >= 1 && batch->triangleCount >= 1) {
    static const VertexAttribute attributes[] = {{0, 4, false, 0}, {1, 2, false, 16}, {2, 2, true, 24}};
    // Triples fill the index array from its end towards its start, so the used ones are the last
    // triangleCount: with 10 triangles the draw starts 30 indices before the end.
    const u16* first = batch->indices + (Line2dTriangleCapacity - batch->triangleCount) * 3;
    drawIndexed(r, gl, stream, ShaderLine2d, true, uniformBuffer, batch->vertices, batch->vertexCount,
                sizeof(Line2dVertex), first, batch->triangleCount, attributes, 3);
  }
  batch->vertexCount = 0;
  batch->triangleCount = 0;
}

// line_2d's triples are drawn newest first, so the triples put after the
// outlined run go before it and those put before it after it. The triples'
// stream stays bound between its two draws' uploads: one upload a frame.
void flushMapLines(Line2dBatch* batch, OutlinedLineBatch* outlined, BatchStream* stream,
                   BatchStream* outlinedStream, u32 uniformBuffer, RendererAndApplication* r, GlFunctions* gl) {
  i32 triangles = batch->triangleCount;
  bool lines = programUsable(r, ShaderLine2d) && batch->vertexCount >= 1 && triangles >= 1;
  // Cut to the capacity so that the first record, counted back from the end of the array, cannot
  // lie before its start.
  i32 count = outlined->count < OutlinedLineInstanceCapacity ? outlined->count : OutlinedLineInstanceCapacity;
  i32 mark = outlined->lineTriangleMark < 0 ? 0 : outlined->lineTriangleMark;
  // With no outlined run, or a mark beyond the triples there are, all triples count as older:
  // newer becomes 0 and the last draw alone covers them.
  if (count < 1 || mark > triangles) mark = triangles;
  // With 10 triangles and a mark of 4, newer is 6: the first draw takes 18 indices from the start,
  // the outlined run follows, and the last draw takes 12 indices from byte 36.
  i32 newer = triangles - mark;
  static const VertexAttribute lineAttributes[] = {{0, 4, false, 0}, {1, 2, false, 16}, {2, 2, true, 24}};
  u32 lineProgram = r->shaderPrograms[ShaderLine2d].glProgram;
  // Becomes true only on the way to the upload. The last draw depends on it, since the buffers
  // would otherwise not hold this batch's triples.
  bool linesBound = false;
  if (lines) {
    GLR(r, gl, glUseProgram)(lineProgram);
    bindUniformBlock(r, gl, lineProgram, uniformBuffer);
    if (bindStream(r, gl, stream, lineAttributes, 3, sizeof(Line2dVertex), true) != StreamMissing) {
      linesBound = true;
      const u16* first = batch->indices + (Line2dTriangleCapacity - triangles) * 3;
      GLR(r, gl, glBufferData)(GL_ARRAY_BUFFER, (intptr_t)batch->vertexCount * (intptr_t)sizeof(Line2dVertex),
                               batch->vertices, GL_STREAM_DRAW);
      GLR(r, gl, glBufferData)(GL_ELEMENT_ARRAY_BUFFER, (intptr_t)triangles * 6, first, GL_STREAM_DRAW);
      if (newer > 0) GLR(r, gl, glDrawElements)(GL_TRIANGLES, newer * 3, GL_UNSIGNED_SHORT, nullptr);
      GLR(r, gl, glBindVertexArray)(0);
    }
  }
  // Has its own conditions, so the outlined run is drawn even when the plain lines cannot be.
  if (count >= 1 && programUsable(r, ShaderOutlinedLineInstanced)) {
    // Location 2 reads the outline's colour and thickness for the first draw
    // and the line's for the second.
    static const VertexAttribute attributes[] = {{0, 4, false, 0}, {1, 1, false, 16}, {2, 2, true, 28}};
    const i32 stride = (i32)sizeof(OutlinedLineInstance);
    u32 program = r->shaderPrograms[ShaderOutlinedLineInstanced].glProgram;
    GLR(r, gl, glUseProgram)(program);
    bindUniformBlock(r, gl, program, uniformBuffer);
    StreamBinding binding = bindStream(r, gl, outlinedStream, attributes, 3, stride, false);
    // A divisor of 1 advances an attribute once per instance, so the six vertices of an instance
    // read the same record. The vertex array keeps the divisors, so they are set only when it is
    // made.
    if (binding == StreamMade) {
      for (const VertexAttribute& a : attributes) GLR(r, gl, glVertexAttribDivisor)(a.location, 1);
    }
    if (binding != StreamMissing) {
      const OutlinedLineInstance* first = outlined->lines + (OutlinedLineInstanceCapacity - count);
      GLR(r, gl, glBufferData)(GL_ARRAY_BUFFER, (intptr_t)count * (intptr_t)stride, first, GL_STREAM_DRAW);
      // The vertex array still holds offset 20 from the previous flush's second draw, so 28 is set
      // again each time. The pointer takes the array buffer that bindStream left bound.
      GLR(r, gl, glVertexAttribIPointer)(2, 2, GL_INT, stride, (const void*)(uintptr_t)28);
      GLR(r, gl, glDrawArraysInstanced)(GL_TRIANGLES, 0, 6, count);
      // The same records are drawn again, now reading the two integers at bytes 20 to 27, after
      // the outlines of the whole run.
      GLR(r, gl, glVertexAttribIPointer)(2, 2, GL_INT, stride, (const void*)(uintptr_t)20);
      GLR(r, gl, glDrawArraysInstanced)(GL_TRIANGLES, 0, 6, count);
      GLR(r, gl, glBindVertexArray)(0);
    }
  }
  if (linesBound && mark > 0) {
    GLR(r, gl, glUseProgram)(lineProgram);
    // Nothing is uploaded here, so the vertex array is enough: it holds the index buffer and the
    // attribute layout. The uniform block set up for this program above still applies.
    GLR(r, gl, glBindVertexArray)(stream->vertexArray);
    GLR(r, gl, glDrawElements)(GL_TRIANGLES, mark * 3, GL_UNSIGNED_SHORT, (const void*)((uintptr_t)newer * 6));
    GLR(r, gl, glBindVertexArray)(0);
  }
  batch->vertexCount = 0;
  batch->triangleCount = 0;
  outlined->count = 0;
  outlined->lineTriangleMark = 0;
}

void flushColoredRectBatch(ColoredRectBatch* batch, BatchStream* stream, u32 uniformBuffer,
                           RendererAndApplication* r, GlFunctions* gl) {
  if (programUsable(r, ShaderColoredRect) && batch->vertexCount >= 1 && batch->triangleCount >= 1) {
    static const VertexAttribute attributes[] = {{0, 3, false, 0},  {1, 4, false, 12}, {2, 4, false, 28},
                                                 {3, 4, false, 44}, {4, 4, false, 60}, {5, 2, false, 76}};
    // Filled from the end, as in flushLine2dBatch.
    const u16* first = batch->indices + (ColoredRectTriangleCapacity - batch->triangleCount) * 3;
    // This shader is drawn without the uniform block, so uniformBuffer is passed on but not bound.
    drawIndexed(r, gl, stream, ShaderColoredRect, false, uniformBuffer, batch->vertices, batch->vertexCount,
                sizeof(ColoredRectVertex), first, batch->triangleCount, attributes, 6);
  }
  batch->vertexCount = 0;
  batch->triangleCount = 0;
}

// One draw of six vertices per record; the records are the instances' data.
void flushColoredRectInstances(ColoredRectInstanceBatch* batch, BatchStream* stream, RendererAndApplication* r,
                               GlFunctions* gl) {
  i32 count = batch->count < ColoredRectInstanceCapacity ? batch->count : ColoredRectInstanceCapacity;
  if (programUsable(r, ShaderColoredRectInstanced) && count >= 1) {
    static const VertexAttribute attributes[] = {{0, 4, false, 0},  {1, 1, false, 16}, {2, 4, false, 20},
                                                 {3, 4, false, 36}, {4, 2, false, 52}, {5, 4, false, 60},
                                                 {6, 2, false, 76}};
    const i32 attributeCount = (i32)(sizeof attributes / sizeof attributes[0]);
    GLR(r, gl, glUseProgram)(r->shaderPrograms[ShaderColoredRectInstanced].glProgram);
    StreamBinding binding =
        bindStream(r, gl, stream, attributes, attributeCount, sizeof(ColoredRectInstance), false);
    // As in flushMapLines, the divisors are set once and make each record serve all six vertices
    // of its instance.
    if (binding == StreamMade) {
      for (const VertexAttribute& a : attributes) GLR(r, gl, glVertexAttribDivisor)(a.location, 1);
    }
    if (binding != StreamMissing) {
      // Records fill the array from its end, so the used ones are its last count entries.
      const ColoredRectInstance* first = batch->rects + (ColoredRectInstanceCapacity - count);
      GLR(r, gl, glBufferData)(GL_ARRAY_BUFFER, (intptr_t)count * (intptr_t)sizeof(ColoredRectInstance), first,
                               GL_STREAM_DRAW);
      GLR(r, gl, glDrawArraysInstanced)(GL_TRIANGLES, 0, 6, count);
      GLR(r, gl, glBindVertexArray)(0);
    }
  }
  batch->count = 0;
}

void flushColored3dBatch(Colored3dBatch* batch, BatchStream* stream, u32 uniformBuffer, RendererAndApplication* r,
                          GlFunctions* gl) {
  if (programUsable(r, ShaderColored3d) && batch->vertexCount >= 1 && batch->triangleCount >= 1) {
    // The first 16 bytes reach the shader as four integers, and three floats follow.
    static const VertexAttribute attributes[] = {{0, 4, true, 0}, {1, 3, false, 16}};
    drawIndexed(r, gl, stream, ShaderColored3d, true, uniformBuffer, batch->vertices, batch->vertexCount,
                sizeof(Colored3dVertex), batch->indices, batch->triangleCount, attributes, 2);
  }
  batch->vertexCount = 0;
  batch->triangleCount = 0;
}

void flushLine3dBatch(Line3dBatch* batch, BatchStream* stream, u32 uniformBuffer, RendererAndApplication* r,
                       GlFunctions* gl) {
  if (programUsable(r, ShaderLine3d) && batch->vertexCount >= 1 && batch->triangleCount >= 1) {
    // Both attributes are four integers, so the first 32 bytes of a vertex reach the shader
    // without conversion to float.
    static const VertexAttribute attributes[] = {{0, 4, true, 0}, {1, 4, true, 16}};
    drawIndexed(r, gl, stream, ShaderLine3d, true, uniformBuffer, batch->vertices, batch->vertexCount,
                sizeof(Line3dVertex), batch->indices, batch->triangleCount, attributes, 2);
  }
  batch->vertexCount = 0;
  batch->triangleCount = 0;
}

// Gives each glyph two triangles over its four vertices: glyph 2 gets 8, 9, 10 and 10, 11, 8. Must
// run before the flush that makes the stream, because flushSdfBatch uploads the array only then.
void writeSdfGlyphIndices(SdfBatch* batch) {
  for (i32 g = 0; g < SdfGlyphCapacity; g += 1) {
    u16* indices = batch->indices + g * 6;
    // The highest index, 4 * g + 3, has to fit in a u16, which limits the capacity to 16384
    // glyphs.
    u16 base = (u16)(4 * g);
    indices[0] = base;
    indices[1] = (u16)(base + 1);
    indices[2] = (u16)(base + 2);
    indices[3] = (u16)(base + 2);
    indices[4] = (u16)(base + 3);
    indices[5] = base;
  }
}

void flushSdfBatch(SdfBatch* batch, BatchStream* stream, u32 uniformBuffer, RendererAndApplication* r,
                   GlFunctions* gl) {
  (void)uniformBuffer;
  // The glyphs are sampled from image asset 0; while it has no texture, the text is dropped.
  u32 fontTexture = r->imageAssetTextures[0];
  if (programUsable(r, ShaderSdf) && fontTexture && batch->glyphCount >= 1) {
    GLR(r, gl, glUseProgram)(r->shaderPrograms[ShaderSdf].glProgram);
    static const VertexAttribute attributes[] = {
        {0, 4, false, 0}, {1, 4, false, 16}, {2, 4, false, 32}, {3, 4, false, 48}};
    StreamBinding binding = bindStream(r, gl, stream, attributes, 4, sizeof(SdfVertex), true);
    if (binding != StreamMissing) {
      // The glyph indices never change: the whole array goes up once.
      if (binding == StreamMade) {
        GLR(r, gl, glBufferData)(GL_ELEMENT_ARRAY_BUFFER, sizeof batch->indices, batch->indices, GL_STATIC_DRAW);
      }
      // 256 bytes are four vertices of 64 bytes, so a change to the size of SdfVertex must change
      // this number too. Three glyphs upload 768 bytes and draw 18 indices.
      GLR(r, gl, glBufferData)(GL_ARRAY_BUFFER, (intptr_t)batch->glyphCount * 256, batch->vertices, GL_STREAM_DRAW);
      GLR(r, gl, glActiveTexture)(GL_TEXTURE0);
      GLR(r, gl, glBindTexture)(GL_TEXTURE_2D, fontTexture);
      GLR(r, gl, glDrawElements)(GL_TRIANGLES, batch->glyphCount * 6, GL_UNSIGNED_SHORT, nullptr);
      GLR(r, gl, glBindVertexArray)(0);
    }
  }
  batch->glyphCount = 0;
}

// The early returns leave texture and format untouched, so callers start them at 0.
// flushTexturedPerspectiveBatch relies on this and looks only at the texture.
static bool uploadSlotTexture(RendererAndApplication* r, u32 handle, u32* texture, u32* format) {
  if (handle < 1 || handle > (u32)TextureUploadSlotCount) return false;
  TextureUploadTable* table = &r->rendererInterface.textureUploads;
  // Handles count from 1, so 0 names no slot. Handle 70 is slot 69, whose flag is bit 5 of
  // occupied[1].
  u32 slot = handle - 1;
  if (!(table->occupied[slot / 64] & (1ull << (slot % 64)))) return false;
  *texture = table->slots[slot].texture;
  *format = table->slots[slot].format;
  return *texture != 0;
}

void flushTextured2dBatch(Textured2dBatch* batch, BatchStream* stream, u32 uniformBuffer, RendererAndApplication* r,
                          GlFunctions* gl) {
  i32 count = batch->triangleCount;
  static const VertexAttribute attributes[] = {
      {0, 3, false, 0}, {1, 2, false, 12}, {2, 2, false, 20}, {3, 2, false, 28}, {4, 4, false, 36}};
  bool drawable = programUsable(r, ShaderTextured2d) && count >= 1;
  if (drawable) {
    u32 program = r->shaderPrograms[ShaderTextured2d].glProgram;
    GLR(r, gl, glUseProgram)(program);
    bindUniformBlock(r, gl, program, uniformBuffer);
    drawable = bindStream(r, gl, stream, attributes, 5, sizeof(Textured2dVertex), false) != StreamMissing;
  }
  if (drawable) {
    // Vertices and keys both fill from the end, three vertices and one key per triangle, so the
    // same slot number finds either.
    i32 firstSlot = Textured2dTriangleCapacity - count;
    GLR(r, gl, glBufferData)(GL_ARRAY_BUFFER, (intptr_t)3 * count * sizeof(Textured2dVertex),
                             batch->vertices + 3 * firstSlot, GL_STREAM_DRAW);
    const u16* keys = batch->keys + firstSlot;
    // Neighbouring triangles with the same key share a draw: keys 6, 6, 7 give vertices 0 to 5,
    // then 6 to 8. Equal keys further apart are not joined, which keeps the triangles in their
    // order.
    for (i32 start = 0; start < count;) {
      i32 end = start + 1;
      while (end < count && keys[end] == keys[start]) end += 1;
      u32 key = keys[start];
      u32 texture = 0;
      u32 unit = 0;
      // An even key is an image asset and an odd one an upload handle: 6 is asset 3, 7 is handle
      // 3. Key 1 would be handle 0, so it draws nothing.
      if ((key & 1) == 0) {
        u32 asset = key / 2;
        if (asset < (u32)ImageAssetCount) texture = r->imageAssetTextures[asset];
      } else if (key != 1) {
        u32 format = 0;
        if (uploadSlotTexture(r, (key - 1) / 2, &texture, &format)) {
          // Two format codes get a texture unit of their own and the rest use unit 0; the shader's
          // samplers have to agree with this choice.
          unit = format == 37316 ? 1 : (format == 37416 ? 2 : 0);
        }
      }
      // A run without a texture is skipped, as it would otherwise be drawn with whichever texture
      // was bound before.
      if (texture) {
        GLR(r, gl, glActiveTexture)(GL_TEXTURE0 + unit);
        GLR(r, gl, glBindTexture)(GL_TEXTURE_2D, texture);
        GLR(r, gl, glDrawArrays)(GL_TRIANGLES, 3 * start, 3 * (end - start));
      }
      start = end;
    }
    // The last run may have left unit 1 or 2 active, where a later glBindTexture that chooses no
    // unit would land.
    GLR(r, gl, glActiveTexture)(GL_TEXTURE0);
    GLR(r, gl, glBindVertexArray)(0);
  }
  batch->triangleCount = 0;
}

void flushTexturedPerspectiveBatch(TexturedPerspectiveBatch* batch, BatchStream* stream, u32 uniformBuffer,
                                   i32 quadCount, RendererAndApplication* r, GlFunctions* gl) {
  (void)uniformBuffer;
  // The caller's quadCount decides what is drawn, not the batch's own. It is cut because the local
  // vertex array and the index list hold no more.
  if (quadCount > PerspectiveQuadCapacity) quadCount = PerspectiveQuadCapacity;
  if (programUsable(r, ShaderTexturedPerspective) && quadCount >= 1) {
    GLR(r, gl, glUseProgram)(r->shaderPrograms[ShaderTexturedPerspective].glProgram);
    static const VertexAttribute attributes[] = {
        {0, 4, false, 0}, {1, 4, false, 16}, {2, 4, false, 32}, {3, 4, false, 48}};
    // The quads go up together, each drawn with its own six indices.
    static const u16 quadIndices[6 * PerspectiveQuadCapacity] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    StreamBinding binding = bindStream(r, gl, stream, attributes, 4, sizeof(TexturedPerspectiveVertex), true);
    if (binding != StreamMissing) {
      if (binding == StreamMade) {
        // The list spells out two quads. With a PerspectiveQuadCapacity above 2 the rest would be
        // zeros and those quads would draw nothing, so extend both together.
        GLR(r, gl, glBufferData)(GL_ELEMENT_ARRAY_BUFFER, sizeof quadIndices, quadIndices, GL_STATIC_DRAW);
      }
      // A quad also carries its source and index, so the vertices of different quads are not
      // adjacent in the batch and are packed here for one upload.
      TexturedPerspectiveVertex vertices[4 * PerspectiveQuadCapacity];
      for (i32 q = 0; q < quadCount; q += 1) {
        for (i32 v = 0; v < 4; v += 1) vertices[4 * q + v] = batch->quads[q].vertices[v];
      }
      GLR(r, gl, glBufferData)(GL_ARRAY_BUFFER, (intptr_t)quadCount * 4 * sizeof(TexturedPerspectiveVertex), vertices,
                               GL_STREAM_DRAW);
      for (i32 q = 0; q < quadCount; q += 1) {
        PerspectiveQuad* quad = &batch->quads[q];
        u32 texture = 0;
        u32 format = 0;
        // Source 0 is an image asset index and 1 an upload handle. Other sources, and indices out
        // of range, leave the texture 0.
        if (quad->source == 0 && quad->index < (u32)ImageAssetCount) texture = r->imageAssetTextures[quad->index];
        else if (quad->source == 1) uploadSlotTexture(r, quad->index, &texture, &format);
        // Only this quad is left out; the others still find their indices, since the offset
        // depends on q alone.
        if (!texture) continue;
        GLR(r, gl, glActiveTexture)(GL_TEXTURE0);
        GLR(r, gl, glBindTexture)(GL_TEXTURE_2D, texture);
        // Quad 1 starts at byte 12, past six u16 indices, and uses vertices 4 to 7.
        GLR(r, gl, glDrawElements)(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, (const void*)(uintptr_t)(q * 6 * sizeof(u16)));
      }
      GLR(r, gl, glBindVertexArray)(0);
    }
  }
  batch->quadCount = 0;
}

void forgetBatchStreams(RendererAndApplication* r, GlFunctions* gl) {
  // When either delete function is not loaded, the names are just dropped without a call.
  bool canDelete = gl->slots[GlSlot_glDeleteVertexArrays] && gl->slots[GlSlot_glDeleteBuffers];
  for (BatchStream& stream : r->batchStreams) {
    if (canDelete && stream.vertexArray) {
      u32 buffers[2] = {stream.vertexBuffer, stream.indexBuffer};
      GLR(r, gl, glDeleteVertexArrays)(1, &stream.vertexArray);
      GLR(r, gl, glDeleteBuffers)(2, buffers);
    }
    // A vertexArray of 0 makes bindStream build the stream anew, and its StreamMade result has the
    // divisors and fixed indices set again.
    stream = BatchStream{};
  }
  if (canDelete && r->uniformBuffer) GLR(r, gl, glDeleteBuffers)(1, &r->uniformBuffer);
  // The name must not outlive its buffer, as the driver may give it to a new one.
  r->uniformBuffer = 0;
}
