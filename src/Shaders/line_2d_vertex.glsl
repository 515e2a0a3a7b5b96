// One segment per quad: each vertex carries its own end and the other end and
// is pushed outwards by 1 px plus halfSize the thickness.
layout(location = 0) in vec4 ends;
layout(location = 1) in vec2 depth;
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

void main() {
  vec2 self = ends.xy;
  vec2 other = ends.zw;
  bool selfIsLeft = self.x < other.x || (self.x == other.x && self.y < other.y);
  vLeft = selfIsLeft ? self : other;
  vRight = selfIsLeft ? other : self;
  vec2 d = other - self;
  float len = length(d);
  d = len > 0.0 ? d / len : vec2(1.0, 0.0);
  vec2 n = vec2(-d.y, d.x);
  float h = float(colorAndThickness.y) / 2000.0;
  // A zero thickness carries no sign; the quad's vertex order (-, +, -, +)
  // still gives each corner its side.
  float side = h > 0.0 ? 1.0 : (h < 0.0 ? -1.0 : ((gl_VertexID & 1) == 0 ? -1.0 : 1.0));
  float offset = 1.0 + abs(h);
  vec2 moved = self + side * offset * n - offset * d;
  vec2 halfSize = vec2(eye.halfWindowWidth, eye.halfWindowHeight);
  gl_Position = vec4((moved - halfSize) / halfSize, depth.x, 1.0);
  vColor = unpackColor(colorAndThickness.x);
  vHalfThickness = abs(h);
}
