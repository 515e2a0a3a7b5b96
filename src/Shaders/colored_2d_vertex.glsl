// Flat-coloured 2-D triangles in window pixels.
layout(location = 0) in vec3 position;
layout(location = 1) in ivec2 color;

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

vec4 unpackColor(int c) {
  return vec4(float(c & 255), float((c >> 8) & 255), float((c >> 16) & 255), float((c >> 24) & 255)) / 255.0;
}

void main() {
  vec2 halfSize = vec2(eye.halfWindowWidth, eye.halfWindowHeight);
  gl_Position = vec4((position.xy - halfSize) / halfSize, position.z, 1.0);
  vColor = unpackColor(color.x);
}
