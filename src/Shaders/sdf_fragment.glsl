in vec4 vMarkColor;
in vec4 vOutlineColor;
in vec2 vUv;
in float vPixelsPerTexel;
in float vOutlineWidth;
in float vExtraThickness;
out vec4 fragColor;

uniform sampler2D texture0;

// Length of the overlap of [a, b] with [lo, hi].
float overlap(float a, float b, float lo, float hi) {
  return max(min(b, hi) - max(a, lo), 0.0);
}

void main() {
  const float edge = 140.0 / 255.0;
  float s = texture(texture0, vUv).r;
  float texels = (s - edge) * 7.0 / edge + vExtraThickness / vPixelsPerTexel;
  float d = texels * vPixelsPerTexel;
  // Each glyph's cell holds its field only 5 texels out from the ink: an
  // outline reaching further would run into the cell's edge and fill it as a
  // box. It ends half a pixel short of that reach, less half a texel for the
  // filtering between neighbouring cells.
  const float cellReachTexels = 4.5;
  float o = min(vOutlineWidth, max(cellReachTexels * vPixelsPerTexel - vExtraThickness - 0.5, 0.0));
  if (d < -(o + 0.5)) discard;
  float a = d - 0.5;
  float b = d + 0.5;
  float markWeight = overlap(a, b, 0.0, 1.0e9);
  float outlineWeight = overlap(a, b, -o, 0.0);
  float backgroundWeight = overlap(a, b, -1.0e9, -o);
  vec4 background = vOutlineWidth == 0.0 ? vec4(vMarkColor.rgb, 0.0) : vec4(vOutlineColor.rgb, 0.0);
  fragColor = (vMarkColor * markWeight + vOutlineColor * outlineWeight + background * backgroundWeight) /
              (markWeight + outlineWeight + backgroundWeight);
}
