#pragma once
// The primitives screens draw with: each appends finished vertices and index
// triples to a batch of the frame and is dropped whole when it does not fit.
#include "SourceCommon/Renderer/Renderer.h"

inline u32 packRgba(u8 r, u8 g, u8 b, u8 a) { return (u32)r | (u32)g << 8 | (u32)b << 16 | (u32)a << 24; }
// The colour with its alpha replaced (alpha 0 to 255).
inline u32 withAlpha(u32 color, u32 alpha) { return (color & 0x00FFFFFFu) | alpha << 24; }
u32 lerpColor(u32 from, u32 to, f32 t);
u32 blendColorOver(u32 below, u32 above);
inline DrawRect rectAroundPoint(DrawPoint p, f32 radius) {
  return DrawRect{p.x - radius, p.x + radius, p.y - radius, p.y + radius};
}
inline DrawPoint rectCenter(DrawRect r) { return DrawPoint{(r.left + r.right) / 2, (r.bottom + r.top) / 2}; }
inline DrawPoint offsetPoint(DrawPoint p, DrawPoint offset) { return DrawPoint{p.x + offset.x, p.y + offset.y}; }

ColoredRectVertex makeColoredRectVertex(f32 x, f32 y, f32 z, u32 fillColor, u32 outlineColor, f32 rectX, f32 rectY,
                                        f32 width, f32 height, DrawRect crop, f32 cornerRadius, f32 outlineWidth);
SdfVertex makeSdfVertex(f32 x, f32 y, f32 z, u32 markColor, u32 outlineColor, f32 outlineWidth,
                        f32 extraMarkThickness, f32 u, f32 v, f32 pixelsPerTexel);
PerspectiveQuad makeTexturedQuadVertices(u32 sourceKind, u32 textureIndex, i32 layer, const DrawPoint3 corners[4],
                                         DrawRect crop, f32 distance, f32 halfWidth, f32 halfHeight,
                                         DrawPoint screenOffset, f32 depthFactor);

void drawColoredRect(DrawRect rect, f32 depth, DrawRect crop, f32 outlineWidth, f32 cornerRadius, u32 fillColor,
                     u32 outlineColor, ColoredRectBatch* batch, f32 halfWindowWidth, f32 halfWindowHeight);
// drawColoredRect's rectangle as one record of the instanced path: the
// same pixels from a quarter of the bytes.
void drawColoredRectInstance(DrawRect rect, f32 depth, DrawRect crop, f32 outlineWidth, f32 cornerRadius,
                             u32 fillColor, u32 outlineColor, ColoredRectInstanceBatch* batch, f32 halfWindowWidth,
                             f32 halfWindowHeight);
void drawColoredRectWithRenderer(DrawRect rect, f32 depth, DrawRect crop, f32 outlineWidth, f32 cornerRadius,
                                 u32 fillColor, u32 outlineColor, ColoredRectBatch* batch,
                                 const RendererInterface* renderer);
// Fades from pressedFillColor at the top to transparent at the bottom (the
// caller passes its button style's pressed fill colour).
void drawFadedRect(DrawRect rect, u32 pressedFillColor, RendererInterface* renderer);

void drawLine(DrawPoint a, DrawPoint b, f32 depth, DrawRect crop, u32 color, f32 thickness, Line2dBatch* batch);
void drawLineUnclipped(DrawPoint a, DrawPoint b, f32 depth, u32 color, f32 thickness, Line2dBatch* batch);
void drawDashedLine(DrawPoint64 a, DrawPoint64 b, f32 depth, DrawRect crop, u32 color, f32 thickness, f64 period,
                    f64 dashLength, Line2dBatch* batch);
void duplicateLineQuads(i32 firstVertex, f32 depth, u32 color, f32 thickness, Line2dBatch* batch);
// drawLine's segment with, under it, its outline as duplicateLineQuads would
// copy it: one record where those took eight vertices. The run goes among
// lines' triples where its first record was put.
void drawOutlinedLineInstance(DrawPoint a, DrawPoint b, f32 depth, DrawRect crop, u32 color, f32 thickness,
                              u32 outlineColor, f32 outlineThickness, OutlinedLineBatch* batch,
                              const Line2dBatch* lines);

void drawConvexPolygon(const DrawPoint* points, i32 count, f32 depth, u32 color, Colored2dBatch* batch);
void drawClippedTriangle(DrawPoint a, DrawPoint b, DrawPoint c, DrawRect crop, f32 depth, u32 color,
                         Colored2dBatch* batch);
void drawClippedPolygon(const DrawPoint* points, i32 count, DrawRect crop, f32 depth, u32 color,
                        Colored2dBatch* batch);
void drawClippedPolygonReversed(const DrawPoint* points, i32 count, DrawRect crop, f32 depth, u32 color,
                                Colored2dBatch* batch);

// positions, texCoords, divisors and addends each have room for count + 4
// entries; positions is clipped in place.
void drawTexturedTriangle(u32 sourceKind, u32 textureIndex, i32 formatCode, i32 width, i32 height,
                          DrawPoint* positions, DrawPoint* texCoords, DrawPoint* divisors, DrawPoint* addends,
                          i32 count, DrawRect crop, f32 depth, f32 halfWindowWidth, f32 halfWindowHeight,
                          Textured2dBatch* batch, i32 noDataValue);
void drawTexturedQuad(u32 sourceKind, u32 textureIndex, i32 formatCode, i32 width, i32 height,
                      const DrawPoint corners[4], const DrawPoint texCoords[4], DrawRect crop, f32 depth,
                      f32 halfWindowWidth, f32 halfWindowHeight, Textured2dBatch* batch, i32 noDataValue);

struct ImageShape {
  i32 width, height, formatCode;
};
// The size and format code of an image asset (source 0) or an upload handle
// (source 1); width 0 when the source does not name a drawable image yet.
ImageShape imageShapeOf(u32 source, i32 index, const RendererInterface* renderer);

// Images: source 0 is an image asset index, 1 a texture upload handle. Returns the
// drawn box cut to the crop rectangle, all zero when nothing was drawn.
DrawRect drawImageInRect(const DrawRect* rect, const DrawRect* crop, f32 depth, Anchor anchor, u32 source, i32 index,
                         Textured2dBatch* batch, const RendererInterface* renderer);
DrawRect drawImageInRectByValue(DrawRect rect, f32 depth, Anchor anchor, u32 source, i32 index, Textured2dBatch* batch,
                                const RendererInterface* renderer);
// width is given, the height keeps the image's aspect; the box is placed on
// the point by the anchor and turned about the point by rotation (cos, sin).
void drawImageAnchored(DrawPoint point, f32 depth, Anchor anchor, DrawPoint64 rotation, f32 width, DrawRect crop,
                       u32 source, i32 index, Textured2dBatch* batch, const RendererInterface* renderer);

// 3-D: results hold the first vertex in the low 32 bits and one past the last
// in the high 32 bits.
u64 drawTriangle3d(WorldPoint a, WorldPoint b, WorldPoint c, u32 colorA, u32 colorB, u32 colorC,
                   Colored3dBatch* batch);
// Face colours in the order +y, +x, -y, -x, +z, -z.
u64 drawBox3d(WorldPoint cornerA, WorldPoint cornerB, const u32 faceColors[6], Colored3dBatch* batch);
void drawLine3d(WorldPoint a, WorldPoint b, u32 color, f32 thickness, Line3dBatch* batch);
