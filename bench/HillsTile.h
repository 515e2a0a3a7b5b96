#pragma once
// One SRTM-sized tile (3601 x 3601 texels, a degree square) of rolling hills
// between about 100 and 1,500 m, with its mesh built on first use, for the
// benchmarks over terrain.
#include <cmath>
#include <cstring>
#include <vector>

#include "Maps/ElevationMaps.h"
#include "Maps/GeocentricMesh.h"

inline const i32 TileSide = 3601;
inline const f64 TileWest = -123, TileSouth = 45;

// One SRTM tile of rolling hills between about 100 and 1,500 m.
struct Tile {
  std::vector<u8> texels;
  ElevationImage image = {};
  GeocentricMesh mesh = {};
  Tile() {
    u32 stride = TileSide * 2 + 2;
    texels.resize((size_t)stride * TileSide);
    for (i32 y = 0; y < TileSide; ++y) {
      for (i32 x = 0; x < TileSide; ++x) {
        i16 v = (i16)(800 + 500 * std::sin(x / 97.0) * std::cos(y / 131.0) + 200 * std::sin((x + y) / 23.0));
        memcpy(&texels[(size_t)y * stride + 2 * x], &v, 2);
      }
    }
    image.width = image.height = TileSide;
    image.rowStride = stride;
    image.noDataValue = -32768;
    image.minimumElevation = 100;
    image.maximumElevation = 1500;
    image.colorFormat = ElevationTexelI16;
    image.projection.kind = GeoRasterEquirectangular;
    image.projection.equirectangular =
        EquirectangularFields{TileWest, TileWest + 1, TileSouth, TileSouth + 1, TileSide - 1, TileSide - 1, 0};
    image.texels = texels.data();
  }
  ~Tile() { freeGeocentricMesh(&mesh); }
  const GeocentricMesh* meshes() {
    if (!mesh.block) buildElevationQuadtree(&mesh, &image, nullptr, nullptr);
    return &mesh;
  }
  f64 heightAt(f64 longitude, f64 latitude) const {
    i32 x = (i32)((longitude - TileWest) * 3600), y = (i32)((TileSouth + 1 - latitude) * 3600);
    i16 v;
    memcpy(&v, &texels[(size_t)y * image.rowStride + 2 * x], 2);
    return v;
  }
};
