in vec3 vTexCoord;
flat in vec4 vCropRect;
out vec4 fragColor;

uniform sampler2D texture0;

void main() {
  vec2 p = gl_FragCoord.xy;
  if (p.x < vCropRect.x || p.x > vCropRect.y || p.y < vCropRect.z || p.y > vCropRect.w) discard;
  vec4 texel = texture(texture0, vTexCoord.xy);
  if (texel.a == 0.0) discard;
  fragColor = texel;
}
