in vec4 vColor;
in vec3 vNormal;
out vec4 fragColor;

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

void main() {
  float shade = 0.3 + 0.7 * max(vNormal.z, 0.0);
  fragColor = mix(vec4(0.0, 0.0, 0.0, 1.0), vColor, shade);
}
