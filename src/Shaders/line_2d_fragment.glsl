in vec4 vColor;
flat in float vHalfThickness;
flat in vec2 vLeft;
flat in vec2 vRight;
out vec4 fragColor;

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

float distanceToSegment(vec2 p, vec2 a, vec2 b) {
  vec2 ab = b - a;
  float lengthSquared = dot(ab, ab);
  float t = lengthSquared > 0.0 ? clamp(dot(p - a, ab) / lengthSquared, 0.0, 1.0) : 0.0;
  return length(p - (a + t * ab));
}

void main() {
  float dist = distanceToSegment(gl_FragCoord.xy, vLeft, vRight);
  float colorWeight = max(vHalfThickness - dist + 0.5, 0.0);
  float backgroundWeight = max(dist + 0.5 - vHalfThickness, 0.0);
  fragColor = vec4(vColor.rgb, vColor.a * colorWeight / (colorWeight + backgroundWeight));
}
