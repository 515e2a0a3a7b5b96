// Lit 3-D triangles; the eye's integer position is subtracted before the
// conversion to float so far-away worlds keep their precision.
layout(location = 0) in ivec4 positionAndColor;
layout(location = 1) in vec3 normal;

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
out vec3 vNormal;

vec4 unpackColor(int c) {
  return vec4(float(c & 255), float((c >> 8) & 255), float((c >> 16) & 255), float((c >> 24) & 255)) / 255.0;
}

void main() {
  vec3 relative = vec3(positionAndColor.xyz - eye.iposition.xyz) - eye.extraPosition.xyz;
  vec4 rotated = eye.worldToEyeRotation * vec4(relative, 1.0);
  gl_Position = vec4(rotated.x / eye.tanHalfHFov, rotated.z / eye.tanHalfVFov, 10000.0, rotated.y);
  vColor = unpackColor(positionAndColor.w);
  vNormal = normal;
}
