// Images, tiles, video and rasters; the divisor gives a projective mapping.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec2 divisor;
layout(location = 3) in vec2 addend;
layout(location = 4) in vec4 imageInfo;

out vec2 vTexCoord;
out vec2 vDivisor;
out vec2 vAddend;
flat out vec4 vImageInfo;

void main() {
  gl_Position = vec4(position, 1.0);
  vTexCoord = texCoord;
  vDivisor = divisor;
  vAddend = addend;
  vImageInfo = imageInfo;
}
