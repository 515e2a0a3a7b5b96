// Rounded, outlined rectangles; the fragment stage finds the edges.
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 fillColor;
layout(location = 2) in vec4 outlineColor;
layout(location = 3) in vec4 rectPositionAndSize;
layout(location = 4) in vec4 cropRect;
layout(location = 5) in vec2 radiusAndOutline;

out vec4 vFillColor;
out vec4 vOutlineColor;
out vec2 vRectPosition;
flat out vec2 vRectSize;
flat out vec4 vCropRect;
flat out vec2 vRadiusAndOutline;

void main() {
  gl_Position = vec4(position, 1.0);
  vFillColor = fillColor;
  vOutlineColor = outlineColor;
  vRectPosition = rectPositionAndSize.xy;
  vRectSize = rectPositionAndSize.zw;
  vCropRect = cropRect;
  vRadiusAndOutline = radiusAndOutline;
}
