// The designs of the program's images, drawn with the canvas of
// ImageCanvas.h, and the list of them in the order of the program's table.
//
// Sections:
//   Colours and noise                 the house colours, the maps' noise
//   Map pins, marker symbols, drone arrows, badges, map-source pictures,
//   overlay tiles                     what the images below draw with
//   Shared pieces                     batteries, signal, waypoints, gears, aircraft, the Talvik
//   The lists, one step a group:      addOwnMarks, addStatusBarAndTools, addPayloads,
//                                     addMapDrawingTools, addDroneOnTheMap, addMapOverlays,
//                                     addConnectionsAndSetup, addMapSources,
//                                     addImagesOutsideTheTable
//   imageDesigns                      every group's images, in the table's order
#include "ImageDesigns.h"
#include "Foundation/MathConstants.h"

#include <cmath>
#include <cstring>

// Square icons are drawn in a 100-unit box whatever their pixel size. The
// house style: white pictograms with a dark edge for the bars and menus,
// saturated fills with white or dark edges for anything drawn over a map, and
// the drawing colours of the map editor (the KML colours) wherever a colour
// is chosen by the user.

namespace {

const Color White = rgb(0xFFFFFF);
const Color Ink = rgb(0x15191E);
// The same colour as Ink at 85 percent, so a rim lets a little of what lies below it through.
const Color Edge = rgb(0x15191E, 0.85);
const Color Slate = rgb(0x2B3138);
const Color Accent = rgb(0x0064E3);  // the interface's selection colour
const Color DimWhite = rgb(0xFFFFFF, 0.3);

// The name becomes part of file names such as "line_tool_red.png". Each row yields one image in
// three groups, the line tools, the drone paths and the KMZ dots, and the order of the rows is the
// order of those images in the list.
struct DrawingColor {
  const char* name;
  Color color;
};
// The map editor's colours, as its KML styles write them.
const DrawingColor drawingColors[7] = {
    {"red", rgb(0xDD0000)},  {"orange", rgb(0xDD7000)}, {"yellow", rgb(0xFFDD00)}, {"aqua", rgb(0x00CCCA)},
    {"blue", rgb(0x0064E3)}, {"purple", rgb(0x83029E)}, {"white", rgb(0xFFFFFF)},
};

// A white pictogram with a dark edge and a soft shadow, readable on the dark
// bars and on light map imagery alike.
void pictogram(Canvas& c, const Shape& s, Color fill = White) {
  // The shadow goes down first so that the shape covers its middle. It reaches 1.5 + 2.5 = 4 units
  // past the shape at the sides and 1.8 more below; a shape nearer to the border than that loses
  // part of it.
  c.fillSoft(moved(grow(s, 1.5), {0, 1.8}), rgb(0x000000, 0.35), 2.5);
  c.fillOutlined(s, fill, Edge, 2.2);
}

// Closed Catmull-Rom curve through the points.
std::vector<Vec> smoothClosed(const std::vector<Vec>& p, int steps = 10) {
  std::vector<Vec> out;
  size_t n = p.size();
  for (size_t i = 0; i < n; i += 1) {
    // The indices wrap round, so the curve closes without repeating a point. Adding n before the -
    // 1 matters because size_t is unsigned: for i = 0 it would otherwise wrap far past the end.
    Vec p0 = p[(i + n - 1) % n], p1 = p[i], p2 = p[(i + 1) % n], p3 = p[(i + 2) % n];
    for (int s = 0; s < steps; s += 1) {
      double t = (double)s / steps, t2 = t * t, t3 = t2 * t;
      auto f = [&](double a, double b, double c, double d) {
        // At t = 0 this is exactly b, so the curve passes through the given points; at t = 1 it
        // would be c. The loop stops one step short of that because the next stretch emits c
        // itself. Ten points at 8 steps give 80.
        return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
      };
      out.push_back({f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y)});
    }
  }
  return out;
}

// ---- Noise for the map pictures ---------------------------------------------------------
double hash2(int x, int y, int seed) {
  // Unsigned arithmetic wraps by definition, so negative cells work too. The same cell and seed
  // give the same value, which makes the pictures come out alike on every run; the masked 24 bits
  // are scaled to 0..1, both ends included.
  unsigned h = (unsigned)x * 374761393u + (unsigned)y * 668265263u + (unsigned)seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xFFFFFF) / (double)0xFFFFFF;
}
double valueNoise(double x, double y, int seed) {
  // floor and not a plain cast: -0.3 must fall into cell -1 with the fraction 0.7. A cast would
  // put it into cell 0 and leave a seam along the axes.
  int xi = (int)floor(x), yi = (int)floor(y);
  double fx = x - xi, fy = y - yi;
  // Easing the fractions flattens the slope at the cell borders, so the grid of the four mixed
  // corner values does not show as creases.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  double a = hash2(xi, yi, seed), b = hash2(xi + 1, yi, seed), c = hash2(xi, yi + 1, seed), d = hash2(xi + 1, yi + 1, seed);
  return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}
double fbm(double x, double y, int seed, int octaves = 5) {
  double sum = 0, amplitude = 0.5, total = 0;
  for (int i = 0; i < octaves; i += 1) {
    // Each octave has its own seed and half the weight of the one before. The frequency grows by
    // 2.03 instead of 2 so the cell borders of the octaves do not fall on one another.
    sum += amplitude * valueNoise(x, y, seed + i * 17);
    total += amplitude;
    x *= 2.03, y *= 2.03, amplitude *= 0.5;
  }
  // Dividing by the summed weights, 0.96875 for five octaves, keeps the result in 0..1, so
  // thresholds on it keep their range when the number of octaves changes.
  return sum / total;
}

// ---- Map pins ---------------------------------------------------------------------------
Shape pin(Vec head, double r, Vec tip) {
  double l = tip.y - head.y;
  // The sides touch the head where they are tangent to it, at the angle phi from straight down
  // with cos phi = r / l. For head {50, 35}, r 29 and tip y 96, l is 61 and the touching points
  // lie at about {75.5, 48.8} and {24.5, 48.8}. The tip must be directly below the head and
  // farther away than r, or acos has no answer.
  double phi = acos(r / l);
  Vec a{head.x + r * sin(phi), head.y + r * cos(phi)}, b{head.x - r * sin(phi), head.y + r * cos(phi)};
  return unite(circle(head, r), polygon({tip, a, b}));
}

// ---- The marker symbols ------------------------------------------------------------------
// Drawn in the units of the marker table: x right and y up, the image spans
// -1..1 around the centre.
struct Frame {
  // cx and cy are the canvas position of the marker origin and s is the number of canvas units in
  // one marker unit.
  double cx, cy, s;
  // The minus turns the markers' upward y into the canvas's downward y. Lengths go through l
  // instead, which has no offset and no sign change.
  Vec p(double x, double y) const { return {cx + x * s, cy - y * s}; }
  double l(double v) const { return v * s; }
  std::vector<Vec> ps(const std::vector<Vec>& points) const {
    std::vector<Vec> out;
    for (Vec v : points) out.push_back(p(v.x, v.y));
    return out;
  }
};

// The frame that fills the icon with a symbol whose extent is the box.
Frame iconFrame(double x0, double x1, double y0, double y1, double fill = 84) {
  // The longer side sets the scale, so the proportions stay, and the middle of the box lands on
  // {50, 50}. Fire spans -0.5..0.5 by -0.4..0.6, so s is 84 and cy is 50 + 0.1 * 84 = 58.4; its
  // top at 0.6 then lands on y 8 and its bottom on y 92.
  double s = fill / std::max(x1 - x0, y1 - y0);
  return {50 - (x0 + x1) / 2 * s, 50 + (y0 + y1) / 2 * s, s};
}

// Positions and widths go through the frame, so one function serves the large icon and the smaller
// map marker; only the shadow's offset and softness are fixed in canvas units. The other symbol
// functions follow the same pattern.
void flagSymbol(Canvas& c, const Frame& f) {
  Shape pole = capsule(f.p(-0.15, -0.28), f.p(-0.15, 0.79), f.l(0.035));
  Shape base = ellipse(f.p(-0.15, -0.29), f.l(0.1), f.l(0.035));
  std::vector<Vec> cloth = smoothClosed(
      {{-0.12, 0.785}, {0.1, 0.8}, {0.36, 0.74}, {0.635, 0.785}, {0.64, 0.5}, {0.635, 0.23}, {0.36, 0.19},
       {0.1, 0.25}, {-0.12, 0.23}, {-0.13, 0.5}},
      8);
  // The shadow is one united shape, since two translucent shadows would darken where they overlap.
  // In rgb(0, 0.35) the 0 is the hex colour black and 0.35 is the alpha.
  c.fillSoft(moved(grow(unite(pole, polygon(f.ps(cloth))), f.l(0.02)), {0, 2}), rgb(0, 0.35), 3);
  c.fillOutlined(unite(pole, base), rgb(0xD8DCE0), Edge, f.l(0.03));
  c.fillOutlined(polygon(f.ps(cloth)), White, Edge, f.l(0.035));
}

void obstructionSymbol(Canvas& c, const Frame& f) {
  // Growing a polygon rounds its outer corners, because the distance outside a corner is measured
  // to the corner point. The sign therefore reaches 0.06 beyond the listed corners.
  Shape sign = grow(polygon(f.ps({{0, 0.56}, {0.43, -0.33}, {-0.43, -0.33}})), f.l(0.06));
  c.fillSoft(moved(grow(sign, f.l(0.02)), {0, 2}), rgb(0, 0.35), 3);
  c.fillOutlined(sign, rgb(0xD7261E), Edge, f.l(0.03));
  c.fill(grow(polygon(f.ps({{0, 0.4}, {0.3, -0.25}, {-0.3, -0.25}})), f.l(0.03)), White);
  // A lattice mast above the number.
  Color mast = rgb(0x22262B);
  // The mast stays at or above y = 0.06, less its line width, which leaves the lower part of the
  // white triangle free for the number. Uniting the strokes lets them be filled in one go.
  std::vector<Shape> parts = {
      capsule(f.p(-0.1, 0.06), f.p(0, 0.4), f.l(0.018)),     capsule(f.p(0.1, 0.06), f.p(0, 0.4), f.l(0.018)),
      capsule(f.p(-0.08, 0.12), f.p(0.06, 0.22), f.l(0.012)), capsule(f.p(0.08, 0.12), f.p(-0.05, 0.22), f.l(0.012)),
      capsule(f.p(-0.04, 0.26), f.p(0.03, 0.33), f.l(0.012)), capsule(f.p(-0.14, 0.06), f.p(0.14, 0.06), f.l(0.018)),
      circle(f.p(0, 0.42), f.l(0.035))};
  c.fill(unite(parts), mast);
}

// The points run round the outline from the bottom, up the right side and down the left; the order
// matters, since smoothClosed joins neighbours. They span y -0.4..0.6, which is the extent given
// for fire in markerKinds.
std::vector<Vec> outerFlame() {
  return smoothClosed({{0, -0.4},     {0.3, -0.36},  {0.46, -0.18}, {0.47, 0.05}, {0.37, 0.24},
                       {0.38, 0.44},  {0.22, 0.33},  {0.13, 0.45},  {0.04, 0.6},  {-0.1, 0.4},
                       {-0.25, 0.43}, {-0.31, 0.22}, {-0.45, 0.05}, {-0.46, -0.18}, {-0.3, -0.36}});
}
std::vector<Vec> innerFlame() {
  return smoothClosed({{0, -0.35},   {0.25, -0.3},   {0.32, -0.1},   {0.27, 0.1},  {0.15, 0.2},
                       {0.07, 0.36}, {-0.05, 0.21},  {-0.19, 0.14},  {-0.31, -0.05}, {-0.27, -0.28}});
}

void flame(Canvas& c, const Frame& f, bool core) {
  Shape outer = polygon(f.ps(outerFlame()));
  c.fillSoft(moved(grow(outer, f.l(0.02)), {0, 2}), rgb(0, 0.35), 3);
  // Layers from the largest to the smallest: rim, outer flame, inner flame and, when asked for,
  // the bright core. Each one covers the middle of the layer below it, so the order cannot change.
  c.fill(grow(outer, f.l(0.035)), Edge);
  // The gradient's ends are taken through the frame as well, so the colours keep their place on
  // the flame at any size.
  c.fill(outer, linear(f.p(0, -0.4), rgb(0xD42A12), f.p(0, 0.6), rgb(0xFF7A1A)));
  c.fill(polygon(f.ps(innerFlame())), linear(f.p(0, -0.35), rgb(0xFFB21E), f.p(0, 0.36), rgb(0xFFD84A)));
  if (core) c.fill(ellipse(f.p(0, -0.12), f.l(0.21), f.l(0.2)), rgb(0xFFF4C2));
}

void fireSymbol(Canvas& c, const Frame& f) { flame(c, f, true); }

void smokeSymbol(Canvas& c, const Frame& f) {
  struct Puff {
    double x, y, r;
    unsigned color;
  };
  const Puff puffs[] = {{0.02, 0.02, 0.09, 0x8E959C}, {0.15, 0.17, 0.14, 0x9AA1A8}, {0.3, 0.32, 0.2, 0xAEB4BA},
                        {0.65, 0.42, 0.19, 0xB9BEC3}, {0.63, 0.66, 0.19, 0xC7CBCF}, {0.42, 0.57, 0.27, 0xE4E6E8}};
  std::vector<Shape> all;
  for (const Puff& p : puffs) all.push_back(circle(f.p(p.x, p.y), f.l(p.r)));
  // Shadow and rim come from the union of the puffs, so the dark edge runs round the whole cloud
  // and no line is drawn between puffs. The puffs are then painted in array order, the large light
  // one last and so in front.
  Shape cloud = unite(all);
  c.fillSoft(moved(grow(cloud, f.l(0.02)), {0, 2}), rgb(0, 0.35), 3);
  c.fill(grow(cloud, f.l(0.035)), Edge);
  for (const Puff& p : puffs) {
    Vec centre = f.p(p.x, p.y);
    // The light spot sits 0.3 r left of and above the puff's centre. The far rim is about 1.42 r
    // away from it, so a gradient of 1.4 r reaches the full colour just at the lower right.
    c.fill(circle(centre, f.l(p.r)), radial(centre + Vec{-f.l(p.r) * 0.3, -f.l(p.r) * 0.3}, f.l(p.r) * 1.4,
                                             mix(rgb(p.color), White, 0.35), rgb(p.color)));
  }
}

void heatSymbol(Canvas& c, const Frame& f) {
  Shape tube = capsule(f.p(0, 0.2), f.p(0, 0.85), f.l(0.12));
  Shape bulb = circle(f.p(0, 0.01), f.l(0.27));
  Shape body = unite(tube, bulb);
  c.fillSoft(moved(grow(body, f.l(0.02)), {0, 2}), rgb(0, 0.35), 3);
  c.fillOutlined(body, White, Edge, f.l(0.035));
  c.fill(capsule(f.p(0, 0.2), f.p(0, 0.62), f.l(0.055)), rgb(0xE0301E));
  // The pale disc painted next is 0.05 smaller, so this red one remains as a ring. The column
  // above is drawn first, and its lower end disappears under the two discs.
  c.fill(circle(f.p(0, 0.01), f.l(0.23)), rgb(0xE0301E));
  c.fill(circle(f.p(0, 0.01), f.l(0.18)), rgb(0xFFE3DA));
  for (int i = 0; i < 4; i += 1) {
    // The scale marks stand at 0.4, 0.51, 0.62 and 0.73, to the right of the tube's 0.12 half
    // width.
    double y = 0.4 + 0.11 * i;
    c.fill(capsule(f.p(0.13, y), f.p(0.2, y), f.l(0.016)), Ink);
  }
}

void laserSymbol(Canvas& c, const Frame& f) {
  Color red = rgb(0xE3241B);
  Shape ring = circle(f.p(0, 0.01), f.l(0.28));
  Shape beam = capsule(f.p(0, 0.88), f.p(0, 0.28), f.l(0.035));
  // Left, right and lower cross-hair marks. There is none at the top, where the beam comes in.
  std::vector<Shape> ticks = {capsule(f.p(-0.48, 0.01), f.p(-0.35, 0.01), f.l(0.03)),
                              capsule(f.p(0.35, 0.01), f.p(0.48, 0.01), f.l(0.03)),
                              capsule(f.p(0, -0.34), f.p(0, -0.29), f.l(0.03))};
  Shape all = unite({ring, beam, unite(ticks)});
  c.fillSoft(moved(grow(all, f.l(0.02)), {0, 2}), rgb(0, 0.35), 3);
  // The glow lies over the shadow and under the rim, so its inner part is covered and only the
  // soft outer part stays visible along the beam.
  c.fillSoft(grow(beam, f.l(0.04)), rgb(0xFF3B30, 0.5), f.l(0.05));
  c.fill(grow(all, f.l(0.035)), Edge);
  c.fill(ring, red);
  // Turns the red disc into a ring 0.07 wide. The beam is filled after it, and the thin light line
  // on top of the beam comes last.
  c.fill(circle(f.p(0, 0.01), f.l(0.21)), White);
  c.fill(unite(beam, unite(ticks)), red);
  c.fill(capsule(f.p(0, 0.86), f.p(0, 0.3), f.l(0.012)), rgb(0xFFD0CC));
}

void isolatedHeatSymbol(Canvas& c, const Frame& f) {
  Vec centre = f.p(0, 0);
  Shape disc = circle(centre, f.l(0.36));
  c.fillSoft(moved(grow(disc, f.l(0.02)), {0, 2}), rgb(0, 0.35), 3);
  c.fill(grow(disc, f.l(0.035)), Edge);
  c.fill(disc, radial(centre, f.l(0.36), rgb(0xFFF1A8), rgb(0xE2331C)));
  for (int i = 0; i < 3; i += 1) {
    // Rings at 0.1, 0.19 and 0.28, inside the disc's radius of 0.36. At 55 percent alpha the
    // gradient below still shows through them.
    c.fill(outline(circle(centre, f.l(0.1 + 0.09 * i)), f.l(0.012)), rgb(0x8A1208, 0.55));
  }
}

void spotFireSymbol(Canvas& c, const Frame& f) {
  Vec centre = f.p(0, 0);
  Shape disc = circle(centre, f.l(0.37));
  c.fillSoft(moved(grow(disc, f.l(0.02)), {0, 2}), rgb(0, 0.35), 3);
  c.fill(grow(disc, f.l(0.035)), Edge);
  c.fill(disc, rgb(0xFFFFFF, 0.92));
  // A band 0.04 to each side of 0.33 covers 0.29..0.37 and so ends exactly at the disc's edge.
  c.fill(outline(circle(centre, f.l(0.33)), f.l(0.04)), rgb(0xD42A12));
  // A frame with half the scale shrinks the whole flame without a second set of points. The bright
  // core is left out, and the frame is raised by 0.02.
  flame(c, Frame{f.cx, f.cy - f.l(0.02), f.s * 0.5}, false);
}

struct MarkerKind {
  const char* name;     // as in "<name>_icon.png" and "<name>_marker.png"
  // Used only for the icons, which are scaled until this box fills them. Values smaller than the
  // real symbol would push it over the icon's edge. The map markers ignore the box and keep the
  // symbol at its place in marker units.
  double x0, x1, y0, y1;  // the symbol's extent in marker units
  void (*draw)(Canvas&, const Frame&);
};
// Three loops in addMapDrawingTools go over this table, so a new row adds an icon, a selected icon
// and a marker, each within its own group of the list.
const MarkerKind markerKinds[8] = {
    {"flag_white", -0.2, 0.65, -0.3, 0.8, flagSymbol},
    {"obstruction", -0.5, 0.5, -0.4, 0.65, obstructionSymbol},
    {"fire", -0.5, 0.5, -0.4, 0.6, fireSymbol},
    {"smoke", -0.1, 0.85, -0.1, 0.85, smokeSymbol},
    {"heat", -0.3, 0.3, -0.3, 0.9, heatSymbol},
    {"laser", -0.5, 0.5, -0.3, 0.9, laserSymbol},
    {"isolated_heat", -0.4, 0.4, -0.4, 0.4, isolatedHeatSymbol},
    {"spot_fire", -0.4, 0.4, -0.4, 0.4, spotFireSymbol},
};

// A chosen tool: the pictogram on a rounded square in the selection colour.
void selectedBackground(Canvas& c) {
  Shape tile = rect(3, 3, 97, 97, 18);
  c.fill(tile, withAlpha(Accent, 0.92));
  // The frame's centre line is inset by 1.5, and the radius is smaller by the same 1.5 so the
  // corners stay concentric. With 1.6 to each side it covers 2.9..6.1 and hides the tile's edge.
  c.fill(outline(rect(4.5, 4.5, 95.5, 95.5, 16.5), 1.6), White);
}

// ---- Drone arrows -------------------------------------------------------------------------
Shape arrowHead(bool withRotors) {
  // The head is smaller when rotors surround it. Both outlines are notched at the tail and point
  // up, which is the direction of zero degrees for polar.
  if (withRotors) return polygon({{50, 18}, {72, 76}, {50, 63}, {28, 76}});
  return polygon({{50, 6}, {83, 88}, {50, 68}, {17, 88}});
}
std::vector<double> rotorAngles(int rotors) {
  if (rotors == 3) return {300, 60, 180};
  if (rotors == 6) return {30, 90, 150, 210, 270, 330};
  // Any other count, 0 included, gets the four diagonal angles. A drone without rotors must
  // therefore be handled by the caller, as droneSilhouette and droneArrow do.
  return {45, 135, 225, 315};
}
const Vec DroneCentre{50, 50};
// The rotor's outer edge lies 34 + 13 = 47 from the centre, and its dark rim at 48.2, just inside
// the 50 units there are to the border. Larger values would be cut off at the angles 0, 90, 180
// and 270.
const double RotorDistance = 34, RotorRadius = 13;

Shape droneSilhouette(int rotors) {
  // The sizes follow those of droneArrow, slightly grown, so the shadow image matches the arrow
  // image with the same number of rotors. A change to one needs the other to follow.
  std::vector<Shape> parts = {grow(arrowHead(rotors > 0), 3)};
  for (double a : rotorAngles(rotors)) {
    if (!rotors) break;
    parts.push_back(circle(polar(DroneCentre, RotorDistance, a), RotorRadius + 1.5));
    parts.push_back(capsule(DroneCentre, polar(DroneCentre, RotorDistance, a), 3.5));
  }
  return unite(parts);
}

void droneArrow(Canvas& c, int rotors, Color fill, Color edge) {
  if (rotors) {
    // The arms are finished before the rotors start, in a loop of their own. In a single loop the
    // rim of a later arm could run over a rotor already drawn.
    for (double a : rotorAngles(rotors)) {
      Vec r = polar(DroneCentre, RotorDistance, a);
      c.fill(capsule(DroneCentre, r, 3.2), Edge);
      c.fill(capsule(DroneCentre, r, 1.8), rgb(0x4A525C));
    }
    for (double a : rotorAngles(rotors)) {
      Vec r = polar(DroneCentre, RotorDistance, a);
      c.fill(circle(r, RotorRadius + 1.2), Edge);
      c.fill(circle(r, RotorRadius), rgb(0xFFFFFF, 0.45));
      // A band 1.3 to each side of radius 12 in the arrow's own colour, darkened by 15 percent, so
      // the rotors match the head.
      c.fill(outline(circle(r, RotorRadius - 1), 1.3), mix(fill, Ink, 0.15));
      c.fill(circle(r, 2.6), Ink);
    }
  }
  Shape head = arrowHead(rotors > 0);
  // Three nested fills: the dark rim shows for 4.2 - 2.6 = 1.6 units, the edge colour for 2.6, and
  // the head itself comes on top.
  c.fill(grow(head, 4.2), Edge);
  c.fill(grow(head, 2.6), edge);
  c.fill(head, fill);
  // Lightens part of the right half only, which makes the flat head look folded along its middle.
  // Each of the two head sizes needs its own triangle.
  c.fill(polygon(rotors ? std::vector<Vec>{{50, 26}, {61, 58}, {50, 52}} : std::vector<Vec>{{50, 18}, {70, 70}, {50, 60}}),
         withAlpha(White, 0.25));
}

// ---- Badges of other makers: their names on a neutral tile ------------------------------
void nameBadge(Canvas& c, const std::string& name) {
  Shape tile = rect(3, 3, 97, 97, 16);
  c.fill(tile, linear({0, 0}, rgb(0x33404F), {0, 100}, rgb(0x222B35)));
  c.fill(outline(rect(4.2, 4.2, 95.8, 95.8, 14.8), 1.2), rgb(0x7D8FA3));
  // A short name stops at the cap height 24; a longer one shrinks until its ink is 80 wide, which
  // stays clear of the tile's frame on both sides.
  double cap = fitCapHeight(name, Font::CondensedBold, 80, 24);
  c.fill(text(name, Font::CondensedBold, cap, {50, 50}), White);
}

// ---- Map-source pictures: a picture with the source's name below ---------------------------
void sourceLabel(Canvas& c, const std::string& name) {
  // Must be drawn after the picture, since it covers the lowest 24 units. The strip is 88 percent
  // opaque, and 88 is also the y of its middle, where the capitals are centred.
  c.fill(rect(0, 76, 100, 100), rgb(0x1D242C, 0.88));
  double cap = fitCapHeight(name, Font::CondensedBold, 88, 12);
  c.fill(text(name, Font::CondensedBold, cap, {50, 88}), White);
}

void noisePicture(Canvas& c, const std::function<Color(Vec)>& paint) {
  // The rectangle sticks out by one unit on each side, so its blended edge falls outside the
  // canvas and the border pixels are fully covered. width * unit is the design width.
  c.fill(rect(-1, -1, c.width * c.unit + 1, c.designHeight() + 1), paint);
}

// ---- Overlay tiles --------------------------------------------------------------------------
Shape tileShape() { return rect(5, 5, 95, 95, 12); }
std::vector<Vec> contour(double scale) {
  std::vector<Vec> base = {{58, 14}, {86, 30}, {90, 58}, {70, 84}, {36, 86}, {14, 66}, {18, 34}, {36, 18}};
  Vec peak{56, 46};
  // Scaling about the peak keeps the outlines nested, like contour lines round one summit. Above 1
  // they can leave the tile: {90, 58} at 1.15 lands on x 95.1, past the tile's 95, so callers cut
  // the shape with tileShape.
  for (Vec& p : base) p = peak + (p - peak) * scale;
  return smoothClosed(base);
}

// ---- Pieces several images share: batteries, signal, waypoints, gears, aircraft, the Talvik ----
void battery(Canvas& c, int level) {
  // Portrait, in a 72-unit-wide box.
  Shape body = rect(10, 16, 62, 122, 9);
  Shape cap = rect(26, 6, 46, 16, 3);
  // level must be 0 to 4, as it also indexes the colours below. An empty battery gets a red frame
  // here and a red cross at the end.
  Color frame = level == 0 ? rgb(0xF0443A) : White;
  c.fillSoft(moved(grow(unite(body, cap), 1.5), {0, 1.8}), rgb(0, 0.35), 2.5);
  c.fill(grow(unite(outline(body, 3.6), cap), 2.2), Edge);
  c.fill(unite(outline(body, 3.6), cap), frame);
  // Shrinking the body by 3.6 gives exactly the area inside the frame, whose band reaches 3.6
  // inward, so the dark window and the frame meet without a gap.
  c.fill(grow(body, -3.6), rgb(0x000000, 0.35));
  // The lit cells share one colour chosen by the level: red for one, yellow for two, green for
  // three and four. Entry 0 is a filler, since no cell is lit at level 0.
  const unsigned colors[5] = {0, 0xF0533A, 0xF5C400, 0x4CC25A, 0x4CC25A};
  for (int i = 0; i < 4; i += 1) {
    // Cells are counted from the bottom: cell 0 spans 93.5..114 and cell 3 spans 20..40.5, each
    // 20.5 high with a gap of 4.
    double bottom = 114 - i * 24.5, top = bottom - 20.5;
    Shape cell = rect(18, top, 54, bottom, 3);
    c.fill(cell, i < level ? rgb(colors[level]) : rgb(0xFFFFFF, 0.08));
  }
  if (level == 0) {
    c.fill(unite(capsule({26, 55}, {46, 83}, 3.2), capsule({46, 55}, {26, 83}, 3.2)), rgb(0xF0443A));
  }
}

void signalBars(Canvas& c, int level) {
  for (int i = 0; i < 5; i += 1) {
    // Each bar is 16 units taller than the one before and all stand on y 90; the fifth starts at x
    // 76 and reaches up to y 10. Bars from level onward are only dimmed, so the full scale can
    // still be read.
    double x0 = 12 + i * 16, height = 16 + i * 16;
    Shape bar = rect(x0, 90 - height, x0 + 12, 90, 2.5);
    if (i < level) pictogram(c, bar);
    else c.fillOutlined(bar, DimWhite, rgb(0x15191E, 0.5), 1.5);
  }
}

Shape waypointPin(bool fat, double grownBy = 0) {
  // The rectangle is 56 high with radius 28, so its ends are half circles. The triangle starts at
  // y 52, inside the rectangle, so the union has no gap. grownBy enlarges either form evenly for
  // the rims of waypointMarker.
  if (fat) return grow(unite(rect(5, 3, 95, 59, 28), polygon({{34, 52}, {66, 52}, {50, 97}})), grownBy);
  return grow(pin({50, 32}, 29, {50, 97}), grownBy);
}
void waypointMarker(Canvas& c, bool fat, Color body) {
  c.fillSoft(moved(waypointPin(fat, 1), {0, 1.5}), rgb(0, 0.35), 2.5);
  // From the largest to the smallest: 1.5 units of dark rim, 1 unit of white rim, then the body.
  // The white window comes last and leaves the colour as a frame round it.
  c.fill(waypointPin(fat, 2.5), Edge);
  c.fill(waypointPin(fat, 1), White);
  c.fill(waypointPin(fat), body);
  c.fill(fat ? rect(13, 10, 87, 52, 21) : circle({50, 32}, 22), White);
}

void lineTool(Canvas& c, Color color, bool active) {
  std::vector<Vec> points = {{16, 78}, {40, 36}, {64, 62}, {86, 22}};
  Shape line = polyline(points, 5);
  c.fillSoft(moved(grow(line, 1.5), {0, 1.8}), rgb(0, 0.35), 2.5);
  c.fill(grow(line, 2.4), Edge);
  // An inactive tool is grey whatever colour was passed.
  c.fill(line, active ? color : rgb(0xA2A9B1));
  for (Vec p : points) c.fillOutlined(circle(p, 7.5), White, Edge, 2.2);
  if (active) {
    // The sum is 3 for pure white, whose dot would vanish on the white knob, so it is drawn dark.
    // Yellow adds up to about 1.87 and keeps its own colour.
    for (Vec p : points) c.fill(circle(p, 3), color.r + color.g + color.b > 2.7 ? Ink : color);
  }
}

void dronePath(Canvas& c, Color color, bool colored) {
  std::vector<Vec> trail;
  for (int i = 0; i <= 40; i += 1) {
    double t = i / 40.0;
    // A straight climb with a sine wave on it, from {12, 88} at t = 0 to about {70, 45} at t = 1.
    trail.push_back({12 + 58 * t, 88 - 52 * t + 16 * sin(t * Pi * 2.2)});
  }
  Color line = colored ? color : rgb(0xA2A9B1);
  for (int i = 0; i + 1 < (int)trail.size(); i += 1) {
    // Without colour the trail is dashed: pieces 0 to 2 are drawn, 3 to 5 skipped, 6 to 8 drawn.
    // The second loop needs the same test, or lines would appear without a rim.
    if (!colored && (i / 3) % 2) continue;
    Shape piece = capsule(trail[i], trail[i + 1], 4.5);
    c.fill(grow(piece, 2.2), Edge);
  }
  // A second pass, because the rim of each piece reaches back over the end of the piece before it
  // and would leave dark notches in the line.
  for (int i = 0; i + 1 < (int)trail.size(); i += 1) {
    if (!colored && (i / 3) % 2) continue;
    c.fill(capsule(trail[i], trail[i + 1], 4.5), line);
  }
  // The drone at the head of its trace.
  Shape head = turned(scaled(polygon({{50, 6}, {83, 88}, {50, 68}, {17, 88}}), {50, 50}, 0.36), {50, 50}, 40);
  head = moved(head, {26, -22});
  c.fill(grow(head, 3.8), Edge);
  c.fill(grow(head, 2.2), White);
  c.fill(head, rgb(0xDD0000));
}

Shape gearShape(Vec c, double r, double teethDepth, int teeth, double hole) {
  std::vector<Shape> parts = {circle(c, r)};
  for (int i = 0; i < teeth; i += 1) {
    double a = 360.0 * i / teeth;
    // Every tooth is built upright above the centre and then turned into place. Its lower end
    // reaches 4 units into the disc, since a straight edge laid against the round rim would leave
    // slits.
    parts.push_back(turned(rect(c.x - 6.5, c.y - r - teethDepth, c.x + 6.5, c.y - r + 4, 2), c, a));
  }
  // The hole is cut from the finished union, so no part can close it again.
  return subtract(unite(parts), circle(c, hole));
}

Shape planeShape() {
  // Fuselage, wing and tail become one shape, so the shadow and rim of traffic follow the outer
  // outline only and do not cross the body. The nose points up.
  return unite({capsule({50, 9}, {50, 86}, 6.5),
                polygon({{50, 32}, {93, 56}, {93, 64}, {50, 54}, {7, 64}, {7, 56}}),
                polygon({{50, 74}, {68, 86}, {68, 92}, {50, 87}, {32, 92}, {32, 86}})});
}
Shape heliShape() {
  // The two long crossed capsules are the rotor blades; the last circle is the hub where they
  // meet.
  return unite({ellipse({50, 50}, 13, 19), capsule({50, 62}, {50, 92}, 3.8), capsule({40, 90}, {60, 90}, 2.6),
                capsule({19, 19}, {81, 81}, 3.2), capsule({81, 19}, {19, 81}, 3.2), circle({50, 50}, 5)});
}
void traffic(Canvas& c, const Shape& s, Color color) {
  c.fillSoft(moved(grow(s, 1), {0, 1.8}), rgb(0, 0.4), 2.5);
  c.fill(grow(s, 2.6), Edge);
  c.fill(s, color);
}

// Talvik pictures share one 256 x 128 frame; the bays sit at 0.307 and 0.76
// of the width, where the charge weights are written over them.
const double BayCentres[2] = {78.6, 194.6};
void talvikBay(Canvas& c, int bay, bool left, bool right) {
  // bay is 0 or 1, an index into BayCentres. The rest of the function is measured from cx, so both
  // bays have the same form.
  double cx = BayCentres[bay];
  Shape frame = rect(cx - 43, 14, cx + 43, 114, 12);
  c.fill(grow(frame, 2), Edge);
  c.fill(frame, rgb(0xD6DBE1));
  c.fill(rect(cx - 39, 18, cx + 39, 110, 9), rgb(0x15191E, 0.95));
  if (left && right) {
    // With both sides latched one panel spans the gap of 4 units between the slots. Two separate
    // white slots would leave a dark line there.
    c.fill(rect(cx - 36, 21, cx + 36, 107, 7), White);
    return;
  }
  Shape slots[2] = {rect(cx - 36, 21, cx - 2, 107, 6), rect(cx + 2, 21, cx + 36, 107, 6)};
  bool latched[2] = {left, right};
  for (int k = 0; k < 2; k += 1) {
    if (latched[k]) c.fill(slots[k], White);
    else c.fill(outline(grow(slots[k], -1.5), 1.5), rgb(0x8C96A1));
  }
}

void talvikDrone(Canvas& c) {
  const Vec rotors[4] = {{22, 20}, {234, 20}, {22, 108}, {234, 108}};
  for (Vec r : rotors) {
    c.fill(capsule({128, 64}, r, 6.5), Edge);
    c.fill(capsule({128, 64}, r, 4.5), rgb(0x4A525C));
  }
  for (Vec r : rotors) {
    c.fill(circle(r, 19), Edge);
    c.fill(circle(r, 17.5), rgb(0xFFFFFF, 0.35));
    c.fill(circle(r, 4), Ink);
  }
  Shape body = rect(28, 22, 228, 106, 26);
  // The body is painted last and hides the middle of the arms, which all start from {128, 64}, as
  // well as the parts of the rotors that reach under it.
  c.fill(grow(body, 2.5), Edge);
  c.fill(body, linear({0, 22}, rgb(0x444C56), {0, 106}, rgb(0x2A3037)));
  c.fill(outline(grow(body, -3), 1), rgb(0xFFFFFF, 0.25));
}

// The images in the order the program's table lists them; add and icon
// append one.
struct DesignList {
  std::vector<ImageDesign> list;
  void add(const char* name, int w, int h, double designWidth, Store store, std::function<void(Canvas&)> draw) {
    list.push_back({name, w, h, designWidth, store, draw});
  }
  // Fixes the usual form: 128 pixels for 100 design units, so one unit is 1.28 pixels and a rim of
  // 2.2 units is about 2.8 pixels wide.
  void icon(const char* name, std::function<void(Canvas&)> draw) { add(name, 128, 128, 100, Store::Rgba, draw); }
};

// ---- The program's own marks --------------------------------------------------------------
void addOwnMarks(DesignList& designs) {
  // The low alphas make a faint mark that lets the background through. Since the paints are
  // translucent they add up where shapes overlap, as the four arms do in the middle.
  designs.add("logo.png", 1024, 1024, 100, Store::Rgba, [](Canvas& c) {
    Vec centre{50, 50};
    Color glow = rgb(0xF0762E);
    c.fill(outline(circle(centre, 46), 0.35), withAlpha(glow, 0.22));
    c.fill(outline(circle(centre, 40), 0.9), withAlpha(glow, 0.16));
    for (int i = 0; i < 72; i += 1) {
      // Ticks stand every 5 degrees, and each sixth one, every 30 degrees, starts farther in at
      // 41.8 and so is longer.
      double a = i * 5.0, inner = i % 6 == 0 ? 41.8 : 43.2;
      c.fill(capsule(polar(centre, inner, a), polar(centre, 45, a), 0.18), withAlpha(glow, 0.2));
    }
    for (double a : {45.0, 135.0, 225.0, 315.0}) {
      Vec r = polar(centre, 22, a);
      c.fill(capsule(centre, r, 1.4), withAlpha(glow, 0.08));
      c.fill(outline(circle(r, 9), 0.5), withAlpha(glow, 0.16));
    }
    Shape head = scaled(polygon({{50, 18}, {72, 76}, {50, 63}, {28, 76}}), centre, 0.62);
    c.fill(head, withAlpha(glow, 0.14));
    c.fill(outline(head, 0.4), withAlpha(glow, 0.3));
  });
  designs.add("name.png", 2048, 110, 2048, Store::Rgba, [](Canvas& c) {
    double cap = 66, tracking = 14;
    // The width is the ink width, and it must be measured with the same font, cap height and
    // tracking as the text drawn below. Otherwise the two words would not be centred together or
    // the gap would not be 40.
    double first = measureText("SORVANE", Font::SansBold, cap, tracking).width;
    double gap = 40;
    double second = measureText("FLIGHT", Font::Sans, cap, tracking).width;
    // Both words are placed by their left edge, so half of the total width is taken off the middle
    // of the 2048-unit picture.
    double left = 1024 - (first + gap + second) / 2;
    c.fill(text("SORVANE", Font::SansBold, cap, {left, 55}, -1, tracking), White);
    c.fill(text("FLIGHT", Font::Sans, cap, {left + first + gap, 55}, -1, tracking), rgb(0xF0762E));
  });
}

// ---- Status bar and tools --------------------------------------------------------------------
void addStatusBarAndTools(DesignList& designs) {
  designs.icon("compass.png", [](Canvas& c) {
    Vec centre{50, 50};
    c.fillSoft(moved(circle(centre, 46), {0, 1.8}), rgb(0, 0.35), 2.5);
    c.fill(circle(centre, 47), Edge);
    c.fill(circle(centre, 45.5), rgb(0x1B2129, 0.8));
    c.fill(outline(circle(centre, 42), 1.4), White);
    for (int i = 0; i < 36; i += 1) {
      double a = i * 10.0;
      // i % 9 == 0 picks 0, 90, 180 and 270 degrees, whose ticks are longer and thicker than the
      // ones every 10 degrees.
      double inner = i % 9 == 0 ? 33 : 37.5;
      c.fill(capsule(polar(centre, inner, a), polar(centre, 40, a), i % 9 == 0 ? 1.4 : 0.8), rgb(0xFFFFFF, 0.85));
    }
    Shape north = polygon({{50, 9}, {59, 50}, {41, 50}});
    Shape south = polygon({{50, 91}, {41, 50}, {59, 50}});
    // One rim round both halves of the needle, so no dark line appears at y 50 where red and white
    // meet.
    c.fill(grow(unite(north, south), 1.6), Edge);
    c.fill(north, rgb(0xE3241B));
    c.fill(south, rgb(0xF2F4F6));
    c.fill(circle(centre, 4.5), Ink);
    c.fill(circle(centre, 2.2), rgb(0xB8C0C8));
  });
  for (int level = 0; level <= 4; level += 1) {
    static const char* names[5] = {"battery_0.png", "battery_1.png", "battery_2.png", "battery_3.png", "battery_4.png"};
    // The closure runs later, when the image is drawn, and the loop variable is gone by then;
    // level must therefore be captured by value. The same holds for the other loops that add
    // images. The name is a string literal and lasts for the whole run.
    designs.add(names[level], 72, 128, 72, Store::Rgba, [level](Canvas& c) { battery(c, level); });
  }
  designs.icon("camera.png", [](Canvas& c) {
    // Side view, the lens looking right: turned by the camera's pitch.
    Shape body = unite({rect(14, 34, 72, 82, 8), rect(24, 26, 46, 36, 3), rect(70, 42, 94, 74, 4)});
    pictogram(c, body);
    c.fill(rect(22, 44, 40, 56, 3), Ink);
    c.fill(rect(78, 42, 81, 74), rgb(0x15191E, 0.75));
    c.fill(rect(86, 42, 88, 74), rgb(0x15191E, 0.5));
    c.fill(rect(92, 45, 96, 71, 1.5), rgb(0x5AA0E8));
    c.fill(circle({56, 46}, 3), rgb(0xE3241B));
  });
  designs.icon("controller.png", [](Canvas& c) {
    // The antenna is part of the body shape, so it shares the body's rim and shadow. Screen,
    // sticks and buttons are then painted on top without rims.
    Shape body = unite({rect(8, 40, 92, 84, 15), capsule({72, 40}, {82, 14}, 3.2), circle({82, 13}, 4.5)});
    pictogram(c, body);
    c.fill(rect(33, 46, 67, 68, 3), rgb(0x1E2A38));
    c.fill(rect(36, 49, 64, 65, 2), linear({36, 49}, rgb(0x3D7BD9), {64, 65}, rgb(0x1F4E96)));
    for (double x : {20.0, 80.0}) {
      c.fill(circle({x, 60}, 8.5), rgb(0x15191E, 0.85));
      c.fill(circle({x, 60}, 4), rgb(0x8C96A1));
    }
    for (double x : {40.0, 50.0, 60.0}) c.fill(circle({x, 76}, 2.5), rgb(0x15191E, 0.75));
  });
  designs.icon("gps.png", [](Canvas& c) {
    Vec centre{56, 42};
    std::vector<Shape> parts = {rect(45, 33, 67, 51, 3), rect(16, 36, 41, 48, 1.5), rect(71, 36, 96, 48, 1.5),
                                capsule({41, 42}, {45, 42}, 1.5), capsule({67, 42}, {71, 42}, 1.5),
                                capsule({56, 51}, {56, 57}, 2), circle({56, 58}, 3.5)};
    // The satellite is built level and turned as a whole. Everything painted on it afterwards must
    // use the same centre and the same 35 degrees to stay on the panels.
    Shape satellite = turned(unite(parts), centre, 35);
    pictogram(c, satellite);
    for (double x0 : {16.0, 71.0}) {
      c.fill(turned(rect(x0 + 2.5, 38.5, x0 + 22.5, 45.5, 1), centre, 35), rgb(0x2F62B0));
      for (int k = 1; k < 4; k += 1) {
        // Bars 1 unit wide at 5, 10 and 15 units divide the 20-unit panel into four equal cells.
        c.fill(turned(rect(x0 + 2.5 + k * 5 - 0.5, 38.5, x0 + 2.5 + k * 5 + 0.5, 45.5), centre, 35), rgb(0xBFD4F2));
      }
    }
    // Arcs with radii 22, 31 and 40 from 205 to 245 degrees. With 180 pointing down and 270
    // pointing left, they spread to the lower left.
    for (int k = 0; k < 3; k += 1) c.fillOutlined(arc({52, 50}, 22 + k * 9, 205, 245, 2.2), White, Edge, 1.8);
  });
  designs.icon("pencil2.png", [](Canvas& c) {
    Vec centre{50, 50};
    // The pencil is laid out level with its point at the left and then turned by -45 degrees,
    // which swings the point to the lower left. Level coordinates keep its parts easy to line up.
    Shape body = turned(rect(28, 40, 86, 60, 3), centre, -45);
    Shape tip = turned(polygon({{28, 40}, {28, 60}, {10, 50}}), centre, -45);
    pictogram(c, unite(body, tip));
    // Wood and lead keep the slope of the cone: it is 10 high to each side at 18 units from the
    // point, so 12 units away it is 6.7 (43.3 and 56.7), and for the lead, 5 units away, 2.8 (47.2
    // and 52.8).
    c.fill(turned(polygon({{22, 43.3}, {22, 56.7}, {10, 50}}), centre, -45), rgb(0xE9C58F));
    c.fill(turned(polygon({{15, 47.2}, {15, 52.8}, {10, 50}}), centre, -45), Ink);
    c.fill(turned(rect(72, 40, 76, 60), centre, -45), rgb(0x8C96A1));
    c.fill(turned(rect(30, 49, 70, 51), centre, -45), rgb(0x15191E, 0.25));
  });
  designs.icon("layers.png", [](Canvas& c) {
    // Counts down so that the lowest sheet is painted first and the white top sheet last. The
    // sheets are 15 apart and reach 16 up and down, so they overlap a little.
    for (int k = 2; k >= 0; k -= 1) {
      double y = 34 + k * 15;
      Shape layer = grow(polygon({{14, y}, {50, y - 16}, {86, y}, {50, y + 16}}), 2);
      pictogram(c, layer, k == 0 ? White : rgb(0xDDE2E8));
    }
  });
  designs.icon("folder.png", [](Canvas& c) {
    Shape back = unite(rect(10, 22, 46, 36, 5), rect(10, 28, 90, 82, 6));
    pictogram(c, back, rgb(0xDDE2E8));
    Shape front = grow(polygon({{14, 42}, {92, 42}, {86, 80}, {10, 80}}), 2);
    // The front has a rim but no shadow of its own, which would darken the back sheet behind it.
    c.fillOutlined(front, White, Edge, 2.2);
  });
  for (int level = 0; level <= 5; level += 1) {
    static const char* names[6] = {"signal_bars_0.png", "signal_bars_1.png", "signal_bars_2.png",
                                   "signal_bars_3.png", "signal_bars_4.png", "signal_bars_5.png"};
    designs.icon(names[level], [level](Canvas& c) { signalBars(c, level); });
  }
  designs.icon("transects.png", [](Canvas& c) {
    Shape area = polygon({{12, 18}, {88, 12}, {92, 86}, {14, 90}});
    c.fill(area, rgb(0xFFFFFF, 0.12));
    c.fillOutlined(outline(area, 1.2), rgb(0xFFFFFF, 0.9), Edge, 1);
    std::vector<Vec> path = {{24, 24}, {24, 80}, {40, 80}, {40, 22}, {56, 21}, {56, 80}, {72, 80}, {72, 19}};
    pictogram(c, polyline(path, 3.6));
    // Sits on the last point of the path, {72, 19}, and shows that it is flown upward there.
    c.fillOutlined(polygon({{72, 12}, {79, 24}, {65, 24}}), White, Edge, 1.8);
  });
  designs.add("white_marker_64.png", 64, 64, 100, Store::Rgba, [](Canvas& c) {
    Shape shape = pin({50, 35}, 29, {50, 96});
    c.fillSoft(moved(grow(shape, 1), {0, 1.5}), rgb(0, 0.35), 2.5);
    // The 100-unit design lands on 64 pixels here, so the rim of 3 units is about 1.9 pixels wide;
    // a thinner one would get lost.
    c.fillOutlined(shape, White, Edge, 3);
    c.fill(circle({50, 35}, 10), Slate);
  });
}

// ---- Payloads ------------------------------------------------------------------------------
void addPayloads(DesignList& designs) {
  struct Sphere {
    const char* name;
    unsigned color;
  };
  for (Sphere s : {Sphere{"ignition_sphere_icon.png", 0xFFFFFF}, Sphere{"ignition_sphere_icon_yellow.png", 0xFFDD00},
                   Sphere{"ignition_sphere_icon_red.png", 0xDD0000}}) {
    designs.icon(s.name, [s](Canvas& c) {
      // The seams make the turning of a dropping sphere visible.
      Vec centre{50, 50};
      Color body = rgb(s.color);
      c.fillSoft(moved(circle(centre, 42), {0, 2}), rgb(0, 0.35), 3);
      c.fill(circle(centre, 44.5), Edge);
      // The gradient starts from a light spot at the upper left instead of the centre, which makes
      // the disc look round. Mixing from the body colour keeps one recipe for all three spheres.
      c.fill(circle(centre, 42), radial({38, 36}, 60, mix(body, White, 0.55), mix(body, Ink, 0.25)));
      Color seam = mix(body, Ink, 0.6);
      // The ellipse touches the sphere's edge at top and bottom, where its band of 2.4 would stick
      // out; the intersection trims it to the disc. The other seam needs this at left and right.
      c.fill(intersect(outline(ellipse({50, 50}, 16, 42), 2.4), circle(centre, 42)), seam);
      c.fill(intersect(outline(ellipse({50, 50}, 42, 15), 2.4), circle(centre, 42)), seam);
      c.fill(circle({36, 33}, 7), rgb(0xFFFFFF, 0.55));
    });
  }
  designs.add("dragon_egg_32.png", 32, 32, 100, Store::Rgba, [](Canvas& c) {
    Vec centre{50, 52};
    // At 32 pixels one unit is about a third of a pixel, so the rim is 44 - 36 = 8 units wide,
    // some 2.6 pixels.
    c.fill(circle(centre, 44), Ink);
    c.fill(circle(centre, 36), radial({40, 40}, 48, rgb(0xFF9B6A), rgb(0xC8260F)));
    c.fill(circle({40, 40}, 9), rgb(0xFFFFFF, 0.6));
  });
  designs.add("nimbril_drop.png", 32, 32, 100, Store::Rgba, [](Canvas& c) {
    Shape cone = grow(polygon({{50, 12}, {78, 82}, {22, 82}}), 4);
    Shape base = rect(10, 78, 90, 92, 4);
    c.fill(grow(unite(cone, base), 7), Ink);
    c.fill(unite(cone, base), rgb(0xFF7A1A));
    // Cutting a level strip with the cone gives the white band the cone's slanting sides without
    // working out its corners.
    c.fill(intersect(cone, rect(0, 44, 100, 58)), White);
  });
  designs.icon("geofence_icon.png", [](Canvas& c) {
    std::vector<Vec> corners = {{16, 24}, {62, 12}, {90, 46}, {70, 88}, {20, 80}};
    std::vector<Vec> closed = corners;
    // polyline leaves its path open, so the first corner is repeated for the fence line. polygon
    // closes by itself and takes the plain list.
    closed.push_back(corners[0]);
    Shape fence = polyline(closed, 2.8);
    c.fill(polygon(corners), rgb(0xFFDD00, 0.18));
    pictogram(c, fence, rgb(0xFFDD00));
    for (Vec p : corners) pictogram(c, circle(p, 6.5));
  });
  struct Pin {
    const char* name;
    bool fat;
    unsigned color;
  };
  for (Pin p : {Pin{"blue_marker_64_no_dot.png", false, 0x0064E3}, Pin{"blue_marker_64_fat.png", true, 0x0064E3},
                Pin{"yellow_marker_64_no_dot.png", false, 0xFFCC00}, Pin{"yellow_marker_64_fat.png", true, 0xFFCC00}}) {
    designs.add(p.name, 64, 64, 100, Store::Rgba, [p](Canvas& c) { waypointMarker(c, p.fat, rgb(p.color)); });
  }
  designs.icon("add_waypoint.png", [](Canvas& c) {
    Vec centre{50, 50};
    c.fillSoft(moved(circle(centre, 40), {0, 2}), rgb(0, 0.35), 3);
    c.fillOutlined(circle(centre, 40), rgb(0xFFFFFF, 0.95), Edge, 3);
    c.fill(unite(capsule({30, 50}, {70, 50}, 6.5), capsule({50, 30}, {50, 70}, 6.5)), Accent);
  });
  designs.add("drone_icon_side_view.png", 128, 80, 128, Store::Rgba, [](Canvas& c) {
    // Profile of a multirotor flying right, standing on its skids.
    Shape frame = unite({rect(40, 34, 90, 54, 9), rect(14, 36, 114, 42, 3), rect(17, 28, 29, 40, 2),
                         rect(99, 28, 111, 40, 2), capsule({52, 54}, {43, 75}, 2.6), capsule({78, 54}, {87, 75}, 2.6),
                         capsule({33, 75}, {55, 75}, 2.6), capsule({75, 75}, {97, 75}, 2.6), circle({66, 59}, 6.5)});
    Shape props = unite(ellipse({23, 25}, 17, 2.8), ellipse({105, 25}, 17, 2.8));
    // White rim outside and dark rim inside, both taken from frame and propellers together, so the
    // drone stays visible on light and on dark ground.
    c.fill(grow(unite(frame, props), 2.6), rgb(0xFFFFFF, 0.95));
    c.fill(grow(unite(frame, props), 1.2), Edge);
    c.fill(frame, Slate);
    c.fill(props, rgb(0xB8C0C8));
    c.fill(rect(44, 37, 86, 41, 2), rgb(0x5B6673));
    c.fill(circle({88, 44}, 2.6), rgb(0xFF3B30));
    c.fill(circle({68, 61}, 2.6), rgb(0x5AA0E8));
  });
  designs.icon("plane_cyan.png", [](Canvas& c) { traffic(c, planeShape(), rgb(0x19D8F0)); });
  designs.icon("plane_yellow.png", [](Canvas& c) { traffic(c, planeShape(), rgb(0xFFD500)); });
  designs.icon("heli_cyan.png", [](Canvas& c) { traffic(c, heliShape(), rgb(0x19D8F0)); });
  designs.icon("heli_yellow.png", [](Canvas& c) { traffic(c, heliShape(), rgb(0xFFD500)); });
  designs.icon("bang.png", [](Canvas& c) {
    Vec centre{50, 50};
    Shape outer = star(centre, 48, 30, 12, 8);
    c.fill(grow(outer, 2.6), Edge);
    c.fill(outer, rgb(0xE2361A));
    // A 12-pointed star repeats every 30 degrees. Starting at 22 instead of 8 puts these points
    // nearly in the notches of the red star behind.
    c.fill(star(centre, 35, 21, 12, 22), rgb(0xFF9D1E));
    c.fill(star(centre, 22, 13, 10, 0), rgb(0xFFE066));
    c.fill(circle(centre, 8), rgb(0xFFF8D6));
  });
  struct Bay {
    const char* name;
    int bay;
    bool left, right;
  };
  // Bay 1 is the right half of the picture and is used for the back names, bay 0 the left half for
  // the front names. The two "white" images are those with both sides latched.
  for (Bay b : {Bay{"talvik_back_empty.png", 1, false, false}, Bay{"talvik_back_left_latched.png", 1, true, false},
                Bay{"talvik_back_right_latched.png", 1, false, true}, Bay{"talvik_back_white.png", 1, true, true},
                Bay{"talvik_front_empty.png", 0, false, false}, Bay{"talvik_front_left_latched.png", 0, true, false},
                Bay{"talvik_front_right_latched.png", 0, false, true}, Bay{"talvik_front_white.png", 0, true, true}}) {
    designs.add(b.name, 256, 128, 256, Store::Rgba, [b](Canvas& c) { talvikBay(c, b.bay, b.left, b.right); });
  }
  designs.add("talvik_drone.png", 256, 128, 256, Store::Rgba, talvikDrone);
  designs.icon("nimbril_dropper_icon.png", [](Canvas& c) {
    // The count is written over the magazine, right of and below the centre.
    Shape magazine = unite(rect(28, 4, 94, 70, 11), rect(48, 68, 80, 76, 2));
    pictogram(c, magazine, rgb(0xD6DBE1));
    c.fill(rect(33, 9, 89, 65, 7), linear({0, 9}, rgb(0x3A424C), {0, 65}, rgb(0x232930)));
    for (int k = 0; k < 3; k += 1) {
      double y = 16 + k * 15;
      c.fill(polygon({{61, y}, {70, y + 13}, {52, y + 13}}), rgb(0xFF7A1A, 0.22));
    }
    Shape body = grow(polygon({{30, 58}, {44, 90}, {16, 90}}), 2);
    Shape cone = unite(body, rect(9, 88, 51, 95, 2));
    c.fill(grow(cone, 2.4), Edge);
    c.fill(cone, rgb(0xFF7A1A));
    // The strip is cut with the cone's body alone, so the base plate keeps its colour.
    c.fill(intersect(body, rect(0, 72, 100, 79)), White);
  });
  designs.icon("strobe.png", [](Canvas& c) {
    Vec centre{50, 50};
    // The softness of 14 spreads the glow from radius 8 to radius 36, well past the housing of 19
    // that is painted over its middle.
    c.fillSoft(circle(centre, 22), rgb(0xFFF6C8, 0.45), 14);
    c.fill(circle(centre, 19), Edge);
    c.fill(circle(centre, 17), rgb(0x3A424C));
    c.fill(circle(centre, 12), radial({46, 46}, 14, White, rgb(0xFFE9A0)));
    c.fill(outline(circle(centre, 12), 0.8), rgb(0xC8B070));
  });
  struct Beam {
    const char* name;
    double spread, reach, alpha;
  };
  for (Beam b : {Beam{"strobe_high_beam.png", 32, 50, 0.9}, Beam{"strobe_low_beam.png", 20, 36, 0.7}}) {
    designs.icon(b.name, [b](Canvas& c) {
      // Pointing right; the widget turns it to each direction.
      Vec centre{50, 50};
      // Without the subtraction the beam would start at a sharp point in the middle; now it starts
      // at radius 20, just outside the strobe's rim of 19.
      Shape beam = subtract(sector(centre, 20 + b.reach, 90 - b.spread, 90 + b.spread), circle(centre, 20));
      // The gradient is measured from the centre and not from the cut: for the high beam, radius
      // 20 of 70 means the alpha has already fallen from 0.9 to about 0.64. It ends at 0, so the
      // beam has no hard outer edge.
      c.fill(beam, radial(centre, 20 + b.reach, rgb(0xFFF7D0, b.alpha), rgb(0xFFD84A, 0)));
      c.fill(subtract(sector(centre, 18 + b.reach * 0.8, 90 - b.spread * 0.45, 90 + b.spread * 0.45), circle(centre, 20)),
             radial(centre, 18 + b.reach * 0.8, rgb(0xFFFFFF, b.alpha), rgb(0xFFF3B0, 0)));
    });
  }
}

// ---- Map drawing tools -------------------------------------------------------------------
void addMapDrawingTools(DesignList& designs) {
  designs.icon("line_tool_deselected.png", [](Canvas& c) { lineTool(c, White, false); });
  for (const DrawingColor& d : drawingColors) {
    std::string name = std::string("line_tool_") + d.name + ".png";
    // The name is put together in a local string, so strdup makes a copy that outlasts this turn
    // of the loop. The loops below that compose names do the same.
    designs.list.push_back({strdup(name.c_str()), 128, 128, 100, Store::Rgba, [d](Canvas& c) { lineTool(c, d.color, true); }});
  }
  designs.icon("drone_path_no_color.png", [](Canvas& c) { dronePath(c, White, false); });
  for (const DrawingColor& d : drawingColors) {
    std::string name = std::string("drone_path_") + d.name + ".png";
    designs.list.push_back({strdup(name.c_str()), 128, 128, 100, Store::Rgba, [d](Canvas& c) { dronePath(c, d.color, true); }});
  }
  for (const MarkerKind& k : markerKinds) {
    std::string name = std::string(k.name) + "_icon.png";
    designs.list.push_back({strdup(name.c_str()), 128, 128, 100, Store::Rgba,
                    [k](Canvas& c) { k.draw(c, iconFrame(k.x0, k.x1, k.y0, k.y1)); }});
  }
  for (const MarkerKind& k : markerKinds) {
    std::string name = std::string(k.name) + "_icon_selected.png";
    designs.list.push_back({strdup(name.c_str()), 128, 128, 100, Store::Rgba, [k](Canvas& c) {
                      selectedBackground(c);
                      // 74 instead of 84 units keeps the symbol clear of the white frame, whose
                      // inner edge lies at 6.1. The background must be painted first.
                      k.draw(c, iconFrame(k.x0, k.x1, k.y0, k.y1, 74));
                    }});
  }
  for (const MarkerKind& k : markerKinds) {
    // The map marker: the symbol where the marker table puts it, room left for
    // the number and the position written over it.
    std::string name = std::string(k.name) + "_marker.png";
    // The origin is in the middle and one marker unit is 50 canvas units, so -1..1 covers exactly
    // 0..100.
    designs.list.push_back({strdup(name.c_str()), 128, 128, 100, Store::Rgba, [k](Canvas& c) { k.draw(c, Frame{50, 50, 50}); }});
  }
  auto eraser = [](Canvas& c, double size) {
    Vec centre{50, 50};
    // The eraser was laid out for size 84, so 74 shrinks it to 0.88. Its three parts use the same
    // scale, centre and turn, or they would come apart; the line below it is not scaled.
    double k = size / 84;
    Shape block = turned(scaled(rect(18, 34, 82, 66, 7), centre, k), centre, -35);
    Shape tipPart = turned(scaled(rect(18, 34, 40, 66, 7), centre, k), centre, -35);
    pictogram(c, block);
    c.fill(tipPart, rgb(0xF28BA8));
    c.fill(turned(scaled(rect(39, 34, 42, 66), centre, k), centre, -35), rgb(0x15191E, 0.6));
    c.fillOutlined(capsule({20, 88}, {48, 88}, 2.2), White, Edge, 1.6);
  };
  designs.icon("eraser_tool.png", [eraser](Canvas& c) { eraser(c, 84); });
  designs.icon("eraser_tool_selected.png", [eraser](Canvas& c) {
    selectedBackground(c);
    eraser(c, 74);
  });
}

// ---- The drone on the map ----------------------------------------------------------------
void addDroneOnTheMap(DesignList& designs) {
  struct Arrow {
    const char* name;
    int rotors;
    bool yellow, shadow;
  };
  for (Arrow a : {Arrow{"red_arrow_head_96.png", 0, false, false},
                  Arrow{"red_arrow_head_96_3_circles.png", 3, false, false},
                  Arrow{"red_arrow_head_96_4_circles.png", 4, false, false},
                  Arrow{"red_arrow_head_96_6_circles.png", 6, false, false},
                  Arrow{"yellow_arrow_head_96.png", 0, true, false},
                  Arrow{"yellow_arrow_head_96_3_circles.png", 3, true, false},
                  Arrow{"yellow_arrow_head_96_4_circles.png", 4, true, false},
                  Arrow{"yellow_arrow_head_96_6_circles.png", 6, true, false},
                  Arrow{"red_arrow_head_96_shadow.png", 0, false, true},
                  Arrow{"red_arrow_head_96_3_circles_shadow.png", 3, false, true},
                  Arrow{"red_arrow_head_96_4_circles_shadow.png", 4, false, true},
                  Arrow{"red_arrow_head_96_6_circles_shadow.png", 6, false, true}}) {
    designs.add(a.name, 96, 96, 100, Store::Rgba, [a](Canvas& c) {
      if (a.shadow) {
        // A shadow image holds nothing but the blurred silhouette, without any arrow, hence the
        // early return.
        c.fillSoft(droneSilhouette(a.rotors), rgb(0x000000, 0.5), 2.5);
        return;
      }
      // The light yellow head needs a dark edge to stand out, the red one a white edge.
      if (a.yellow) droneArrow(c, a.rotors, rgb(0xFFDD00), rgb(0x3A2F00));
      else droneArrow(c, a.rotors, rgb(0xDD0000), White);
    });
  }
  designs.icon("helipad.png", [](Canvas& c) {
    Vec centre{50, 50};
    c.fillSoft(moved(circle(centre, 44), {0, 2}), rgb(0, 0.35), 3);
    c.fill(circle(centre, 45), Edge);
    c.fill(circle(centre, 43.5), rgb(0x2E3B35, 0.92));
    c.fill(outline(circle(centre, 38), 2.4), White);
    c.fill(unite({rect(34, 30, 42, 70, 1), rect(58, 30, 66, 70, 1), rect(40, 46, 60, 54)}), White);
  });
  designs.icon("takeoff.png", [](Canvas& c) {
    Vec centre{50, 50};
    c.fillSoft(moved(circle(centre, 42), {0, 2}), rgb(0, 0.35), 3);
    c.fill(circle(centre, 43.5), Edge);
    c.fill(circle(centre, 42), rgb(0x1E8C4E));
    c.fill(outline(circle(centre, 37), 1.6), rgb(0xFFFFFF, 0.8));
    c.fill(unite({capsule({50, 66}, {50, 36}, 5), polygon({{50, 20}, {64, 38}, {36, 38}}), capsule({31, 74}, {69, 74}, 3.5)}),
           White);
  });
  designs.icon("pilot_location.png", [](Canvas& c) {
    // A ring around the spot, so whatever marks the spot stays visible.
    Vec centre{50, 50};
    c.fill(circle(centre, 40), rgb(0x0064E3, 0.16));
    // Three bands on the same radius, each narrower than the last: 1.2 units of dark and 1.6 of
    // white remain on both sides of the blue line. The middle gets only the 16 percent tint.
    c.fill(outline(circle(centre, 41), 5.2), Edge);
    c.fill(outline(circle(centre, 41), 4), White);
    c.fill(outline(circle(centre, 41), 2.4), Accent);
  });
  designs.add("pilot_heading.png", 63, 40, 63, Store::Rgba, [](Canvas& c) {
    Shape chevron = polygon({{31.5, 4}, {58, 35}, {31.5, 26}, {5, 35}});
    c.fill(grow(chevron, 3.3), Edge);
    c.fill(grow(chevron, 2), White);
    c.fill(chevron, Accent);
  });
  designs.icon("return_point.png", [](Canvas& c) {
    // Runs clockwise from the upper right round the bottom to the upper left and leaves a gap of
    // 80 degrees at the top.
    Shape ring = arc({50, 52}, 28, 40, 320, 6);
    Shape head = polygon({{60, 14}, {60, 44}, {36, 29}});
    head = turned(head, {50, 52}, -38);
    pictogram(c, unite(ring, head));
    c.fill(circle({50, 52}, 6), rgb(0xFFDD00));
    c.fill(outline(circle({50, 52}, 6), 1.2), Edge);
  });
  designs.add("wind_sock_orange.png", 256, 256, 256, Store::Rgba, [](Canvas& c) {
    // The limp end of the sock, mouth on the left.
    c.fill(polygon({{0, 0}, {255, 58}, {255, 198}, {0, 255}}), rgb(0xDD7000));
    // The white stripe is the middle third, and its corners lie on the slanting edges: the top
    // falls 58 over 255, so it is at 19 for x 85 and at 39 for x 170.
    c.fill(polygon({{85, 19}, {170, 39}, {170, 217}, {85, 236}}), rgb(0xFFFFFF));
  });
  designs.add("wind_sock_outline.png", 256, 256, 256, Store::Indexed, [](Canvas& c) {
    // Uses the same four corners as the orange sock, so the outline fits when the two pictures are
    // laid over each other.
    c.fill(outline(polygon({{0, 0}, {255, 58}, {255, 198}, {0, 255}}), 7), rgb(0x000000));
  });
  designs.add("chain.png", 64, 32, 64, Store::Indexed, [](Canvas& c) {
    c.fill(outline(rect(5, 6, 59, 26, 10), 3.6), rgb(0xC8CED6));
  });
}

// ---- Map overlays --------------------------------------------------------------------------
void addMapOverlays(DesignList& designs) {
  auto contours = [](Canvas& c, Color ground, Color line) {
    c.fillOutlined(tileShape(), ground, Edge, 2);
    for (int k = 1; k <= 6; k += 1) {
      // The rings grow in equal steps up to scale 1.1, and every third one is drawn heavier, in
      // the way of index contours on a map.
      Shape ring = outline(polygon(contour(k / 6.0 * 1.1)), k % 3 == 0 ? 1.6 : 0.8);
      c.fill(intersect(ring, tileShape()), line);
    }
  };
  // The shared helper is captured by value, because it is a local of this function and the closure
  // runs after the function has returned.
  designs.icon("overlay_topographic_black.png", [contours](Canvas& c) { contours(c, rgb(0xE9DFC4), rgb(0x15191E)); });
  designs.icon("overlay_topographic_white.png", [contours](Canvas& c) { contours(c, rgb(0x3F4E3C), White); });
  designs.icon("overlay_low_altitude_warning.png", [](Canvas& c) {
    c.fillOutlined(tileShape(), rgb(0x7FA06C), Edge, 2);
    Shape high = intersect(polygon(contour(0.62)), tileShape());
    c.fill(high, rgb(0xFF2A1A, 0.35));
    std::vector<Shape> hatch;
    // The lines of each direction are 14 apart and start as far out as x -84, so together they
    // cross the whole 100-unit square. The hatch is then cut to the high ground, and the border
    // drawn last covers the cut ends.
    for (int k = -6; k <= 6; k += 1) {
      hatch.push_back(capsule({k * 14.0 + 0, 0}, {k * 14.0 + 100, 100}, 0.9));
      hatch.push_back(capsule({k * 14.0 + 100, 0}, {k * 14.0, 100}, 0.9));
    }
    c.fill(intersect(unite(hatch), high), rgb(0x800000, 0.85));
    c.fill(outline(polygon(contour(0.62)), 1.6), rgb(0x800000));
  });
  designs.icon("overlay_hill_slope.png", [](Canvas& c) {
    c.fillOutlined(tileShape(), rgb(0xDCE3CF), Edge, 2);
    const unsigned bands[6] = {0x89DB0D, 0xF7F70C, 0xD99502, 0xD92602, 0x9D05E3, 0x0531E3};
    for (int k = 0; k < 6; k += 1) {
      // Scales fall from 1.15 to 0.30 in steps of 0.17, the largest first, so each smaller one
      // leaves the one before visible as a ring. At 75 percent alpha a band is tinted by those
      // under it.
      Shape band = polygon(contour(1.15 - k * 0.17));
      c.fill(intersect(band, tileShape()), rgb(bands[k], 0.75));
    }
    // Gives the summit the ground colour again, as flat land.
    c.fill(polygon(contour(0.12)), rgb(0xDCE3CF));
  });
  designs.icon("low_altitude_warning.png", [](Canvas& c) {
    Shape ground = polygon({{8, 90}, {30, 56}, {44, 68}, {66, 38}, {92, 90}});
    pictogram(c, ground);
    std::vector<Shape> dashes;
    // Five dashes, each 10 long with 8 between them, from x 10 to 92. The arrow drawn next ends at
    // y 27, on this line and above the highest peak at {66, 38}.
    for (int k = 0; k < 5; k += 1) dashes.push_back(capsule({10 + k * 18.0, 28}, {20 + k * 18.0, 28}, 2.6));
    c.fillOutlined(unite(dashes), rgb(0xF0443A), Edge, 1.6);
    Shape arrow = unite(capsule({66, 6}, {66, 22}, 3), polygon({{58, 18}, {74, 18}, {66, 27}}));
    c.fillOutlined(arrow, rgb(0xF0443A), Edge, 1.6);
  });
  designs.icon("airspace_indicator.png", [](Canvas& c) {
    std::vector<Shape> hatch;
    for (int k = 0; k < 8; k += 1) hatch.push_back(capsule({12 + k * 11.0, 36}, {20 + k * 11.0, 26}, 1.6));
    c.fillOutlined(unite(hatch), rgb(0x19D8F0), Edge, 1.4);
    // Drawn after the slanted strokes, so it covers their lower ends, which stop at y 36.
    c.fillOutlined(capsule({10, 38}, {90, 38}, 2.8), rgb(0x19D8F0), Edge, 1.6);
    Shape arrow = unite(capsule({50, 88}, {50, 56}, 3.4), polygon({{40, 58}, {60, 58}, {50, 46}}));
    pictogram(c, unite(arrow, capsule({30, 90}, {70, 90}, 3)));
  });
  designs.icon("share.png", [](Canvas& c) {
    Vec a{28, 50}, b{72, 24}, d{72, 76};
    pictogram(c, unite({capsule(a, b, 3.5), capsule(a, d, 3.5), circle(a, 12), circle(b, 12), circle(d, 12)}));
  });
}

// ---- Connections and setup ----------------------------------------------------------------
void addConnectionsAndSetup(DesignList& designs) {
  designs.icon("skyway.png", [](Canvas& c) { nameBadge(c, "Skyway"); });
  designs.icon("skynode.png", [](Canvas& c) { nameBadge(c, "Skynode"); });
  designs.icon("contrast.png", [](Canvas& c) {
    Vec centre{50, 50};
    c.fillSoft(moved(circle(centre, 40), {0, 2}), rgb(0, 0.35), 3);
    c.fill(circle(centre, 42.5), Edge);
    c.fill(circle(centre, 40), White);
    // Cuts the right half out of the disc. The outline comes after it and gives both halves the
    // same edge.
    c.fill(intersect(circle(centre, 40), rect(50, 0, 100, 100)), Slate);
    c.fill(outline(circle(centre, 40), 1.2), Edge);
  });
  designs.icon("aurex.png", [](Canvas& c) {
    // The maker's sphere dropper: the sphere over its name.
    Shape tile = rect(3, 3, 97, 97, 16);
    c.fill(tile, linear({0, 0}, rgb(0x3A2418), {0, 100}, rgb(0x1E1712)));
    c.fill(outline(rect(4.2, 4.2, 95.8, 95.8, 14.8), 1.2), rgb(0xB36A3A));
    c.fill(circle({50, 40}, 21), radial({43, 33}, 30, rgb(0xFFD08A), rgb(0xD9541C)));
    c.fill(intersect(outline(ellipse({50, 40}, 8, 21), 1.3), circle({50, 40}, 21)), rgb(0x7A2A0C, 0.7));
    c.fill(text("AUREX", Font::SansBold, 13, {50, 80}, 0, 1.5), White);
  });
  // The teeth end at radius 30 + 11 = 41, which leaves 9 units to the border for rim and shadow.
  designs.icon("gear.png", [](Canvas& c) { pictogram(c, gearShape({50, 50}, 30, 11, 8, 12)); });
  designs.icon("px4_logo_white.png", [](Canvas& c) { nameBadge(c, "PX4"); });
  designs.icon("ardupilot.png", [](Canvas& c) { nameBadge(c, "ArduPilot"); });
  designs.icon("pixyu_logo.png", [](Canvas& c) { nameBadge(c, "Pixy U"); });
  designs.icon("astro_logo.png", [](Canvas& c) { nameBadge(c, "Astro"); });
  designs.icon("altax_logo.png", [](Canvas& c) { nameBadge(c, "Alta X"); });
  designs.icon("gremsy_logo.png", [](Canvas& c) { nameBadge(c, "Gremsy"); });
  designs.icon("nextvision_logo.png", [](Canvas& c) { nameBadge(c, "NextVision"); });
  designs.icon("caution.png", [](Canvas& c) {
    // Growing by 6 rounds the corners and moves the edges outward, so the tip at y 14 ends at y 8.
    Shape sign = grow(polygon({{50, 14}, {88, 82}, {12, 82}}), 6);
    c.fillSoft(moved(sign, {0, 2}), rgb(0, 0.35), 3);
    c.fillOutlined(sign, rgb(0xFFC21A), Edge, 3);
    c.fill(unite(capsule({50, 36}, {50, 60}, 5), circle({50, 73}, 5.5)), Ink);
  });
  designs.icon("bluetooth.png", [](Canvas& c) { nameBadge(c, "Bluetooth"); });
}

// ---- Map sources ---------------------------------------------------------------------------------
void addMapSources(DesignList& designs) {
  designs.add("osm_carto.png", 128, 128, 100, Store::Rgb, [](Canvas& c) {
    // Covers every pixel before anything else is drawn. The layers then go up in order: areas,
    // river, small roads, main road, label.
    c.clear(rgb(0xF2EFE9));
    c.fill(polygon(smoothClosed({{8, 10}, {40, 6}, {46, 30}, {20, 40}, {4, 28}})), rgb(0xC8E6B0));
    c.fill(polygon(smoothClosed({{70, 40}, {96, 44}, {98, 70}, {76, 74}})), rgb(0xDDD6CB));
    std::vector<Vec> river;
    for (int i = 0; i <= 20; i += 1) river.push_back({i * 5.0, 58 + 10 * sin(i * 0.45)});
    c.fill(polyline(river, 4), rgb(0xAAD3DF));
    std::vector<Shape> minor = {capsule({0, 20}, {100, 34}, 1.8), capsule({30, 0}, {38, 76}, 1.8),
                                capsule({62, 0}, {56, 76}, 1.8), capsule({0, 44}, {100, 40}, 1.8)};
    // The casing of all small roads is painted before any road surface. Road by road, the casing
    // of one would cut across another at each crossing.
    c.fill(grow(unite(minor), 0.8), rgb(0xC9C2B8));
    c.fill(unite(minor), White);
    Shape main = capsule({0, 70}, {100, 12}, 3);
    c.fill(grow(main, 1), rgb(0xC78A5C));
    c.fill(main, rgb(0xF9B27B));
    sourceLabel(c, "OSM Carto");
  });
  designs.add("naip.png", 128, 128, 100, Store::Rgb, [](Canvas& c) {
    noisePicture(c, [](Vec p) {
      // The fields form a grid that is turned by 8 degrees against the picture. Cells are 17 by 13
      // units, and floor keeps the cells apart where coordinates turn negative.
      Vec q = rotated(p, 8);
      int fx = (int)floor(q.x / 17), fy = (int)floor(q.y / 13);
      double field = hash2(fx, fy, 3);
      // One hash value per field chooses its crop, so a whole field has one colour: about 35
      // percent of fields get the first, 25 the second and 20 each of the others.
      Color base = field < 0.35 ? rgb(0x6E8F3E) : field < 0.6 ? rgb(0xA4A35A) : field < 0.8 ? rgb(0x8A6E48) : rgb(0x4F7A35);
      // Furrows repeat about every 3.7 units, as 2 pi / 1.7, and the sign makes them slant one way
      // or the other depending on the field.
      double rows = 0.5 + 0.5 * sin((q.x + q.y * (field > 0.5 ? 1 : -1)) * 1.7);
      return mix(mix(base, Ink, 0.12 * rows), White, 0.08 * fbm(p.x / 6, p.y / 6, 9));
    });
    c.fill(capsule({0, 62}, {100, 48}, 1.6), rgb(0xD8D2C4));
    sourceLabel(c, "NAIP");
  });
  designs.add("vfr.png", 128, 128, 100, Store::Rgb, [](Canvas& c) {
    noisePicture(c, [](Vec p) {
      double h = fbm(p.x / 30, p.y / 30, 21);
      // Hard steps instead of a mix give flat height tints with clear borders. The noise gathers
      // round 0.5, so the narrow band 0.45..0.55 still takes a visible share.
      return h < 0.45 ? rgb(0xDCE8C6) : h < 0.55 ? rgb(0xE9E3B8) : rgb(0xE6CFA6);
    });
    c.fill(outline(circle({56, 38}, 30), 1.4), rgb(0x2D5FB0));
    c.fill(outline(circle({56, 38}, 18), 1.4), rgb(0x2D5FB0));
    c.fill(outline(circle({22, 64}, 16), 1.6), rgb(0xB02D8F, 0.8));
    c.fill(circle({56, 38}, 5), rgb(0x2D5FB0));
    c.fill(capsule({50, 38}, {62, 38}, 1.4), White);
    c.fill(capsule({10, 10}, {90, 70}, 0.8), rgb(0x2D5FB0, 0.6));
    sourceLabel(c, "VFR");
  });
  designs.add("ahri.png", 128, 128, 100, Store::Rgb, [](Canvas& c) {
    noisePicture(c, [](Vec p) {
      double trees = fbm(p.x / 4, p.y / 4, 31, 4);
      // The vertical distance from a winding centre line, in units of the river's half width of 7,
      // so below 1 is water.
      double river = fabs(p.y - 40 - 14 * sin(p.x / 15)) / 7;
      Color forest = mix(rgb(0x1F3A22), rgb(0x4C6B39), trees);
      if (river < 1) return mix(rgb(0x556F78), rgb(0x8C8068), river);
      // The bank blends into the forest from 1 to 1.6: at 1.3 the mix is half and half, and at 1.6
      // it has become pure forest, so no edge shows.
      if (river < 1.6) return mix(rgb(0xA89C80), forest, (river - 1) / 0.6);
      return forest;
    });
    sourceLabel(c, "AHRI");
  });
  designs.add("ak_spot5.png", 128, 128, 100, Store::Rgb, [](Canvas& c) {
    noisePicture(c, [](Vec p) {
      double h = fbm(p.x / 22, p.y / 22, 41, 6);
      // The height 1.5 units right and down, less the height here. Seed, scale and number of
      // octaves must equal those of h, or the difference would have nothing to do with the slope.
      double shade = fbm((p.x + 1.5) / 22, (p.y + 1.5) / 22, 41, 6) - h;
      Color ground = h > 0.58 ? rgb(0xEEF2F5) : h > 0.5 ? rgb(0x9AA09C) : h > 0.42 ? rgb(0x5F6E52) : rgb(0x3E5A3A);
      // Rising ground is darkened by up to 40 percent; a shade of 0.05 gives 0.3. Below 0 the mix
      // goes past the ground colour away from Ink and brightens it by up to 10 percent, and
      // toBytes clamps what passes 1.
      return mix(ground, Ink, std::max(-0.1, std::min(0.4, shade * 6)));
    });
    sourceLabel(c, "SPOT5");
  });
  designs.add("copernicus_logo.png", 128, 128, 100, Store::Rgb, [](Canvas& c) {
    c.clear(rgb(0x0B1A2E));
    Vec centre{50, 38};
    Shape globe = circle(centre, 31);
    c.fill(globe, [centre](Vec p) {
      double land = fbm(p.x / 14, p.y / 14, 51, 4);
      // Full light at {40, 28}, falling to none 44 units away, so the lower right of the globe
      // turns dark.
      double light = std::max(0.0, 1 - (std::hypot(p.x - 40, p.y - 28) / 44));
      Color base = land > 0.55 ? rgb(0x4F8A3C) : land > 0.5 ? rgb(0xB59E6A) : rgb(0x1F5FA8);
      return mix(mix(base, Ink, 0.45), base, light);
    });
    c.fill(outline(circle(centre, 34), 1), rgb(0x7FB3E8, 0.6));
    sourceLabel(c, "Copernicus");
  });
  designs.add("alaska_elevation_portal.jpg", 128, 128, 100, Store::JpegSource, [](Canvas& c) {
    // A shaded relief picture, made to be stored as JPEG.
    noisePicture(c, [](Vec p) {
      auto height = [](double x, double y) {
        // Folds the noise at 0.5, where the result peaks at 1 and makes a sharp crest; 0.3 and 0.7
        // both give 0.6. Squaring lowers that to 0.36 and so narrows the ridges.
        double ridge = 1 - fabs(fbm(x / 26, y / 26, 61, 6) * 2 - 1);
        // Adds 0.3 at the top edge and nothing at the bottom, so the high tints gather in the
        // upper part.
        return ridge * ridge + 0.3 * (1 - y / 100);
      };
      double h = height(p.x, p.y);
      double dx = height(p.x + 0.8, p.y) - h, dy = height(p.x, p.y + 0.8) - h;
      // Level ground gets 0.6. Where the height rises by 0.05 in all over the two steps of 0.8,
      // about a pixel each, the light falls to 0.15.
      double light = std::max(0.0, std::min(1.0, 0.6 - (dx + dy) * 9));
      Color tint = h > 0.85 ? rgb(0xF4F4F0) : h > 0.65 ? rgb(0xA8906C) : h > 0.45 ? rgb(0x7C9A5A) : rgb(0x3F7A4E);
      return mix(mix(tint, Ink, 0.55), mix(tint, White, 0.15), light);
    });
    sourceLabel(c, "Elevation");
  });
}

// ---- Outside the image table -------------------------------------------------------------------
void addImagesOutsideTheTable(DesignList& designs) {
  for (const DrawingColor& d : drawingColors) {
    // The dots of drawn points in exported KMZ files.
    std::string name = std::string("kmz_dot_") + d.name + ".png";
    designs.list.push_back({strdup(name.c_str()), 64, 64, 100, Store::Rgba, [d](Canvas& c) {
                      Vec centre{50, 50};
                      // Dark and white rings, 4 and 7 units wide, surround the colour, so even the
                      // white dot has an outline on any ground.
                      c.fill(circle(centre, 42), Ink);
                      c.fill(circle(centre, 38), White);
                      c.fill(circle(centre, 31), d.color);
                      c.fill(circle({42, 42}, 9), rgb(0xFFFFFF, 0.35));
                    }});
  }
  designs.icon("window_icon.png", [](Canvas& c) {
    Shape tile = rect(4, 4, 96, 96, 20);
    c.fill(tile, linear({0, 0}, rgb(0xE8612A), {0, 100}, rgb(0x5A1434)));
    c.fill(outline(rect(5, 5, 95, 95, 19), 1), rgb(0xFFFFFF, 0.35));
    for (double a : {45.0, 135.0, 225.0, 315.0}) {
      Vec r = polar({50, 52}, 29, a);
      c.fill(capsule({50, 52}, r, 3), rgb(0xFFFFFF, 0.6));
      c.fill(outline(circle(r, 11), 2.2), White);
    }
    Shape head = scaled(polygon({{50, 18}, {72, 76}, {50, 63}, {28, 76}}), {50, 52}, 0.85);
    // The arms are translucent and overlap in the middle; the opaque head drawn over them hides
    // that spot.
    c.fill(grow(head, 2), rgb(0x5A1434));
    c.fill(head, White);
  });
}

}  // namespace

std::vector<ImageDesign> imageDesigns() {
  DesignList designs;
  // Each call appends to the same list, so swapping two calls moves a whole group out of its place
  // in the table. Nothing is drawn here: the list only stores the sizes and the drawing functions.
  addOwnMarks(designs);
  addStatusBarAndTools(designs);
  addPayloads(designs);
  addMapDrawingTools(designs);
  addDroneOnTheMap(designs);
  addMapOverlays(designs);
  addConnectionsAndSetup(designs);
  addMapSources(designs);
  addImagesOutsideTheTable(designs);
  return designs.list;
}
