#pragma once
// One parsed KML or KMZ overlay as the map draws it: line segments, filled
// triangles over a vertex array, and markers with styles and icons. Positions
// are map points. The overlay readers fill it; drawVectorOverlay draws it.
#include "Foundation/GeoCoordinates.h"
#include "Foundation/String.h"

struct PanZoomView;
struct RendererInterface;

enum : i32 {
  VectorOverlaySegmentCapacity = 500000,
  VectorOverlayStyleCapacity = 200,
  VectorOverlayMarkerCapacity = 2000,
  VectorOverlayIconCapacity = 200,
  VectorOverlayTriangleCapacity = 100000,
  VectorOverlayVertexCapacity = 1000000,
  VectorOverlayIconPixelCapacity = 5780000,
};

// The drawn fields only, 40 bytes: a frame walks every segment, and their
// names (segmentNames) would make that walk seven times longer.
struct OverlaySegment {
  f64 x0, y0, x1, y1;
  u32 color;  // RGBA, red in the low byte
  f32 width;  // pixels
};
static_assert(sizeof(OverlaySegment) == 40);

struct OverlayMarkerStyle {
  i32 icon;  // index into the icon references
  String id;
  f32 scale;
  f32 hotSpotX, hotSpotY;
  u32 hotSpotXUnits, hotSpotYUnits;  // non-zero: fractions of the icon size; zero: icon pixels
};

struct OverlayMarker {
  i32 style;
  String styleUrl;
  f64 x, y;
  String name;
  f64 nearestMarkerDistance;  // map units; 1.0 for a single marker
};

struct OverlayIcon {
  u64 pixelOffset;  // into the icon pixel pool, in pixels
  u32 width;
  u32 height;
  u32 textureSlot;  // 0 while not uploaded
  u32 state;
  String href;
};

struct OverlayTriangle {
  u16 vertex[3];
};

struct VectorOverlay {
  i32 segmentCount;
  i32 styleCount;
  i32 markerCount;
  i64 iconPixelCount;
  i32 iconCount;
  i32 triangleCount;
  i32 vertexCount;
  String warning;
  OverlayMarkerStyle styles[VectorOverlayStyleCapacity];
  OverlayMarker markers[VectorOverlayMarkerCapacity];
  OverlayIcon icons[VectorOverlayIconCapacity];
  OverlaySegment segments[VectorOverlaySegmentCapacity];
  String segmentNames[VectorOverlaySegmentCapacity];
  OverlayTriangle triangles[VectorOverlayTriangleCapacity];
  u32 triangleColors[VectorOverlayTriangleCapacity];
  MapPoint vertices[VectorOverlayVertexCapacity];
  u32 iconPixels[VectorOverlayIconPixelCapacity];
};

// Draws the overlay next to the view's centre, whatever whole turns its
// coordinates lie away: lines, then filled triangles, then markers from the
// lowest on the screen up; a label only where markers are far enough apart.
void drawVectorOverlay(RendererInterface* renderer, const PanZoomView* view, const VectorOverlay* overlay,
                       f32 textSize, f32 depth);
