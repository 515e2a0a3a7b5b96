/*
 * Checks raycastToGeocentricMesh in two ways. Random rays over a GDAL-made GeoTIFF are compared
 * with a slow search that tries each triangle of the same mesh, and rays over a flat sea-level map
 * are compared with distances known in advance, from positions computed by cs2cs. Both tests go
 * from an ElevationImage through buildElevationQuadtree to a mesh slot, then cast with a mask of
 * loaded slots. Distances are in metres along the normalised direction, and a miss is infinity.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "GdalFixtures.h"
#include "Maps/GeoTiffReader.h"
#include "Maps/GeocentricMesh.h"
#include "Foundation/MathConstants.h"

using namespace maps_fixtures;

namespace {

// Infinity equals itself, so misses can be compared exactly, and any real distance is smaller when
// searching for the nearest hit.
const f64 NoHit = std::numeric_limits<f64>::infinity();

struct V3 {
  f64 x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
f64 dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Every triangle of every usable cell, hit only on its front face
// (Moller-Trumbore with the determinant's sign kept).
f64 bruteForce(const GeocentricMesh& mesh, V3 origin, V3 d) {
  f64 best = NoHit;
  auto at = [&](i64 c, i64 r) {
    MeshVertex v = mesh.vertices[r * mesh.width + c];
    // Vertices are stored in 1/256 metre steps.
    return V3{v.x / 256.0, v.y / 256.0, v.z / 256.0};
  };
  // A vertex with all three coordinates zero stands for a missing sample. One such corner rules
  // out the whole cell, both triangles.
  auto empty = [&](i64 c, i64 r) {
    MeshVertex v = mesh.vertices[r * mesh.width + c];
    return v.x == 0 && v.y == 0 && v.z == 0;
  };
  auto triangle = [&](V3 v0, V3 v1, V3 v2) {
    V3 e1 = v1 - v0, e2 = v2 - v0;
    V3 p = cross(d, e2);
    f64 det = dot(e1, p);
    // The determinant is positive only when the ray runs against the normal e1 x e2. Zero means a
    // parallel ray and negative a back face, so taking the absolute value here would let rays hit
    // from below.
    if (det <= 0) return;
    V3 s = origin - v0;
    f64 a = dot(s, p) / det;
    V3 q = cross(s, e1);
    f64 b = dot(d, q) / det;
    // a and b are the weights of v1 and v2; the hit is inside the triangle when neither is
    // negative and their sum is at most 1.
    if (a < 0 || b < 0 || a + b > 1) return;
    f64 t = dot(e2, q) / det;
    if (t > 0 && t < best) best = t;
  };
  for (i64 r = 1; r < mesh.height; ++r) {
    for (i64 c = 1; c < mesh.width; ++c) {
      if (empty(c - 1, r - 1) || empty(c, r - 1) || empty(c - 1, r) || empty(c, r)) continue;
      // Both triangles share the diagonal from (c, r-1) to (c-1, r) and wind the same way, so
      // their front faces point to the same side. Swapping two corners would turn one of them into
      // a back face.
      triangle(at(c - 1, r - 1), at(c - 1, r), at(c, r - 1));
      triangle(at(c, r), at(c, r - 1), at(c - 1, r));
    }
  }
  return best;
}

struct Meshes {
  GeocentricMesh slots[ElevationMapSlotCount] = {};
  ~Meshes() {
    // Runs for each slot, including those a test never built, which are still zeroed.
    for (GeocentricMesh& m : slots) freeGeocentricMesh(&m);
  }
};

// The ellipsoid's normal (geodetic up).
V3 upAt(f64 longitude, f64 latitude) {
  f64 lambda = longitude * Pi / 180, phi = latitude * Pi / 180;
  return {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
}

}  // namespace

// The mesh is built from a 90 by 70 Int16 raster, and the random generator has a fixed seed, so a
// failing ray's index can be reproduced.
TEST(Raycast, RandomRaysHitWhereEveryTriangleIsTried) {
  std::string log;
  GeoTiffKind kind = {"i16-none", "Int16", "-co COMPRESS=NONE", Equirectangular};
  std::string path = geoTiffFixture(kind, 90, 70, &log);
  ASSERT_FALSE(path.empty()) << log;
  std::vector<u8> file = readFile(path);
  ImageHolder holder;
  holder.image = parseGeoTiff(file.data(), (i64)file.size(), ElevationCustomTexelBudget, ElevationRowAlignment,
                              LngLatBox{0, 0, 0, 0}, nullptr);
  ASSERT_EQ(holder.image.error.length, 0);
  Meshes meshes;
  // Slot 2 only: the others are skipped although their bits are set.
  buildElevationQuadtree(&meshes.slots[2], &holder.image, nullptr, nullptr);
  ASSERT_NE(meshes.slots[2].block, nullptr);

  std::mt19937 random(26);
  std::uniform_real_distribution<f64> unit(0, 1);
  int hits = 0;
  for (int i = 0; i < 1000; ++i) {
    f64 longitude = EquirectangularWest + unit(random) * 0.089;
    f64 latitude = EquirectangularNorth - unit(random) * 0.069;
    f64 height = 600 + unit(random) * 2000;
    EcefPosition o = lngLatToEcef(LngLat{longitude, latitude}, height);
    // Mostly downward, a tenth upward.
    V3 up = upAt(longitude, latitude);
    V3 d = {unit(random) * 2 - 1, unit(random) * 2 - 1, unit(random) * 2 - 1};
    f64 along = dot(d, up);
    f64 wanted = i % 10 == 0 ? 0.3 : -0.2 - unit(random) * 3;
    // Replaces the part of d along up, which has unit length, by the wanted amount: if along is
    // 0.5 and wanted is -1, adding -1.5 times up leaves dot(d, up) at -1. The sideways part is
    // unchanged.
    d = {d.x + up.x * (wanted - along), d.y + up.y * (wanted - along), d.z + up.z * (wanted - along)};
    f64 length = std::sqrt(dot(d, d));
    V3 unitD = {d.x / length, d.y / length, d.z / length};
    f64 origin[3] = {o.x, o.y, o.z};
    f64 direction[3] = {d.x, d.y, d.z};
    // The direction goes in unnormalised, and the call must normalise it in place, which the next
    // three checks confirm.
    f64 ours = raycastToGeocentricMesh(meshes.slots, 0xF, origin, direction);
    EXPECT_NEAR(direction[0], unitD.x, 1e-15);
    EXPECT_NEAR(direction[1], unitD.y, 1e-15);
    EXPECT_NEAR(direction[2], unitD.z, 1e-15);
    f64 expected = bruteForce(meshes.slots[2], V3{o.x, o.y, o.z}, unitD);
    if (expected == NoHit) {
      EXPECT_EQ(ours, NoHit) << i;
    } else {
      ++hits;
      EXPECT_NEAR(ours, expected, 1e-3) << i;
    }
  }
  // Guards against a run in which nearly all rays miss and the comparison proves little.
  EXPECT_GT(hits, 500);
  // Not loaded: nothing is hit.
  f64 origin[3], direction[3];
  EcefPosition o = lngLatToEcef(LngLat{EquirectangularWest + 0.04, EquirectangularNorth - 0.03}, 2000);
  V3 up = upAt(EquirectangularWest + 0.04, EquirectangularNorth - 0.03);
  origin[0] = o.x, origin[1] = o.y, origin[2] = o.z;
  direction[0] = -up.x, direction[1] = -up.y, direction[2] = -up.z;
  // Mask 0x4 has just bit 2 set, the slot that was built; 0xB has bits 0, 1 and 3, so the same ray
  // must then miss.
  EXPECT_LT(raycastToGeocentricMesh(meshes.slots, 0x4, origin, direction), 2000);
  EXPECT_EQ(raycastToGeocentricMesh(meshes.slots, 0xB, origin, direction), NoHit);
}

TEST(Raycast, FlatOceanFromAboveBelowAndAside) {
  // A flat sea-level map, 0.1 degree of 1/360-degree texels.
  const f64 west = -123, north = 45;
  // Each row is 37 two-byte texels plus 2 bytes of padding, 76 in all, which matches rowStride.
  // Zero is a valid height here because noDataValue is -32768.
  std::vector<u8> texels(37 * 37 * 2 + 37 * 2, 0);
  ElevationImage image = {};
  image.width = 37;
  image.height = 37;
  image.rowStride = 76;
  image.colorFormat = ElevationTexelI16;
  image.noDataValue = -32768;
  image.projection.kind = GeoRasterEquirectangular;
  image.projection.equirectangular = EquirectangularFields{west, west + 0.1, north - 0.1, north, 36, 36, 0};
  // The vector owns these texels, so the image is not put in an ImageHolder, which would free them
  // as pages.
  image.texels = texels.data();
  Meshes meshes;
  buildElevationQuadtree(&meshes.slots[0], &image, nullptr, nullptr);

  // Positions 1000 m above and below the sea at a few places, by cs2cs.
  struct Case {
    f64 longitude, latitude, height, towardsUp;  // -1 looks down, 1 up, 0 along the ground
    f64 expected;
  };
  const Case cases[] = {
      {-122.95, 44.95, 1000, -1, 1000},     // straight down
      {-122.9234, 44.9321, 250, -1, 250},   // elsewhere, lower
      {-122.95, 44.95, -1000, 1, NoHit},    // from below: the back face
      {-122.95, 44.95, 1000, 1, NoHit},     // pointing away
      {-122.5, 44.95, 1000, -1, NoHit},     // beside the map
  };
  std::ostringstream lines;
  // 17 significant digits carry an f64 through text without loss.
  lines.precision(17);
  for (const Case& c : cases) lines << c.longitude << ' ' << c.latitude << ' ' << c.height << '\n';
  bool ok = true;
  std::vector<double> peer =
      runWithLines("cs2cs -f %.6f +proj=longlat +ellps=WGS84 +to +proj=geocent +ellps=WGS84", lines.str(), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(peer.size(), 3 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    V3 up = upAt(c.longitude, c.latitude);
    f64 origin[3] = {peer[3 * i], peer[3 * i + 1], peer[3 * i + 2]};
    // The length of 5 is deliberate: the expected distances hold only if the call normalises the
    // direction.
    f64 direction[3] = {up.x * c.towardsUp * 5, up.y * c.towardsUp * 5, up.z * c.towardsUp * 5};
    f64 t = raycastToGeocentricMesh(meshes.slots, 1, origin, direction);
    if (c.expected == NoHit) EXPECT_EQ(t, NoHit) << i;
    else EXPECT_NEAR(t, c.expected, 0.01) << i;  // the chord of a 300 m cell sags under 2 mm
  }

  // A zero direction answers infinity and stays zero.
  f64 origin[3] = {peer[0], peer[1], peer[2]};
  // Dividing by a zero length would give NaN, which these equality checks would catch.
  f64 zero[3] = {0, 0, 0};
  EXPECT_EQ(raycastToGeocentricMesh(meshes.slots, 1, origin, zero), NoHit);
  EXPECT_EQ(zero[0], 0);
  EXPECT_EQ(zero[1], 0);
  EXPECT_EQ(zero[2], 0);
}
