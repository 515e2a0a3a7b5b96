// A picture placed in perspective over the map.
layout(location = 0) in vec4 positionAndDistance;
layout(location = 1) in vec4 screenHalfSizeAndOffset;
layout(location = 2) in vec4 texCoordAndDepthFactor;
layout(location = 3) in vec4 cropRect;

out vec3 vTexCoord;
flat out vec4 vCropRect;

void main() {
  float d = positionAndDistance.w;
  vec3 world = positionAndDistance.xyz + vec3(0.0, 0.0, -d);
  vec3 zoomed = vec3(world.xy * d, world.z);
  float w = -zoomed.z;
  vec2 halfSize = screenHalfSizeAndOffset.xy;
  vec2 offset = screenHalfSizeAndOffset.zw;
  gl_Position = vec4((zoomed.xy + (offset - halfSize) * w) / halfSize, texCoordAndDepthFactor.w * w, w);
  vTexCoord = texCoordAndDepthFactor.xyz;
  vCropRect = cropRect;
}
