#pragma once
// A list of geographic points written as an ESRI point shapefile (main file,
// index, dBASE table with Latitude and Longitude, WGS 84 projection) packed
// uncompressed into one ZIP in the app folder, named for the local time.
#include "Foundation/GeoCoordinates.h"
#include "Platform/SaveQueue.h"

enum { ShapefilePointCapacity = 65536 };

struct ShapefilePoints {
  LngLat points[ShapefilePointCapacity];
  i32 count;  // the caller keeps it within the capacity
};

// Sets the whole result record to zero, then hands the ZIP to the save queue
// with it; status 16 ("Memory allocation failed") and nothing saved when a
// buffer could not be had. A point with a coordinate that is not finite or
// of magnitude 9,000 or more is left out of every file: its table text would
// not fit the 15-decimal column.
void convertCsvToShapefileZip(const ShapefilePoints* points, SaveQueue* saves, SaveResult* result);
