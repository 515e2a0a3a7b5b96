#pragma once
// The list of images the program embeds, each with its size, how it is
// stored and how it is drawn.
#include "ImageCanvas.h"

enum class Store { Rgba, Rgb, Indexed, JpegSource };

struct ImageDesign {
  const char* name;
  int width, height;
  double designWidth;
  Store store;
  std::function<void(Canvas&)> draw;
};

std::vector<ImageDesign> imageDesigns();
