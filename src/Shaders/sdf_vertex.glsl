// Text glyphs: quads already in clip space.
layout(location = 0) in vec4 positionAndThickness;
layout(location = 1) in vec4 markColor;
layout(location = 2) in vec4 outlineColor;
layout(location = 3) in vec4 uvScaleOutline;

out vec4 vMarkColor;
out vec4 vOutlineColor;
out vec2 vUv;
out float vPixelsPerTexel;
out float vOutlineWidth;
out float vExtraThickness;

void main() {
  gl_Position = vec4(positionAndThickness.xyz, 1.0);
  vMarkColor = markColor;
  vOutlineColor = outlineColor;
  vUv = uvScaleOutline.xy;
  vPixelsPerTexel = uvScaleOutline.z;
  vOutlineWidth = uvScaleOutline.w;
  vExtraThickness = positionAndThickness.w;
}
