in vec4 vFillColor;
in vec4 vOutlineColor;
in vec2 vRectPosition;
flat in vec2 vRectSize;
flat in vec4 vCropRect;
flat in vec2 vRadiusAndOutline;
out vec4 fragColor;

float overlap(float a, float b, float lo, float hi) {
  return max(min(b, hi) - max(a, lo), 0.0);
}

void main() {
  vec2 p = gl_FragCoord.xy;
  if (p.x < vCropRect.x || p.x > vCropRect.y || p.y < vCropRect.z || p.y > vCropRect.w) discard;
  float px = vRectPosition.x;
  float py = vRectPosition.y;
  float w = vRectSize.x;
  float h = vRectSize.y;
  float e = min(min(px, py), min(w - px, h - py));
  float r = vRadiusAndOutline.x;
  float o = vRadiusAndOutline.y;
  if (r > 0.0) {
    float cx = px < r ? r - px : (px > w - r ? px - (w - r) : 0.0);
    float cy = py < r ? r - py : (py > h - r ? py - (h - r) : 0.0);
    float c2 = cx * cx + cy * cy;
    if (c2 > 0.0) e = min(r - sqrt(c2), e);
  }
  if (e < -0.5) discard;
  if (e > o + 0.5 && vFillColor.a == 0.0) discard;
  float a = e - 0.5;
  float b = e + 0.5;
  float fillWeight = overlap(a, b, o, 1.0e9);
  float outlineWeight = overlap(a, b, 0.0, o);
  float backgroundWeight = overlap(a, b, -1.0e9, 0.0);
  vec4 background = o == 0.0 ? vec4(vFillColor.rgb, 0.0) : vec4(vOutlineColor.rgb, 0.0);
  fragColor = (vFillColor * fillWeight + vOutlineColor * outlineWeight + background * backgroundWeight) /
              (fillWeight + outlineWeight + backgroundWeight);
}
