#include "Maps/GeocentricMesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "GdalFixtures.h"
#include "Maps/GeoTiffReader.h"

using namespace maps_fixtures;

namespace {

const f64 Infinity = std::numeric_limits<f64>::infinity();

// An image over caller-owned texels: texel (c, r) centred at
// (west + c spacing, north - r spacing).
struct TestImage {
  std::vector<u8> texels;
  ElevationImage image = {};
};

void makeImage(TestImage* t, u32 width, u32 height, u32 format, i32 noData, f64 west, f64 north, f64 spacing,
               const std::function<f64(u32, u32)>& value) {
  u32 size = elevationTexelSize(format);
  u32 stride = (width * size + 3) / 4 * 4;
  t->texels.assign((size_t)stride * height, 0);
  for (u32 r = 0; r < height; ++r) {
    for (u32 c = 0; c < width; ++c) {
      u8* p = t->texels.data() + (size_t)r * stride + c * size;
      f64 v = value(c, r);
      if (format == ElevationTexelI16) {
        i16 x = (i16)v;
        memcpy(p, &x, 2);
      } else if (format == ElevationTexelU16) {
        u16 x = (u16)v;
        memcpy(p, &x, 2);
      } else {
        f32 x = (f32)v;
        memcpy(p, &x, 4);
      }
    }
  }
  ElevationImage* image = &t->image;
  image->width = width;
  image->height = height;
  image->rowStride = stride;
  image->noDataValue = noData;
  image->colorFormat = format;
  image->projection.kind = GeoRasterEquirectangular;
  image->projection.equirectangular = EquirectangularFields{
      west, west + spacing * (width - 1), north - spacing * (height - 1), north, (f64)width - 1, (f64)height - 1, 0};
  // A one-texel axis still spans one spacing, as the readers describe it.
  if (height == 1) {
    image->projection.equirectangular.south = north - spacing;
    image->projection.equirectangular.height = 1;
  }
  image->texels = t->texels.data();
  computeElevationImageMinMax(image, image->texels, ElevationRowAlignment);
}

struct MeshHolder {
  GeocentricMesh mesh = {};
  ~MeshHolder() { freeGeocentricMesh(&mesh); }
};

bool nodeEmpty(const MeshBoxNode& n) {
  for (int k = 0; k < 3; ++k)
    if (n.minimum[k] != Infinity || n.maximum[k] != -Infinity) return false;
  return true;
}

bool vertexEmpty(const MeshVertex& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// The float GeoTIFF fixture GDAL writes, parsed whole.
struct FixtureImage {
  std::string path;
  ImageHolder holder;
};

void loadFixture(FixtureImage* f, int width, int height) {
  std::string log;
  GeoTiffKind kind = {"f32-none", "Float32", "-co COMPRESS=NONE", Equirectangular};
  f->path = geoTiffFixture(kind, width, height, &log);
  ASSERT_FALSE(f->path.empty()) << log;
  std::vector<u8> file = readFile(f->path);
  f->holder.image = parseGeoTiff(file.data(), (i64)file.size(), ElevationCustomTexelBudget, ElevationRowAlignment,
                                 LngLatBox{0, 0, 0, 0}, nullptr);
  ASSERT_EQ(f->holder.image.error.length, 0) << f->path;
}

// Earth-centred position of (longitude, latitude, height) by cs2cs.
std::vector<double> cs2csGeocentric(const std::vector<std::array<f64, 3>>& points, bool* ok) {
  std::ostringstream lines;
  lines.precision(17);
  for (const auto& p : points) lines << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  return runWithLines("cs2cs -f %.6f +proj=longlat +ellps=WGS84 +to +proj=geocent +ellps=WGS84", lines.str(), ok);
}

}  // namespace

TEST(GeocentricMesh, VerticesAndBoxesMatchProjAndGdal) {
  FixtureImage f;
  ASSERT_NO_FATAL_FAILURE(loadFixture(&f, 300, 200));
  const ElevationImage& image = f.holder.image;
  double gdalMin = 0, gdalMax = 0;
  ASSERT_TRUE(gdalMinMax(f.path, &gdalMin, &gdalMax));
  // gdalinfo prints six significant digits.
  EXPECT_NEAR(image.minimumElevation, gdalMin, 1e-3);
  EXPECT_NEAR(image.maximumElevation, gdalMax, 1e-3);

  MeshHolder m;
  u8 meshPercent = 0, boxPercent = 0;
  buildElevationQuadtree(&m.mesh, &image, &meshPercent, &boxPercent);
  ASSERT_NE(m.mesh.block, nullptr);
  EXPECT_EQ(m.mesh.blockSize, 87381u * 48 + 300u * 200 * 20);
  EXPECT_EQ(meshPercent, 100);
  EXPECT_EQ(boxPercent, 100);

  // Every texel against cs2cs, from the grid GDAL was given.
  std::vector<std::array<f64, 3>> points;
  std::vector<std::pair<u32, u32>> texels;
  for (u32 r = 0; r < image.height; r += 7) {
    for (u32 c = 0; c < image.width; c += 3) {
      f64 h = texelAt(image, c, r);
      if (h == image.noDataValue) {
        EXPECT_TRUE(vertexEmpty(m.mesh.vertices[r * image.width + c])) << c << ' ' << r;
        continue;
      }
      points.push_back({EquirectangularWest + c * EquirectangularSpacing,
                        EquirectangularNorth - r * EquirectangularSpacing, h});
      texels.push_back({c, r});
    }
  }
  bool ok = true;
  std::vector<double> peer = cs2csGeocentric(points, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(peer.size(), 3 * points.size());
  for (size_t i = 0; i < texels.size(); ++i) {
    const MeshVertex& v = m.mesh.vertices[texels[i].second * image.width + texels[i].first];
    EXPECT_NEAR(v.x / 256.0, peer[3 * i], 1 / 256.0) << texels[i].first << ' ' << texels[i].second;
    EXPECT_NEAR(v.y / 256.0, peer[3 * i + 1], 1 / 256.0);
    EXPECT_NEAR(v.z / 256.0, peer[3 * i + 2], 1 / 256.0);
  }

  // The frame is a rotation.
  const f64* R = m.mesh.frame;
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      f64 d = R[3 * a] * R[3 * b] + R[3 * a + 1] * R[3 * b + 1] + R[3 * a + 2] * R[3 * b + 2];
      EXPECT_NEAR(d, a == b ? 1 : 0, 1e-12);
    }
  }

  // Boxes against a brute-force pass over the vertices each leaf covers
  // (its block and the shared edge), and every parent over its children.
  i64 bw = (300 + 254) / 256, bh = (200 + 254) / 256;
  for (i64 j = 0; j < 256; ++j) {
    for (i64 i = 0; i < 256; ++i) {
      MeshBoxNode expected;
      for (int k = 0; k < 3; ++k) expected.minimum[k] = Infinity, expected.maximum[k] = -Infinity;
      for (i64 y = j * bh; y <= std::min<i64>(199, (j + 1) * bh); ++y) {
        for (i64 x = i * bw; x <= std::min<i64>(299, (i + 1) * bw); ++x) {
          MeshVertex v = m.mesh.vertices[y * 300 + x];
          if (vertexEmpty(v)) continue;
          f64 P[3] = {v.x / 256.0, v.y / 256.0, v.z / 256.0};
          for (int k = 0; k < 3; ++k) {
            f64 a = R[3 * k] * P[0] + R[3 * k + 1] * P[1] + R[3 * k + 2] * P[2];
            expected.minimum[k] = std::min(expected.minimum[k], a);
            expected.maximum[k] = std::max(expected.maximum[k], a);
          }
        }
      }
      const MeshBoxNode& node = m.mesh.levels[8][j * 256 + i];
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(node.minimum[k], expected.minimum[k]) << i << ' ' << j;
        ASSERT_EQ(node.maximum[k], expected.maximum[k]) << i << ' ' << j;
      }
    }
  }
  for (int level = 7; level >= 0; --level) {
    i64 side = (i64)1 << level;
    for (i64 n = 0; n < side * side; ++n) {
      const MeshBoxNode& parent = m.mesh.levels[level][n];
      i64 j = n / side, i = n % side;
      for (int c = 0; c < 4; ++c) {
        const MeshBoxNode& child = m.mesh.levels[level + 1][(2 * j + c / 2) * 2 * side + 2 * i + c % 2];
        for (int k = 0; k < 3; ++k) {
          ASSERT_LE(parent.minimum[k], child.minimum[k]);
          ASSERT_GE(parent.maximum[k], child.maximum[k]);
        }
      }
    }
  }
  // Upward is the third frame axis: the root's height span covers the relief.
  const MeshBoxNode& root = m.mesh.levels[0][0];
  EXPECT_GT(root.maximum[2] - root.minimum[2], gdalMax - gdalMin);
}

TEST(GeocentricMesh, EdgeCases) {
  struct Case {
    const char* name;
    u32 width, height, format;
    i32 noData;
    bool flat;  // every texel 0
    i64 vertices;  // expected texels with a vertex
    i64 lastLeafColumn;  // -1 when no leaf holds data
  };
  const Case cases[] = {
      // A flat map meshes every texel, no-data ones too.
      {"ocean", 40, 30, ElevationTexelI16, 0, true, 40 * 30, 39},
      // Unsigned values are never meshed.
      {"unsigned", 40, 30, ElevationTexelU16, 0, false, 0, -1},
      // Narrow: one texel per leaf column, those past the last one empty.
      {"narrow", 100, 3, ElevationTexelI16, -32768, false, 100 * 3, 99},
      // SRTM width: 15-texel blocks, the last ending on column 3600.
      {"srtm width", 3601, 2, ElevationTexelI16, -32768, false, 3601 * 2, 240},
      // One row: no division by zero in the progress.
      {"one row", 20, 1, ElevationTexelF32, -9999, false, 20, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage t;
    makeImage(&t, c.width, c.height, c.format, c.noData, -122, 45, 1 / 3600.0, [&](u32 x, u32 y) -> f64 {
      if (c.flat) return 0;
      return 100 + (x * 7 + y * 3) % 50;
    });
    MeshHolder m;
    u8 meshPercent = 7, boxPercent = 7;
    // Flat maps are made with their minimum and maximum set.
    if (c.flat) t.image.minimumElevation = t.image.maximumElevation = 0;
    buildElevationQuadtree(&m.mesh, &t.image, &meshPercent, &boxPercent);
    ASSERT_NE(m.mesh.block, nullptr);
    EXPECT_EQ(meshPercent, 100);
    EXPECT_EQ(boxPercent, 100);
    i64 made = 0;
    for (i64 k = 0; k < (i64)c.width * c.height; ++k) made += !vertexEmpty(m.mesh.vertices[k]);
    EXPECT_EQ(made, c.vertices);
    i64 last = -1;
    for (i64 i = 0; i < 256; ++i)
      if (!nodeEmpty(m.mesh.levels[8][i])) last = i;
    EXPECT_EQ(last, c.lastLeafColumn);
    EXPECT_EQ(nodeEmpty(m.mesh.levels[0][0]), c.lastLeafColumn < 0);
  }
}

TEST(GeocentricMesh, OutlineGridShapes) {
  struct Case {
    const char* name;
    i32 width, height;
    f64 spacingX, spacingY;  // degrees
    i32 fixed;
    i32 columns, rows;
  };
  // Near the equator, where Mercator stretches north-south by under 1e-6:
  // the rows are a little closer than the columns so that the aspect stays
  // just below 1 and 1/2.
  const Case cases[] = {
      {"square", 100, 100, 0.001, 0.000999, 0, 19, 19},
      {"twice as wide", 200, 100, 0.001, 0.000999, 0, 27, 14},
      {"fixed", 3601, 3601, 1 / 3600.0, 1 / 3600.0, 1, 2, 50},
      {"very tall", 2, 1000, 0.001, 0.001, 0, 2, 200},
      {"one column", 1, 50, 0.001, 0.001, 0, 2, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElevationMapSlot slot = {};
    slot.width = c.width;
    slot.height = c.height;
    slot.projection.kind = GeoRasterEquirectangular;
    // A one-texel axis still spans one spacing, as the readers describe it.
    i32 spanX = c.width > 1 ? c.width - 1 : 1;
    slot.projection.equirectangular = EquirectangularFields{
        0, c.spacingX * spanX, -c.spacingY * (c.height - 1), 0, (f64)spanX, (f64)c.height - 1, 0};
    buildElevationMapOutlineGrid(&slot, c.fixed);
    EXPECT_EQ(slot.meshColumns, c.columns);
    EXPECT_EQ(slot.meshRows, c.rows);
    // The corners are the corner texels; the first row is the northern edge.
    MapPoint first = slot.meshPoints[0];
    MapPoint last = slot.meshPoints[slot.meshColumns * slot.meshRows - 1];
    EXPECT_DOUBLE_EQ(first.x, 0);
    EXPECT_DOUBLE_EQ(first.y, 0);
    EXPECT_NEAR(last.x, longitudeToMapX(c.spacingX * (c.width - 1), 0), 1e-15);
    EXPECT_NEAR(last.y, latitudeToMapY(-c.spacingY * (c.height - 1)), 1e-15);
  }
}
