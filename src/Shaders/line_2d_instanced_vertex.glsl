// Outlined segments from one record each: the six vertices of a segment's two
// triangles are made here, in the order and with the values that line_2d's
// four vertices and two triples give them. The flush binds the record's line
// colour and thickness, or its outline's, to colorAndThickness.
layout(location = 0) in vec4 ends;  // first end, second end (window pixels)
layout(location = 1) in float depth;
layout(location = 2) in ivec2 colorAndThickness;

struct Eye {
  mat4 worldToEyeRotation;
  mat4 eyeToWorldRotation;
  ivec4 iposition;
  vec4 extraPosition;
  float tanHalfHFov;
  float tanHalfVFov;
  float halfWindowWidth;
  float halfWindowHeight;
};

layout(std140) uniform Uniforms {
  Eye eye;
  float elevationMapMode;
  float pixelsPerMeter;
  float dangerElevation;
  float fullyShowDangerElevation;
  float thinTopoLineHalfThickness;
  float thickTopoLineHalfThickness;
  float thickestTopoLineHalfThickness;
  float thinTopoLineElevation;
  float thickTopoLineElevation;
  float thickestTopoLineElevation;
  float topoLineColorR;
  float topoLineColorG;
  float topoLineColorB;
};

out vec4 vColor;
flat out float vHalfThickness;
flat out vec2 vLeft;
flat out vec2 vRight;

vec4 unpackColor(int c) {
  return vec4(float(c & 255), float((c >> 8) & 255), float((c >> 16) & 255), float((c >> 24) & 255)) / 255.0;
}

// line_2d's corners: 0 at the first end on the minus side, 1 at the second
// end on the plus side, 2 at the second end on the minus side, 3 at the first
// end on the plus side; its triples (2, 3, 0) and (0, 1, 2) in drawing order.
const int corners[6] = int[6](2, 3, 0, 0, 1, 2);

void main() {
  int corner = corners[gl_VertexID];
  bool atFirst = corner == 0 || corner == 3;
  bool minus = (corner & 1) == 0;
  vec2 self = atFirst ? ends.xy : ends.zw;
  vec2 other = atFirst ? ends.zw : ends.xy;
  bool selfIsLeft = self.x < other.x || (self.x == other.x && self.y < other.y);
  vLeft = selfIsLeft ? self : other;
  vRight = selfIsLeft ? other : self;
  vec2 d = other - self;
  float len = length(d);
  d = len > 0.0 ? d / len : vec2(1.0, 0.0);
  vec2 n = vec2(-d.y, d.x);
  float h = float(minus ? -colorAndThickness.y : colorAndThickness.y) / 2000.0;
  float side = h > 0.0 ? 1.0 : (h < 0.0 ? -1.0 : (minus ? -1.0 : 1.0));
  float offset = 1.0 + abs(h);
  vec2 moved = self + side * offset * n - offset * d;
  vec2 halfSize = vec2(eye.halfWindowWidth, eye.halfWindowHeight);
  gl_Position = vec4((moved - halfSize) / halfSize, depth, 1.0);
  vColor = unpackColor(colorAndThickness.x);
  vHalfThickness = abs(h);
}
