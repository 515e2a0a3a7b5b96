/*
 * Reads the georeferencing keys of a GeoTIFF and turns them into the projection that relates
 * positions to texels. readGeoKeyDirectory comes first: it walks the key directory, looks each key
 * up in the table for its kind of storage, logs it and keeps the values that matter in a
 * GeoKeyValues. buildGeoTiffProjection then checks those values for units, ellipsoid, tie points
 * and coordinate transformation, and fills in an equirectangular or an Albers projection. Both
 * return false with the reason in the image's error when the file cannot be used.
 */
#include "Maps/GeoKeys.h"

#include <cmath>

#include "Foundation/DebugOutput.h"
#include "Foundation/Formatter.h"

// Says which GeoKeyValues member a key goes to. KeyListed marks keys that have a label for the log
// but whose value is not kept; keepShort and keepDouble drop them in their default case.
enum GeoKeyField : u8 {
  KeyListed = 0,
  KeyModelType,
  KeyRasterType,
  KeyGeographicType,
  KeyGeogLinearUnits,
  KeyProjCoordTrans,
  KeyProjLinearUnits,
  KeyVerticalUnits,
  KeySemiMajorAxis,
  KeySemiMinorAxis,
  KeyInverseFlattening,
  KeyStandardParallel1,
  KeyStandardParallel2,
  KeyOriginLongitude,
  KeyOriginLatitude,
  KeyCenterLongitude,
  KeyFalseEasting,
  KeyFalseNorthing,
  KeyFalseOriginEasting,
  KeyFalseOriginNorthing,
  KeyGcsCitation,
  KeyPcsCitation,
};

// Where a key's value is stored: 0 means in the directory entry itself, the other two are the TIFF
// tags holding the shared doubles and the shared text.
enum : u16 {
  LocationShort = 0,
  LocationDouble = 34736,
  LocationAscii = 34737,
};

struct GeoKeyName {
  u16 id;
  const char* label;
  GeoKeyField field;
};

// The tables are split by storage, so a key is known only in its expected form: a longitude key
// stored as a short is logged as unrecognized and not kept.
static const GeoKeyName shortKeys[] = {
    {1024, "Model Type", KeyModelType},
    {1025, "Raster Type", KeyRasterType},
    {2048, "GCS Type", KeyGeographicType},
    {2050, "GCS Geodetic Datum", KeyListed},
    {2051, "GCS Prime Meridian", KeyListed},
    {2052, "GCS Linear Units", KeyGeogLinearUnits},
    {2054, "GCS Angular Units", KeyListed},
    {2056, "GCS Ellipsoid", KeyListed},
    {2060, "GCS Azimuth Units", KeyListed},
    {3072, "PCS Type", KeyListed},
    {3074, "PCS Projection", KeyListed},
    {3075, "PCS Transformation", KeyProjCoordTrans},
    {3076, "PCS Linear Units", KeyProjLinearUnits},
    {4096, "VCS Type", KeyListed},
    {4099, "VCS Units", KeyVerticalUnits},
};

// Keys marked KeyListed here, such as the scale factors, appear in the log but have no effect on
// the projection.
static const GeoKeyName doubleKeys[] = {
    {2053, "GCS Linear Unit Size", KeyListed},
    {2055, "GCS Angular Unit Size", KeyListed},
    {2057, "GCS Semi Major Axis", KeySemiMajorAxis},
    {2058, "GCS Semi Minor Axis", KeySemiMinorAxis},
    {2059, "GCS Inverse Flattening", KeyInverseFlattening},
    {2061, "GCS Prime Meridian Long", KeyListed},
    {3077, "PCS Linear Unit Size", KeyListed},
    {3078, "PCS Primary Standard Parallel", KeyStandardParallel1},
    {3079, "PCS Secondary Standard Parallel", KeyStandardParallel2},
    {3080, "PCS Natural Origin Longitude", KeyOriginLongitude},
    {3081, "PCS Natural Origin Latitude", KeyOriginLatitude},
    {3082, "PCS False Easting", KeyFalseEasting},
    {3083, "PCS False Northing", KeyFalseNorthing},
    {3084, "PCS False Origin Longitude", KeyListed},
    {3085, "PCS False Origin Latitude", KeyListed},
    {3086, "PCS False Origin Easting", KeyFalseOriginEasting},
    {3087, "PCS False Origin Northing", KeyFalseOriginNorthing},
    {3088, "PCS Center Longitude", KeyCenterLongitude},
    {3089, "PCS Center Latitude", KeyListed},
    {3090, "PCS Center Easting", KeyListed},
    {3091, "PCS Center Northing", KeyListed},
    {3092, "PCS Scale At Natural Origin", KeyListed},
    {3093, "PCS Scale At Center", KeyListed},
    {3094, "PCS Azimuth Angle", KeyListed},
    {3095, "PCS Straight Vertical Pole Longitude", KeyListed},
};

// There is no keep function for text; readGeoKeyDirectory stores the two citations itself.
static const GeoKeyName asciiKeys[] = {
    {1026, "Citation", KeyListed},
    {2049, "GCS Citation", KeyGcsCitation},
    {3073, "PCS Citation", KeyPcsCitation},
};

// N is deduced from the argument, so one linear search serves tables of different lengths. A null
// result means the key is logged as unrecognized.
template <i64 N>
static const GeoKeyName* findKeyName(const GeoKeyName (&table)[N], u16 id) {
  for (const GeoKeyName& k : table) {
    if (k.id == id) return &k;
  }
  return nullptr;
}

// When a key occurs twice the later value wins.
static void keepShort(GeoKeyValues* v, GeoKeyField field, u16 value) {
  switch (field) {
    case KeyModelType: v->modelType = value; break;
    case KeyRasterType: v->rasterType = value; break;
    case KeyGeographicType: v->geographicType = value; break;
    case KeyGeogLinearUnits:
      v->geogLinearUnits = value;
      // The flag separates a key that is present with value 0 from one that is missing;
      // buildGeoTiffProjection words its unit error by it.
      v->geogLinearUnitsSeen = true;
      break;
    case KeyProjCoordTrans:
      v->projCoordTrans = value;
      v->projCoordTransSeen = true;
      break;
    case KeyProjLinearUnits: v->projLinearUnits = value; break;
    case KeyVerticalUnits: v->verticalUnits = value; break;
    default: break;
  }
}

// Zero is a valid longitude or false offset, so those fields carry a seen flag.
// buildGeoTiffProjection falls back to a related key only when the flag is unset, not when the
// value is 0.
static void keepDouble(GeoKeyValues* v, GeoKeyField field, f64 value) {
  switch (field) {
    case KeySemiMajorAxis: v->semiMajorAxis = value; break;
    case KeySemiMinorAxis: v->semiMinorAxis = value; break;
    case KeyInverseFlattening: v->inverseFlattening = value; break;
    case KeyStandardParallel1: v->standardParallel1 = value; break;
    case KeyStandardParallel2: v->standardParallel2 = value; break;
    case KeyOriginLongitude:
      v->originLongitude = value;
      v->originLongitudeSeen = true;
      break;
    case KeyOriginLatitude: v->originLatitude = value; break;
    case KeyCenterLongitude:
      v->centerLongitude = value;
      v->centerLongitudeSeen = true;
      break;
    case KeyFalseEasting:
      v->falseEasting = value;
      v->falseEastingSeen = true;
      break;
    case KeyFalseNorthing:
      v->falseNorthing = value;
      v->falseNorthingSeen = true;
      break;
    case KeyFalseOriginEasting: v->falseOriginEasting = value; break;
    case KeyFalseOriginNorthing: v->falseOriginNorthing = value; break;
    default: break;
  }
}

// "label (id): value" or "Unrecognized (id): value[ (count = n)]".
static void writeKeyLine(const GeoKeyName* name, u16 id, u16 count, bool showCount, const u8* text, i64 textLength) {
  u8 buffer[600];
  ByteWriter w = makeByteWriter(buffer, sizeof buffer);
  writeCString(name ? name->label : "Unrecognized", &w);
  writeCString(" (", &w);
  writeString(stringFromInteger(id), &w);
  writeCString("): ", &w);
  writeBytes(text, textLength, &w);
  // Callers ask for the count only for unrecognized keys where it is not 1, since just one value
  // is printed.
  if (showCount) {
    writeCString(" (count = ", &w);
    writeString(stringFromInteger(count), &w);
    writeByte(')', &w);
  }
  writeByte('\n', &w);
  appendToDebugOutput(&w);
}

// Returns false so that a caller can set the error and leave in one statement; the id takes the
// place of '@' in the pattern.
static bool failKey(ElevationImage* image, const char* pattern, i64 id) {
  formatInt(&image->error, pattern, id);
  return false;
}

// The directory is a run of 16-bit values: a header of four, then four for each key (id, location,
// count, value or offset). After a failure the values may be partly filled and should not be used.
bool readGeoKeyDirectory(const u8* bytes, i64 length, const GeoTiffIfd* ifd, GeoKeyValues* values,
                         ElevationImage* image) {
  *values = GeoKeyValues{};
  u8 be = ifd->bigEndian;
  u64 position = ifd->geoKeyDirectoryPosition;
  u64 count = ifd->geoKeyDirectoryCount;
  // The count is in 16-bit values, hence the size of 2. This must pass before the header or any
  // entry is read.
  if (!tiffRangeInFile(position, count, 2, length)) {
    image->error = makeString("GeoKeyDirectoryTag lies outside the file");
    return false;
  }
  if (count < 4) return failKey(image, "GeoKey directory holds only @ values", (i64)count);
  // The number of keys is the header's fourth value, 6 bytes in.
  u64 keyCount = tiffU16(bytes + position + 6, be);
  // Ten keys need 4 + 4 * 10 = 44 values. This check keeps every entry read in the loop inside the
  // range tested above.
  if (4 + 4 * keyCount > count) {
    formatIntInt(&image->error, "GeoKey directory lists @ keys, more than its @ values hold", (i64)keyCount,
                 (i64)count);
    return false;
  }
  // The text range is tested when the first text key turns up, so a bad text tag does not fail a
  // file whose keys never use it.
  bool asciiChecked = false;
  for (u64 k = 0; k < keyCount; ++k) {
    // The header takes 8 bytes and so does each entry, so entry 2 starts 24 bytes into the
    // directory.
    const u8* entry = bytes + position + 8 + k * 8;
    u16 id = tiffU16(entry, be);
    u16 location = tiffU16(entry + 2, be);
    u16 keyCountField = tiffU16(entry + 4, be);
    u16 value = tiffU16(entry + 6, be);
    if (location == LocationShort) {
      const GeoKeyName* name = findKeyName(shortKeys, id);
      if (name) keepShort(values, name->field, value);
      String text = stringFromInteger(value);
      writeKeyLine(name, id, keyCountField, !name && keyCountField != 1, text.text, text.length);
    } else if (location == LocationDouble) {
      // The value is an index into the doubles, not a byte offset: index 3 lies 24 bytes in.
      u64 doublePosition = ifd->geoDoubleParamsPosition + 8 * (u64)value;
      // The index must lie within the tag's count and the eight bytes within the file; either test
      // alone could let a read go astray.
      if (value >= ifd->geoDoubleParamsCount || !tiffRangeInFile(doublePosition, 1, 8, length)) {
        return failKey(image, "GeoKey @ refers past the GeoDoubleParamsTag values", id);
      }
      f64 v = tiffF64(bytes + doublePosition, be);
      const GeoKeyName* name = findKeyName(doubleKeys, id);
      if (name) keepDouble(values, name->field, v);
      // Rounding affects only the log line; keepDouble has already received the full value.
      String text = stringFromDoubleTrimmed(v, 8);
      writeKeyLine(name, id, keyCountField, !name && keyCountField != 1, text.text, text.length);
    } else if (location == LocationAscii) {
      u64 asciiCount = ifd->geoAsciiParamsCount;
      if (!asciiChecked) {
        if (!tiffRangeInFile(ifd->geoAsciiParamsPosition, asciiCount, 1, length)) {
          image->error = makeString("GeoAsciiParamsTag lies outside the file");
          return false;
        }
        asciiChecked = true;
      }
      // An offset equal to the count is accepted and gives an empty text, because the length is
      // cut to what remains.
      if (value > asciiCount) return failKey(image, "GeoKey @ refers past the GeoAsciiParamsTag text", id);
      // The last byte is the GeoTIFF '|' terminator.
      u64 textLength = keyCountField == 0 || keyCountField >= 255 ? (u64)StringCapacity : keyCountField - 1u;
      // "NAD83|" with a count of 6 gives the 5 characters that buildGeoTiffProjection compares.
      // The cut stops a count that is too large from running past the tag's text.
      if (textLength > asciiCount - value) textLength = asciiCount - value;
      const u8* text = bytes + ifd->geoAsciiParamsPosition + value;
      const GeoKeyName* name = findKeyName(asciiKeys, id);
      if (name && name->field == KeyGcsCitation) values->gcsCitation = stringFromBytes(text, (i64)textLength);
      if (name && name->field == KeyPcsCitation) values->pcsCitation = stringFromBytes(text, (i64)textLength);
      writeKeyLine(name, id, keyCountField, false, text, (i64)textLength);
    }
  }
  // Entries with any other location are passed over without a log line or an error.
  return true;
}

// Truncation towards zero that stays defined for any value a file holds.
static i64 truncateKeyValue(f64 v) {
  // Only NaN differs from itself. The limits below sit just inside the i64 range of about 9.22e18,
  // because converting a double beyond that range is undefined.
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return (i64)v;
}

static bool fail(ElevationImage* image, const char* text) {
  image->error = makeString(text);
  return false;
}

// Needs values filled by readGeoKeyDirectory and changes them: missing ellipsoid axes are written
// back into v. The projection is written only after the checks shared by both kinds have passed.
bool buildGeoTiffProjection(const GeoTiffIfd* ifd, GeoKeyValues* v, ElevationImage* image,
                            GeoRasterProjection* projection) {
  const u16 Metre = 9001, ModelGeographic = 2;
  bool geographic = v->modelType == ModelGeographic;
  // The first unit that is not 0 wins, in the order geographic, projected, vertical.
  u16 unit = v->geogLinearUnits ? v->geogLinearUnits : v->projLinearUnits ? v->projLinearUnits : v->verticalUnits;
  // A geographic file has no use for a linear unit and GDAL writes none:
  // heights are metres then, as GDAL takes them.
  if (unit == 0 && geographic) unit = Metre;
  if (unit != Metre) {
    if (v->geogLinearUnitsSeen) {
      formatInt(&image->error, "Unsupported linear unit for geographic coordinate system: @", unit);
      return false;
    }
    return fail(image, "Geographic coordinate system linear units weren't defined");
  }

  // The citation identifies the datum even when the type code does not. Only axes that are 0 are
  // filled in, so axes given by the file still face the comparison below.
  if (v->geographicType == 4269 || stringEqualsCString(v->gcsCitation, "NAD83")) {
    if (v->semiMajorAxis == 0) v->semiMajorAxis = 6378137.0;
    if (v->semiMinorAxis == 0) v->semiMinorAxis = 6356752.3141;
  } else if (v->geographicType == 4326) {
    if (v->semiMajorAxis == 0) v->semiMajorAxis = 6378137.0;
    if (v->semiMinorAxis == 0) v->semiMinorAxis = 6356752.314245;
  } else if (v->semiMinorAxis == 0) {
    if (v->semiMajorAxis == 0) {
      formatInt(&image->error, "This file does not specify the ellipsoid for geographic coordinate system @",
                v->geographicType);
      if (v->gcsCitation.length > 0) {
        String message = image->error;
        formatStrStr(&image->error, "@ (@)", message, v->gcsCitation);
      }
      return false;
    }
    // 6378137 with an inverse flattening of 298.257223563 gives about 6356752.3142. With no
    // inverse flattening either, the minor axis stays 0 and the range test rejects it.
    if (v->inverseFlattening != 0) v->semiMinorAxis = v->semiMajorAxis - v->semiMajorAxis / v->inverseFlattening;
  }

  // Written as a negated conjunction so that NaN axes fail too. The limits are 0.01 m either side
  // of 6378137 and 6356752.314245, so the NAD83 minor axis of 6356752.3141 passes.
  if (!(v->semiMajorAxis >= 6378136.99 && v->semiMajorAxis <= 6378137.01 && v->semiMinorAxis >= 6356752.304245 &&
        v->semiMinorAxis <= 6356752.324245)) {
    // The axes are passed as whole thousandths of a metre, with 3 as the number of decimals.
    formatDecDec(&image->error,
                 "Earth ellipsoid is more than 1cm different from WGS84. Semi-major axis: @, Semi-minor axis: @",
                 truncateKeyValue(v->semiMajorAxis * 1000), 3, truncateKeyValue(v->semiMinorAxis * 1000), 3);
    return false;
  }

  // Three pairs of raster position (I, J) and model position (X, Y).
  Double2 raster[3], model[3];
  const GeoTiffTiePoint* t = ifd->tiePoints;
  // One tie point and the pixel scale stand in for three points: the others are made one texel to
  // the east and one to the north. Rows count southwards, so J - 1 goes with Y + scale.
  if (ifd->tiePointCount == 1) {
    raster[0] = {t[0].rasterI, t[0].rasterJ};
    model[0] = {t[0].modelX, t[0].modelY};
    raster[1] = {t[0].rasterI + 1, t[0].rasterJ};
    model[1] = {t[0].modelX + ifd->pixelScaleX, t[0].modelY};
    raster[2] = {t[0].rasterI, t[0].rasterJ - 1};
    model[2] = {t[0].modelX, t[0].modelY + ifd->pixelScaleY};
  } else if (ifd->tiePointCount == 3) {
    // Three tie points are used as given for the Albers mapping; the equirectangular branch takes
    // only the first one and the pixel scale.
    for (i32 k = 0; k < 3; ++k) {
      raster[k] = {t[k].rasterI, t[k].rasterJ};
      model[k] = {t[k].modelX, t[k].modelY};
    }
  } else {
    formatInt(&image->error, "Unsupported number of tie points: @", ifd->tiePointCount);
    return false;
  }
  // Pixel is area: the tie point names a texel's outer corner, texel
  // coordinates name its centre.
  if (v->rasterType == 1) {
    // A tie point at corner (0, 0) becomes (-0.5, -0.5), the corner's place when texel (0, 0)'s
    // centre is the origin.
    for (Double2& r : raster) {
      r.x -= 0.5;
      r.y -= 0.5;
    }
  }

  const u16 Equirectangular = 17, AlbersEqualArea = 11;
  bool equirectangular;
  if (!v->projCoordTransSeen) {
    // Degrees of a geographic model map to texels linearly.
    if (!geographic && !stringEqualsCString(v->pcsCitation, "WGS 84")) {
      return fail(image,
                  "Projective coordinate system transformation was not defined. Should be Equirectangular or Albers "
                  "equal area");
    }
    equirectangular = true;
  } else if (v->projCoordTrans == Equirectangular) {
    equirectangular = true;
  } else if (v->projCoordTrans == AlbersEqualArea) {
    equirectangular = false;
  } else {
    formatInt(&image->error,
              "Unsupported projective coordinate system transformation: @. Use Equirectangular or Albers Equal Area "
              "instead.",
              v->projCoordTrans);
    return false;
  }

  *projection = GeoRasterProjection{};
  if (equirectangular) {
    // Only geographic files may combine area pixels with this projection, so the half-texel shift
    // below works in degrees.
    if (v->rasterType == 1 && !geographic) {
      formatInt(&image->error, "Unsupported raster type for equirectangular projected coordinate system: @",
                v->rasterType);
      return false;
    }
    projection->kind = GeoRasterEquirectangular;
    EquirectangularFields& f = projection->equirectangular;
    f.west = t[0].modelX;
    f.north = t[0].modelY;
    if (v->rasterType == 1) {
      // Pixel is area (GDAL's way): texel (0, 0)'s centre lies from the tie
      // point by its raster position, which names corners.
      f.west -= raster[0].x * ifd->pixelScaleX;
      // Added because rows run south: a tie at raster (0, 0) gives raster[0].y = -0.5, and with a
      // scale of 0.001 north drops by 0.0005 to the centre of the first row.
      f.north += raster[0].y * ifd->pixelScaleY;
    }
    // The edges are the centres of the outermost texels, so there is one step fewer than texels:
    // 3601 columns of 1/3600 degree span exactly 1 degree.
    f.east = f.west + ((f64)ifd->width - 1) * ifd->pixelScaleX;
    f.south = f.north - ((f64)ifd->height - 1) * ifd->pixelScaleY;
    // These hold the steps between first and last texel, matching the edges above, not the texel
    // counts.
    f.width = (f64)ifd->width - 1;
    f.height = (f64)ifd->height - 1;
    return true;
  }

  // Tested on its own because the metre accepted above may have come from the geographic unit key,
  // which says nothing about projected coordinates.
  if (v->projLinearUnits != Metre) {
    formatInt(&image->error, "Unsupported linear unit for projected coordinate system: @", v->projLinearUnits);
    return false;
  }
  f64 originLongitude = v->originLongitude;
  // The centre longitude steps in only when the origin key is missing; an origin explicitly given
  // as 0 is kept.
  if (!v->originLongitudeSeen && v->centerLongitudeSeen) originLongitude = v->centerLongitude;
  // The projection's metres count from its origin; the file's from the
  // origin moved by the false easting and northing.
  f64 falseEasting = v->falseEastingSeen ? v->falseEasting : v->falseOriginEasting;
  // As with the easting, a false northing that is present wins even when it is 0, and otherwise
  // the false origin's value is used.
  f64 falseNorthing = v->falseNorthingSeen ? v->falseNorthing : v->falseOriginNorthing;
  // Has to happen before the mapping is built: with a false easting of 500000, a tie point at X =
  // 500000 lies at 0 in the projection's own metres.
  for (Double2& m : model) {
    m.x -= falseEasting;
    m.y -= falseNorthing;
  }
  // The model points come first and the raster points second, so the mapping leads from projected
  // metres to texel coordinates, the direction a height lookup needs. The raster points already
  // carry the half-texel shift for area pixels.
  AffineTransformation mapping = createAffineTransformation(model[0], model[1], model[2], raster[0], raster[1], raster[2]);
  *projection = initAlbersEqualAreaProjection(v->semiMajorAxis, v->semiMinorAxis,
                                              LngLat{originLongitude, v->originLatitude}, v->standardParallel1,
                                              v->standardParallel2, mapping);
  return true;
}
