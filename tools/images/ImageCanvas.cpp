/*
 * Draws by composing closures: a primitive yields a function from a point to its distance plus a
 * bounding box, the combinations wrap such functions in new ones, and no pixel is computed until a
 * Canvas method hands the result to paintShape. That helper visits the pixels of the box, turns
 * the distance at each pixel's centre into coverage and lets blend lay the paint over what is
 * there, so the order of fill calls is the stacking order. Text takes the same path, its glyph
 * outlines flattened into polygon contours. toBytes comes last and undoes the premultiplied alpha.
 */
#include "ImageCanvas.h"
#include "Foundation/MathConstants.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

static const double Far = 1e9;

// With y running down, positive degrees turn clockwise on the screen: {1, 0} by 90 becomes {0, 1},
// straight down.
Vec rotated(Vec v, double degrees) {
  double a = degrees * Pi / 180, c = cos(a), s = sin(a);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}
Vec polar(Vec centre, double radius, double degreesFromUp) {
  double a = degreesFromUp * Pi / 180;
  return {centre.x + radius * sin(a), centre.y - radius * cos(a)};
}
static double length(Vec v) { return sqrt(v.x * v.x + v.y * v.y); }
static double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

Color rgb(unsigned hex, double alpha) {
  return {((hex >> 16) & 255) / 255.0, ((hex >> 8) & 255) / 255.0, (hex & 255) / 255.0, alpha};
}
Color withAlpha(Color c, double alpha) { return {c.r, c.g, c.b, alpha}; }
Color mix(Color a, Color b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
Paint solid(Color c) {
  return [c](Vec) { return c; };
}
Paint linear(Vec from, Color a, Vec to, Color b) {
  // The point is projected onto the axis, so the colour is constant across it and holds beyond
  // both ends. from and to must differ, as squared is a divisor.
  Vec axis = to - from;
  double squared = axis.x * axis.x + axis.y * axis.y;
  return [=](Vec p) {
    Vec d = p - from;
    return mix(a, b, clamp01((d.x * axis.x + d.y * axis.y) / squared));
  };
}
Paint radial(Vec centre, double radius, Color inner, Color outer) {
  return [=](Vec p) { return mix(inner, outer, clamp01(length(p - centre) / radius)); };
}

// ---- Boxes ----------------------------------------------------------------------------
static Box boxUnion(Box a, Box b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}
static Box boxIntersect(Box a, Box b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}
static Box boxGrow(Box a, double by) { return {a.x0 - by, a.y0 - by, a.x1 + by, a.y1 + by}; }
static Box boxOfPoints(const std::vector<Vec>& points) {
  // Starts inverted so that the first point replaces it. Without points it stays inverted, and
  // boxUnion with it changes nothing.
  Box b{Far, Far, -Far, -Far};
  for (Vec p : points) b = boxUnion(b, Box{p.x, p.y, p.x, p.y});
  return b;
}
static Box boxTransformed(Box b, const std::function<Vec(Vec)>& f) {
  // Four corners suffice for turning, scaling and mirroring, but a turned box gets looser: a side
  // of 10 turned by 45 degrees needs 14.1.
  return boxOfPoints({f({b.x0, b.y0}), f({b.x1, b.y0}), f({b.x0, b.y1}), f({b.x1, b.y1})});
}

// ---- Primitives ---------------------------------------------------------------------------
Shape circle(Vec c, double r) {
  return {[=](Vec p) { return length(p - c) - r; }, {c.x - r, c.y - r, c.x + r, c.y + r}};
}

Shape ellipse(Vec c, double rx, double ry) {
  // Distance to the scaled unit circle, scaled back by the shorter radius: exact
  // on the edge, close enough near it for one pixel of blending.
  double m = std::min(rx, ry);
  return {[=](Vec p) {
            Vec q{(p.x - c.x) / rx, (p.y - c.y) / ry};
            double k = length(q);
            if (k == 0) return -m;
            Vec g{q.x / rx, q.y / ry};
            // This is k - 1 divided by the length of its gradient. With rx 16, a point 8 right of
            // the centre has k = 0.5 and g = 0.5 / 16, giving -8, its true distance from the edge.
            return (k - 1) * k / length(g);
          },
          {c.x - rx, c.y - ry, c.x + rx, c.y + ry}};
}

Shape rect(double x0, double y0, double x1, double y1, double radius) {
  Vec c{(x0 + x1) / 2, (y0 + y1) / 2};
  // The radius is taken off here and given back in the distance, so the rounding stays inside the
  // given edges; it may be at most half the shorter side. A 10 by 10 square with radius 2 has half
  // = 3.
  Vec half{(x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius};
  return {[=](Vec p) {
            Vec q{fabs(p.x - c.x) - half.x, fabs(p.y - c.y) - half.y};
            Vec outside{std::max(q.x, 0.0), std::max(q.y, 0.0)};
            return length(outside) + std::min(std::max(q.x, q.y), 0.0) - radius;
          },
          {x0, y0, x1, y1}};
}

static double segmentDistance(Vec p, Vec a, Vec b) {
  Vec pa = p - a, ba = b - a;
  double squared = ba.x * ba.x + ba.y * ba.y;
  // Clamping keeps the nearest point on the segment. When a equals b, t stays 0 and a capsule
  // becomes a circle.
  double t = squared > 0 ? clamp01((pa.x * ba.x + pa.y * ba.y) / squared) : 0;
  return length(pa - ba * t);
}

Shape capsule(Vec a, Vec b, double halfWidth) {
  return {[=](Vec p) { return segmentDistance(p, a, b) - halfWidth; },
          boxGrow(boxOfPoints({a, b}), halfWidth)};
}

Shape polyline(const std::vector<Vec>& points, double halfWidth) {
  return {[=](Vec p) {
            double d = Far;
            // The path is open: the last point is not joined to the first, and fewer than two
            // points draw nothing.
            for (size_t i = 0; i + 1 < points.size(); i += 1) d = std::min(d, segmentDistance(p, points[i], points[i + 1]));
            return d - halfWidth;
          },
          boxGrow(boxOfPoints(points), halfWidth)};
}

Shape polygons(const std::vector<std::vector<Vec>>& contours) {
  std::vector<Vec> all;
  for (auto& c : contours) all.insert(all.end(), c.begin(), c.end());
  return {[=](Vec p) {
            double d = Far;
            int winding = 0;
            for (auto& c : contours) {
              size_t n = c.size();
              for (size_t i = 0; i < n; i += 1) {
                Vec a = c[i], b = c[(i + 1) % n];
                d = std::min(d, segmentDistance(p, a, b));
                // The half-open test a.y <= p.y < b.y makes an outline that passes through a
                // corner at exactly p's height count once, not twice. Edges to the right of p add
                // 1 when they run down and take 1 when they run up, so a hole drawn in the
                // opposite direction brings the sum back to 0.
                if (a.y <= p.y) {
                  if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) winding += 1;
                } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
                  winding -= 1;
                }
              }
            }
            return winding != 0 ? -d : d;
          },
          boxOfPoints(all)};
}

Shape polygon(const std::vector<Vec>& points) { return polygons({points}); }

static double angleFromUp(Vec d) {
  double a = atan2(d.x, -d.y) * 180 / Pi;
  return a < 0 ? a + 360 : a;
}
static bool angleWithin(double a, double from, double to) {
  // Adding 720 keeps the argument of fmod positive: from 320 to 40 gives span 80, and the angle 10
  // lies 50 along it, so it is inside.
  double span = fmod(to - from + 720, 360);
  double at = fmod(a - from + 720, 360);
  return at <= span;
}

Shape arc(Vec c, double r, double fromDegrees, double toDegrees, double halfWidth) {
  Vec a = polar(c, r, fromDegrees), b = polar(c, r, toDegrees);
  return {[=](Vec p) {
            if (angleWithin(angleFromUp(p - c), fromDegrees, toDegrees)) return fabs(length(p - c) - r) - halfWidth;
            // Beyond the sweep the nearer end point decides, which gives the arc round caps.
            return std::min(length(p - a), length(p - b)) - halfWidth;
          },
          {c.x - r - halfWidth, c.y - r - halfWidth, c.x + r + halfWidth, c.y + r + halfWidth}};
}

Shape sector(Vec c, double r, double fromDegrees, double toDegrees) {
  std::vector<Vec> points{c};
  // One chord for every 3 degrees, but at least 4: a sweep of 64 degrees gets 21.
  int steps = std::max(4, (int)(fmod(toDegrees - fromDegrees + 720, 360) / 3));
  double span = fmod(toDegrees - fromDegrees + 720, 360);
  if (span == 0) span = 360;
  for (int i = 0; i <= steps; i += 1) points.push_back(polar(c, r, fromDegrees + span * i / steps));
  return polygon(points);
}

Shape regularPolygon(Vec c, double r, int sides, double firstDegrees) {
  std::vector<Vec> points;
  for (int i = 0; i < sides; i += 1) points.push_back(polar(c, r, firstDegrees + 360.0 * i / sides));
  return polygon(points);
}

Shape star(Vec c, double outer, double inner, int points, double firstDegrees) {
  std::vector<Vec> corners;
  for (int i = 0; i < 2 * points; i += 1) corners.push_back(polar(c, i % 2 ? inner : outer, firstDegrees + 180.0 * i / points));
  return polygon(corners);
}

// ---- Combinations ----------------------------------------------------------------------------
Shape unite(const Shape& a, const Shape& b) {
  auto da = a.d, db = b.d;
  // The minimum is exact outside both shapes. The copied functions let the result outlive a and b.
  return {[=](Vec p) { return std::min(da(p), db(p)); }, boxUnion(a.bounds, b.bounds)};
}
Shape unite(const std::vector<Shape>& shapes) {
  // The list must hold at least one shape.
  Shape result = shapes[0];
  for (size_t i = 1; i < shapes.size(); i += 1) result = unite(result, shapes[i]);
  return result;
}
Shape intersect(const Shape& a, const Shape& b) {
  auto da = a.d, db = b.d;
  // Outside a corner the maximum is less than the true distance, so grow keeps such corners sharp
  // instead of rounding them.
  return {[=](Vec p) { return std::max(da(p), db(p)); }, boxIntersect(a.bounds, b.bounds)};
}
Shape subtract(const Shape& a, const Shape& b) {
  auto da = a.d, db = b.d;
  return {[=](Vec p) { return std::max(da(p), -db(p)); }, a.bounds};
}
Shape grow(const Shape& a, double by) {
  auto da = a.d;
  // Shrinking keeps the old box, which is still large enough.
  return {[=](Vec p) { return da(p) - by; }, boxGrow(a.bounds, std::max(by, 0.0))};
}
Shape outline(const Shape& a, double halfWidth) {
  auto da = a.d;
  return {[=](Vec p) { return fabs(da(p)) - halfWidth; }, boxGrow(a.bounds, halfWidth)};
}
Shape moved(const Shape& a, Vec by) {
  auto da = a.d;
  return {[=](Vec p) { return da(p - by); }, {a.bounds.x0 + by.x, a.bounds.y0 + by.y, a.bounds.x1 + by.x, a.bounds.y1 + by.y}};
}
Shape turned(const Shape& a, Vec about, double degrees) {
  auto da = a.d;
  // The sampled point is turned back to the unturned shape, while the box is turned forward.
  return {[=](Vec p) { return da(about + rotated(p - about, -degrees)); },
          boxTransformed(a.bounds, [=](Vec p) { return about + rotated(p - about, degrees); })};
}
Shape scaled(const Shape& a, Vec about, double factor) {
  auto da = a.d;
  // The inner function measures unscaled distances; multiplying by the factor keeps the edge one
  // pixel soft. The factor must be positive, or inside and outside would swap.
  return {[=](Vec p) { return da(about + (p - about) * (1 / factor)) * factor; },
          boxTransformed(a.bounds, [=](Vec p) { return about + (p - about) * factor; })};
}
Shape mirroredX(const Shape& a, double axisX) {
  auto da = a.d;
  return {[=](Vec p) { return da({2 * axisX - p.x, p.y}); },
          boxTransformed(a.bounds, [=](Vec p) { return Vec{2 * axisX - p.x, p.y}; })};
}

// ---- Text ----------------------------------------------------------------------------------------
struct LoadedFont {
  FT_Face face;
  double capHeightUnits;
};

static FT_Library freetype() {
  static FT_Library library = nullptr;
  if (!library && FT_Init_FreeType(&library)) {
    fprintf(stderr, "MakeImages: FreeType would not start\n");
    exit(1);
  }
  return library;
}

static LoadedFont* loadFont(Font font) {
  static std::map<Font, std::unique_ptr<LoadedFont>> fonts;
  auto found = fonts.find(font);
  // The map owns the fonts through unique_ptr, so a returned pointer stays valid while later fonts
  // are added.
  if (found != fonts.end()) return found->second.get();
  const char* file = font == Font::Sans            ? "DejaVuSans.ttf"
                     : font == Font::SansBold      ? "DejaVuSans-Bold.ttf"
                     : font == Font::Condensed     ? "DejaVuSansCondensed.ttf"
                                                   : "DejaVuSansCondensed-Bold.ttf";
  std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + file;
  auto loaded = std::make_unique<LoadedFont>();
  if (FT_New_Face(freetype(), path.c_str(), 0, &loaded->face)) {
    fprintf(stderr, "MakeImages: cannot open %s (install the packages of tools/packages/images.txt)\n", path.c_str());
    exit(1);
  }
  // Unscaled loading gives font units. The height of the H is the divisor with which layOut turns
  // a cap height into a scale.
  FT_Load_Char(loaded->face, 'H', FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  FT_BBox box;
  FT_Outline_Get_CBox(&loaded->face->glyph->outline, &box);
  loaded->capHeightUnits = (double)(box.yMax - box.yMin);
  LoadedFont* result = loaded.get();
  fonts[font] = std::move(loaded);
  return result;
}

struct OutlineSink {
  std::vector<std::vector<Vec>> contours;
  Vec last{0, 0};
  double scale;
  Vec origin;
  // Font outlines run y up and the canvas runs y down, hence the minus.
  Vec map(const FT_Vector* v) const { return {origin.x + v->x * scale, origin.y - v->y * scale}; }
};

static int sinkMove(const FT_Vector* to, void* user) {
  OutlineSink* s = (OutlineSink*)user;
  // No closing point is needed later, as polygons joins the last point to the first.
  s->contours.push_back({});
  s->last = s->map(to);
  s->contours.back().push_back(s->last);
  return 0;
}
static int sinkLine(const FT_Vector* to, void* user) {
  OutlineSink* s = (OutlineSink*)user;
  s->last = s->map(to);
  s->contours.back().push_back(s->last);
  return 0;
}
static int sinkConic(const FT_Vector* control, const FT_Vector* to, void* user) {
  OutlineSink* s = (OutlineSink*)user;
  Vec p0 = s->last, p1 = s->map(control), p2 = s->map(to);
  // Starts at 1 because the curve's first point is already in the contour.
  for (int i = 1; i <= 8; i += 1) {
    double t = i / 8.0, u = 1 - t;
    s->contours.back().push_back({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
  }
  s->last = p2;
  return 0;
}
static int sinkCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  OutlineSink* s = (OutlineSink*)user;
  Vec p0 = s->last, p1 = s->map(c1), p2 = s->map(c2), p3 = s->map(to);
  for (int i = 1; i <= 10; i += 1) {
    double t = i / 10.0, u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    s->contours.back().push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
  s->last = p3;
  return 0;
}

// Lays the line out at the origin (baseline y = 0) and returns its contours
// and the advance-based width.
static std::vector<std::vector<Vec>> layOut(const std::string& line, Font font, double capHeight, double tracking,
                                            double* width, double* inkLeft, double* inkRight) {
  LoadedFont* f = loadFont(font);
  double scale = capHeight / f->capHeightUnits;
  OutlineSink sink;
  sink.scale = scale;
  double x = 0;
  FT_UInt previous = 0;
  *inkLeft = Far;
  *inkRight = -Far;
  for (size_t i = 0; i < line.size(); i += 1) {
    unsigned code = (unsigned char)line[i];
    if (code >= 0xC0 && i + 1 < line.size()) {  // two-byte UTF-8 (the degree sign)
      // The degree sign, bytes C2 B0, gives (2 << 6) | 0x30 = 0xB0. The line may hold characters
      // of at most two bytes.
      code = ((code & 0x1F) << 6) | ((unsigned char)line[i + 1] & 0x3F);
      i += 1;
    }
    FT_UInt glyph = FT_Get_Char_Index(f->face, code);
    // Glyph 0 stands for a character the font lacks, so it takes no part in kerning.
    if (previous && glyph) {
      FT_Vector kern;
      if (!FT_Get_Kerning(f->face, previous, glyph, FT_KERNING_UNSCALED, &kern)) x += kern.x * scale;
    }
    FT_Load_Glyph(f->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    sink.origin = {x, 0};
    size_t before = sink.contours.size();
    FT_Outline_Funcs funcs = {sinkMove, sinkLine, sinkConic, sinkCubic, 0, 0};
    FT_Outline_Decompose(&f->face->glyph->outline, &funcs, &sink);
    for (size_t c = before; c < sink.contours.size(); c += 1) {
      for (Vec p : sink.contours[c]) {
        *inkLeft = std::min(*inkLeft, p.x);
        *inkRight = std::max(*inkRight, p.x);
      }
    }
    x += f->face->glyph->advance.x * scale + tracking;
    previous = glyph;
  }
  *width = x - tracking;
  // A blank line has no outline; without this its extents would stay at Far.
  if (*inkLeft > *inkRight) *inkLeft = *inkRight = 0;
  return sink.contours;
}

TextMetrics measureText(const std::string& line, Font font, double capHeight, double tracking) {
  double width, left, right;
  layOut(line, font, capHeight, tracking, &width, &left, &right);
  return {right - left, capHeight};
}

double fitCapHeight(const std::string& line, Font font, double width, double maxCapHeight, double tracking) {
  TextMetrics m = measureText(line, font, maxCapHeight, tracking * 1);
  if (m.width <= width) return maxCapHeight;
  // With zero tracking the ink width is proportional to the cap height, so one ratio is enough:
  // 100 wide at 24 against a limit of 80 gives 19.2.
  return maxCapHeight * width / m.width;
}

Shape text(const std::string& line, Font font, double capHeight, Vec centre, int align, double tracking) {
  double width, left, right;
  std::vector<std::vector<Vec>> contours = layOut(line, font, capHeight, tracking, &width, &left, &right);
  double ink = right - left;
  // The ink need not start at x = 0, so left is taken off to align what is seen and not the pen
  // position.
  double startX = align == 0 ? centre.x - ink / 2 - left : align < 0 ? centre.x - left : centre.x - ink - left;
  double baseline = centre.y + capHeight / 2;
  for (auto& c : contours) {
    for (Vec& p : c) p = {p.x + startX, p.y + baseline};
  }
  return polygons(contours);
}

// ---- Canvas ----------------------------------------------------------------------------------------
Canvas::Canvas(int pixelWidth, int pixelHeight, double designWidth)
    : width(pixelWidth), height(pixelHeight), unit(designWidth / pixelWidth), rgba((size_t)pixelWidth * pixelHeight * 4, 0) {}

void Canvas::clear(Color c) {
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = c.r * c.a, rgba[i + 1] = c.g * c.a, rgba[i + 2] = c.b * c.a, rgba[i + 3] = c.a;
  }
}

static void blend(double* px, Color c, double coverage) {
  double a = c.a * coverage;
  if (a <= 0) return;
  // Source over destination in premultiplied form: white at 0.5 on opaque black gives 0.5 with
  // alpha 1.
  px[0] = c.r * a + px[0] * (1 - a);
  px[1] = c.g * a + px[1] * (1 - a);
  px[2] = c.b * a + px[2] * (1 - a);
  px[3] = a + px[3] * (1 - a);
}

template <typename CoverageOf>
static void paintShape(Canvas* canvas, const Shape& s, const Paint& paint, double margin, CoverageOf coverageOf) {
  // Two extra pixels leave room for the soft edge, and clamping to the canvas lets shapes stick
  // out of it.
  Box b = boxGrow(s.bounds, margin + 2 * canvas->unit);
  int x0 = std::max(0, (int)floor(b.x0 / canvas->unit)), x1 = std::min(canvas->width, (int)ceil(b.x1 / canvas->unit) + 1);
  int y0 = std::max(0, (int)floor(b.y0 / canvas->unit)), y1 = std::min(canvas->height, (int)ceil(b.y1 / canvas->unit) + 1);
  for (int y = y0; y < y1; y += 1) {
    for (int x = x0; x < x1; x += 1) {
      Vec p{(x + 0.5) * canvas->unit, (y + 0.5) * canvas->unit};
      double coverage = coverageOf(s.d(p));
      // The paint is asked only where something shows, which spares costly noise paints.
      if (coverage <= 0) continue;
      blend(&canvas->rgba[((size_t)y * canvas->width + x) * 4], paint(p), coverage);
    }
  }
}

void Canvas::fill(const Shape& s, const Paint& p) {
  double u = unit;
  // Full from half a pixel inside, 0.5 on the edge, nothing from half a pixel outside.
  paintShape(this, s, p, 0, [u](double d) { return clamp01(0.5 - d / u); });
}

void Canvas::fillSoft(const Shape& s, Color c, double softness) {
  double u = unit;
  // The fade runs w to each side of the edge, so softness 2.5 spans 5 units. The same w is the
  // margin, or the outer half would be cut off at the box.
  double w = std::max(softness, u);
  paintShape(this, s, solid(c), w, [w](double d) {
    double t = clamp01(0.5 - d / (2 * w));
    return t * t * (3 - 2 * t);
  });
}

void Canvas::fillOutlined(const Shape& s, Color c, Color edge, double edgeWidth) {
  // The grown shape is filled whole and not as a ring, so a translucent fill lets the edge colour
  // show through.
  fill(grow(s, edgeWidth), edge);
  fill(s, c);
}

std::vector<unsigned char> toBytes(const Canvas& canvas) {
  std::vector<unsigned char> bytes(canvas.rgba.size());
  for (size_t i = 0; i < canvas.rgba.size(); i += 4) {
    double a = canvas.rgba[i + 3];
    for (int k = 0; k < 3; k += 1) {
      // Bytes carry straight alpha; a fully clear pixel becomes black to avoid dividing by zero.
      double straight = a > 0 ? canvas.rgba[i + k] / a : 0;
      bytes[i + k] = (unsigned char)lround(clamp01(straight) * 255);
    }
    bytes[i + 3] = (unsigned char)lround(clamp01(a) * 255);
  }
  return bytes;
}
