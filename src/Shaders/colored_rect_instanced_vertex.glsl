// Rounded, outlined rectangles from one record each: the six vertices of the
// two triangles are made here from the record's edges, in the order and with
// the values that colored_rect's four vertices and two triples give them.
layout(location = 0) in vec4 edges;  // left, right, bottom, top in clip space
layout(location = 1) in float depth;
layout(location = 2) in vec4 fillColor;
layout(location = 3) in vec4 outlineColor;
layout(location = 4) in vec2 rectSize;
layout(location = 5) in vec4 cropRect;
layout(location = 6) in vec2 radiusAndOutline;

out vec4 vFillColor;
out vec4 vOutlineColor;
out vec2 vRectPosition;
flat out vec2 vRectSize;
flat out vec4 vCropRect;
flat out vec2 vRadiusAndOutline;

// Corner 0 top left, 1 bottom left, 2 bottom right, 3 top right; the
// triangles (2, 3, 0) and (0, 1, 2).
const int corners[6] = int[6](2, 3, 0, 0, 1, 2);

void main() {
  int corner = corners[gl_VertexID];
  bool right = corner >= 2;
  bool top = corner == 0 || corner == 3;
  gl_Position = vec4(right ? edges.y : edges.x, top ? edges.w : edges.z, depth, 1.0);
  vFillColor = fillColor;
  vOutlineColor = outlineColor;
  vRectPosition = vec2(right ? rectSize.x : 0.0, top ? rectSize.y : 0.0);
  vRectSize = rectSize;
  vCropRect = cropRect;
  vRadiusAndOutline = radiusAndOutline;
}
