in vec2 vTexCoord;
in vec2 vDivisor;
in vec2 vAddend;
flat in vec4 vImageInfo;
out vec4 fragColor;

uniform sampler2D texture0;
uniform isampler2D texture1;
uniform usampler2D texture2;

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

// Line of strength a and half thickness h at distance s from the fragment.
vec4 drawLine(vec4 color, vec4 lineColor, float a, float h, float s) {
  if (s < h - 0.5) return mix(color, lineColor, a);
  if (s < h + 0.5) return mix(color, lineColor, a * (h + 0.5 - s));
  return color;
}

float bringIntoUnit(float w) {
  if (w > 2.0) return w - 2.0;
  if (w > 1.0) return w - 1.0;
  if (w < -1.0) return w + 2.0;
  if (w < 0.0) return w + 1.0;
  return w;
}

vec4 shadeTerrain(vec2 tc, float W, float H, float noData, bool floatTexels) {
  float u = W * tc.x;
  float v = H * tc.y;
  ivec2 T = ivec2(int(u - 0.5), int(v - 0.5));
  float rightWeight = bringIntoUnit((u - float(T.x)) - 0.5);
  float bottomWeight = bringIntoUnit((v - float(T.y)) - 0.5);
  float leftWeight = 1.0 - rightWeight;
  float topWeight = 1.0 - bottomWeight;
  float e00, e10, e01, e11;
  if (floatTexels) {
    e00 = texelFetch(texture0, T, 0).r;
    e10 = texelFetch(texture0, T + ivec2(1, 0), 0).r;
    e01 = texelFetch(texture0, T + ivec2(0, 1), 0).r;
    e11 = texelFetch(texture0, T + ivec2(1, 1), 0).r;
  } else {
    e00 = float(texelFetch(texture1, T, 0).r);
    e10 = float(texelFetch(texture1, T + ivec2(1, 0), 0).r);
    e01 = float(texelFetch(texture1, T + ivec2(0, 1), 0).r);
    e11 = float(texelFetch(texture1, T + ivec2(1, 1), 0).r);
  }
  if (e00 == noData || e10 == noData || e01 == noData || e11 == noData) discard;
  float top = leftWeight * e00 + rightWeight * e10;
  float bottom = leftWeight * e01 + rightWeight * e11;
  float e = topWeight * top + bottomWeight * bottom;

  // Derivatives of the bilinear mix through the weights' screen derivatives.
  float dRightX = W * dFdx(tc.x);
  float dTopX = H * dFdx(-tc.y);
  float dRightY = W * dFdy(tc.x);
  float dTopY = H * dFdy(-tc.y);
  float deByRight = topWeight * (e10 - e00) + bottomWeight * (e11 - e01);
  float deByTop = top - bottom;
  float dedx = deByRight * dRightX + deByTop * dTopX;
  float dedy = deByRight * dRightY + deByTop * dTopY;
  float g = length(vec2(dedx, dedy));
  vec3 normal = normalize(vec3(-dedx, -dedy, 1.0 / pixelsPerMeter));
  bool levelGround = e00 == e10 && e00 == e01 && e00 == e11;

  float slopeShading = floor(elevationMapMode / 4.0);
  float lowAltitudeWarning = floor((elevationMapMode - 4.0 * slopeShading) / 2.0);
  float topographic = elevationMapMode - 4.0 * slopeShading - 2.0 * lowAltitudeWarning;

  vec4 color = vec4(0.0);
  if (slopeShading > 0.5) {
    float c = normal.z;
    if (c < 0.7071) color = vec4(5.0, 49.0, 227.0, 0.4 * 255.0) / 255.0;
    else if (c < 0.76604444311) color = vec4(157.0, 5.0, 227.0, 0.4 * 255.0) / 255.0;
    else if (c < 0.81915204428) color = vec4(217.0, 38.0, 2.0, 0.4 * 255.0) / 255.0;
    else if (c < 0.86602540378) color = vec4(217.0, 149.0, 2.0, 0.4 * 255.0) / 255.0;
    else if (c < 0.90630778703) color = vec4(247.0, 247.0, 12.0, 0.4 * 255.0) / 255.0;
    else if (c < 0.93969262078) color = vec4(137.0, 219.0, 13.0, 0.4 * 255.0) / 255.0;
  }
  vec2 p = gl_FragCoord.xy;
  vec4 darkRed = vec4(0.5, 0.0, 0.0, 1.0);
  if (lowAltitudeWarning > 0.5 && e > dangerElevation) {
    float c = max(abs(p.x - eye.halfWindowWidth) / eye.halfWindowWidth,
                  abs(p.y - eye.halfWindowHeight) / eye.halfWindowHeight);
    float tint = max(max(c * 4.0 - 3.0, 0.0), max(1.0 - (e - dangerElevation) / 2.0, fullyShowDangerElevation));
    color = mix(color, vec4(1.0, 0.0, 0.0, 1.0), 0.1 * tint);
    float s = mod(-p.x - p.y / 2.0, 40.0) - 20.0;
    s = min(s, mod(p.x - p.y / 2.0, 40.0) - 20.0);
    s = max(s, mod(p.x + p.y / 2.0, 40.0) - 20.0);
    s = max(s, mod(-p.x + p.y / 2.0, 40.0) - 20.0);
    color = drawLine(color, darkRed, 0.75 * tint, thinTopoLineHalfThickness, s);
  }
  if (topographic > 0.5) {
    color = mix(color, vec4(0.0, 0.0, 0.0, 1.0), max(-0.4 * normal.y, 0.0));
    if (5.0 / pixelsPerMeter < thickTopoLineElevation) {
      vec4 lineColor = vec4(topoLineColorR, topoLineColorG, topoLineColorB, 1.0);
      float m = thickestTopoLineElevation;
      float s = levelGround ? m : abs((mod(e + m / 2.0, m) - m / 2.0) / g);
      if (s < thickestTopoLineHalfThickness + 0.5) {
        color = drawLine(color, lineColor, 1.0, thickestTopoLineHalfThickness, s);
      } else {
        m = thickTopoLineElevation;
        s = levelGround ? m : abs((mod(e + m / 2.0, m) - m / 2.0) / g);
        if (s < thickTopoLineHalfThickness + 0.5) {
          color = drawLine(color, lineColor, 0.9, thickTopoLineHalfThickness, s);
        } else if (20.0 / pixelsPerMeter < thinTopoLineElevation) {
          m = thinTopoLineElevation;
          s = levelGround ? m : abs((mod(e + m / 2.0, m) - m / 2.0) / g);
          color = drawLine(color, lineColor, 0.8, thinTopoLineHalfThickness, s);
        }
      }
    }
  }
  if (lowAltitudeWarning > 0.5) {
    float s = levelGround ? 1000000.0 : abs((e - dangerElevation) / g);
    color = drawLine(color, darkRed, 0.75, thickestTopoLineHalfThickness, s);
  }
  return color;
}

vec4 readingColor(float value) {
  if (value < 30000.0) {
    float t = clamp((value - 21000.0) / 9000.0, 0.0, 1.0);
    return vec4(vec3(t), 1.0);
  }
  float t = clamp((value - 30000.0) / 20000.0, 0.0, 1.0);
  return vec4(1.0, t, 0.0, 1.0);
}

void main() {
  vec2 tc = vTexCoord / vDivisor + vAddend;
  float W = vImageInfo.x;
  float H = vImageInfo.y;
  int format = int(vImageInfo.w);
  if (format == 12) {
    ivec2 L = ivec2(int(tc.x * W), int(tc.y * H));
    int h = int(H);
    float y = texelFetch(texture0, L, 0).r;
    float cb = texelFetch(texture0, ivec2(2 * (L.x / 2), h + L.y / 2), 0).r - 0.5;
    float cr = texelFetch(texture0, ivec2(2 * (L.x / 2) + 1, h + L.y / 2), 0).r - 0.5;
    fragColor = vec4(y + 1.370705 * cr, y - 0.698001 * cr - 0.337633 * cb, y + 1.732446 * cb, 1.0);
  } else if (format == 37332 || format == 37316) {
    fragColor = shadeTerrain(tc, W, H, vImageInfo.z, format == 37332);
  } else if (format == 37416) {
    uint value = texelFetch(texture2, ivec2(int(W * tc.x - 0.5), int(H * tc.y - 0.5)), 0).r;
    fragColor = readingColor(float(value));
  } else {
    vec4 texel = texture(texture0, tc);
    if (texel.a == 0.0) discard;
    fragColor = texel;
  }
}
