#pragma once
// The map side of the terrain overlays (low-altitude warning, contours with
// hill shading, slope bands): the textured_2d program colours every pixel
// from the elevation texels, so each frame the overlay settings and the view
// go into the uniform block and every loaded elevation map is covered with
// quads carrying its texture.
#include "Foundation/Types.h"

struct ElevationMapLoader;
struct Preferences;
struct PanZoomView;
struct RendererInterface;

// dangerElevation in metres; fullyShow 1 tints everything above it at full
// strength; metric 1 gives contours every 5, 50 and 500 m, 0 every 20, 100
// and 1,000 ft. With all three overlays off nothing is touched.
void setupTerrainOverlayDraw(f32 dangerElevation, u32 fullyShow, const ElevationMapLoader* loader, f32 depth,
                             i32 metric, const Preferences* preferences, const PanZoomView* view,
                             RendererInterface* renderer);
