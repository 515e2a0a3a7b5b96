// 3-D segments of constant pixel thickness: both ends are projected, cut
// against planes slightly wider than the view, then widened on screen.
layout(location = 0) in ivec4 positionAndColor;
layout(location = 1) in ivec4 otherAndThickness;

struct Eye {
  mat4 worldToEyeRotation;
  mat4 eyeToWorldRotation;
  ivec4 iposition;
  vec4 extraPosition;
  float tanHalfHFov;
  float tanHalfVFov;
  float padding0;
  float padding1;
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

vec3 toEye(ivec3 p) {
  vec3 relative = vec3(p - eye.iposition.xyz) - eye.extraPosition.xyz;
  return (eye.worldToEyeRotation * vec4(relative, 1.0)).xyz;
}

// Cuts the segment against the plane component = y * f; the end on the outer
// side is moved onto the plane.
void cutAgainstPlane(inout vec3 a, inout vec3 b, bool horizontal, float f) {
  float sa = (horizontal ? a.x : a.z) - a.y * f;
  float sb = (horizontal ? b.x : b.z) - b.y * f;
  if ((sa < 0.0 && sb > 0.0) || (sa > 0.0 && sb < 0.0)) {
    vec3 crossing = a + (b - a) * (sa / (sa - sb));
    bool aOutside = f > 0.0 ? sa > 0.0 : sa < 0.0;
    if (aOutside) a = crossing;
    else b = crossing;
  }
}

void main() {
  vec3 self = toEye(positionAndColor.xyz);
  vec3 other = toEye(otherAndThickness.xyz);
  cutAgainstPlane(self, other, true, eye.tanHalfHFov + 1.0);
  cutAgainstPlane(self, other, true, -(eye.tanHalfHFov + 1.0));
  cutAgainstPlane(self, other, false, eye.tanHalfVFov + 1.0);
  cutAgainstPlane(self, other, false, -(eye.tanHalfVFov + 1.0));
  vec2 halfSize = vec2(eye.padding0, eye.padding1);
  vec2 selfScreen = halfSize * vec2(self.x / eye.tanHalfHFov, self.z / eye.tanHalfVFov) / self.y;
  vec2 otherScreen = halfSize * vec2(other.x / eye.tanHalfHFov, other.z / eye.tanHalfVFov) / other.y;
  bool selfIsLeft = selfScreen.x < otherScreen.x || (selfScreen.x == otherScreen.x && selfScreen.y < otherScreen.y);
  vLeft = selfIsLeft ? selfScreen : otherScreen;
  vRight = selfIsLeft ? otherScreen : selfScreen;
  vec2 d = otherScreen - selfScreen;
  float len = length(d);
  d = len > 0.0 ? d / len : vec2(1.0, 0.0);
  vec2 n = vec2(-d.y, d.x);
  float h = float(otherAndThickness.w) / 2000.0;
  float side = h > 0.0 ? 1.0 : (h < 0.0 ? -1.0 : ((gl_VertexID & 1) == 0 ? -1.0 : 1.0));
  float offset = 1.0 + abs(h);
  vec2 moved = selfScreen + side * offset * n - offset * d;
  gl_Position = vec4(self.y * moved.x / halfSize.x, self.y * moved.y / halfSize.y, 10000.0, self.y);
  vColor = unpackColor(positionAndColor.w);
  vHalfThickness = abs(h);
}
