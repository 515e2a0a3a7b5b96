#include "Foundation/FoundationSelfTest.h"

#include "Foundation/Clipping3d.h"
#include "Foundation/Inflate.h"

namespace {

struct RayCase {
  i32 code;
  Vector3 origin;
  Vector3 direction;
  i32 hit;
};

// An origin on the top face's corner heading in; outside one face heading
// straight at it; outside all three axes with each axis direction; outside
// the x, y and z face at -0.5 with each axis direction.
const RayCase RayCases[30] = {
    {102, {0, 0, 1}, {0.5, 0.5, -0.5}, 1},
    {104, {0.5, -0.5, 0.5}, {0, 1, 0}, 1},
    {106, {-0.5, 0.5, 0.5}, {1, 0, 0}, 1},
    {108, {0.5, 0.5, 1.5}, {0, 0, -1}, 1},
    {110, {0.5, 1.5, 0.5}, {0, -1, 0}, 1},
    {112, {1.5, 0.5, 0.5}, {-1, 0, 0}, 1},
    {116, {-0.5, -0.5, -0.5}, {0, 0, 1}, 0},
    {118, {-0.5, -0.5, -0.5}, {0, 1, 0}, 0},
    {120, {-0.5, -0.5, -0.5}, {1, 0, 0}, 0},
    {122, {-0.5, -0.5, -0.5}, {0, 0, -1}, 0},
    {124, {-0.5, -0.5, -0.5}, {0, -1, 0}, 0},
    {126, {-0.5, -0.5, -0.5}, {-1, 0, 0}, 0},
    {130, {-0.5, 0.5, 0.5}, {0, 0, 1}, 0},
    {132, {-0.5, 0.5, 0.5}, {0, 1, 0}, 0},
    {134, {-0.5, 0.5, 0.5}, {1, 0, 0}, 1},
    {136, {-0.5, 0.5, 0.5}, {0, 0, -1}, 0},
    {138, {-0.5, 0.5, 0.5}, {0, -1, 0}, 0},
    {140, {-0.5, 0.5, 0.5}, {-1, 0, 0}, 0},
    {144, {0.5, -0.5, 0.5}, {0, 0, 1}, 0},
    {146, {0.5, -0.5, 0.5}, {0, 1, 0}, 1},
    {148, {0.5, -0.5, 0.5}, {1, 0, 0}, 0},
    {150, {0.5, -0.5, 0.5}, {0, 0, -1}, 0},
    {152, {0.5, -0.5, 0.5}, {0, -1, 0}, 0},
    {154, {0.5, -0.5, 0.5}, {-1, 0, 0}, 0},
    {158, {0.5, 0.5, -0.5}, {0, 0, 1}, 1},
    {160, {0.5, 0.5, -0.5}, {0, 1, 0}, 0},
    {162, {0.5, 0.5, -0.5}, {1, 0, 0}, 0},
    {164, {0.5, 0.5, -0.5}, {0, 0, -1}, 0},
    {166, {0.5, 0.5, -0.5}, {0, -1, 0}, 0},
    {168, {0.5, 0.5, -0.5}, {-1, 0, 0}, 0},
};

enum : i32 { HuffmanSlotLimit = 14, HuffmanSymbolF = 5, HuffmanSymbolH = 7 };

// The symbol a walk that takes the same bit at every level reaches, or -1.
i32 walkSameBit(const i32* slots, i32 used, i32 bit) {
  i32 at = bit;
  for (i32 step = 0; step < HuffmanSlotLimit && at < used; step++) {
    i32 value = slots[at];
    if (value <= 0) return -value;
    at = value + bit;
  }
  return -1;
}

}  // namespace

i32 testRayBoxIntersection() {
  const Box3d unitCube = {0, 0, 0, 1, 1, 1};
  for (const RayCase& c : RayCases) {
    i32 hit = intersectRayWithBox(unitCube, c.direction, c.origin) != 0;
    if (hit != c.hit) return c.code;
  }
  return 0;
}

i32 testHuffmanDecodeTree() {
  // "ABCDEFGH" with the code lengths 3, 3, 3, 3, 3, 2, 4, 4.
  const u8 lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
  i32 slots[HuffmanSlotLimit];
  i32 used = buildHuffmanDecodeTree(lengths, 8, slots, HuffmanSlotLimit);
  if (used > HuffmanSlotLimit || used <= 0) return 1;
  if (walkSameBit(slots, used, 0) != HuffmanSymbolF) return 1;
  if (walkSameBit(slots, used, 1) != HuffmanSymbolH) return 1;
  return 0;
}
