#pragma once
// Authoring tool only: shapes as signed distance fields (negative inside),
// painted with one pixel of anti-aliasing into a floating-point RGBA canvas.
// Design coordinates run right and down from the top-left corner; a canvas
// maps its design width onto its pixel width.
#include <functional>
#include <string>
#include <vector>

struct Vec {
  double x, y;
};
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
Vec rotated(Vec v, double degrees);
Vec polar(Vec centre, double radius, double degreesFromUp);  // clockwise from straight up

struct Box {
  double x0, y0, x1, y1;
};

// A shape: its distance function and a box outside which it is surely empty.
struct Shape {
  std::function<double(Vec)> d;
  Box bounds;
};

struct Color {
  double r, g, b, a;  // straight alpha, 0..1
};
Color rgb(unsigned hex, double alpha = 1);
Color withAlpha(Color c, double alpha);
Color mix(Color a, Color b, double t);
using Paint = std::function<Color(Vec)>;
Paint solid(Color c);
Paint linear(Vec from, Color a, Vec to, Color b);
Paint radial(Vec centre, double radius, Color inner, Color outer);

// ---- Primitive shapes ---------------------------------------------------------
Shape circle(Vec c, double r);
Shape ellipse(Vec c, double rx, double ry);
Shape rect(double x0, double y0, double x1, double y1, double radius = 0);
Shape capsule(Vec a, Vec b, double halfWidth);
Shape polyline(const std::vector<Vec>& points, double halfWidth);
Shape polygon(const std::vector<Vec>& points);
Shape polygons(const std::vector<std::vector<Vec>>& contours);  // non-zero winding
Shape arc(Vec c, double r, double fromDegrees, double toDegrees, double halfWidth);  // clockwise from up
Shape sector(Vec c, double r, double fromDegrees, double toDegrees);
Shape regularPolygon(Vec c, double r, int sides, double firstDegrees);
Shape star(Vec c, double outer, double inner, int points, double firstDegrees);

// ---- Combinations ------------------------------------------------------------------
Shape unite(const Shape& a, const Shape& b);
Shape unite(const std::vector<Shape>& shapes);
Shape intersect(const Shape& a, const Shape& b);
Shape subtract(const Shape& a, const Shape& b);
Shape grow(const Shape& a, double by);  // negative shrinks
Shape outline(const Shape& a, double halfWidth);
Shape moved(const Shape& a, Vec by);
Shape turned(const Shape& a, Vec about, double degrees);
Shape scaled(const Shape& a, Vec about, double factor);
Shape mirroredX(const Shape& a, double axisX);

// ---- Text ------------------------------------------------------------------------
enum class Font { Sans, SansBold, Condensed, CondensedBold };
struct TextMetrics {
  double width, capHeight;
};
// Glyph outlines of a line of text whose capital letters are capHeight tall,
// its ink centred horizontally on centre.x (align 0), starting there (align
// -1) or ending there (align 1), the capitals centred vertically on centre.y.
Shape text(const std::string& line, Font font, double capHeight, Vec centre, int align = 0, double tracking = 0);
TextMetrics measureText(const std::string& line, Font font, double capHeight, double tracking = 0);
// The largest cap height (at most maxCapHeight) at which the line fits width.
double fitCapHeight(const std::string& line, Font font, double width, double maxCapHeight, double tracking = 0);

// ---- Canvas --------------------------------------------------------------------------
struct Canvas {
  int width, height;
  double unit;              // design units per pixel
  std::vector<double> rgba;  // premultiplied

  Canvas(int pixelWidth, int pixelHeight, double designWidth);
  double designHeight() const { return height * unit; }
  void fill(const Shape& s, const Paint& p);
  void fill(const Shape& s, Color c) { fill(s, solid(c)); }
  // A blurred copy: the shape's edge fades over `softness` design units.
  void fillSoft(const Shape& s, Color c, double softness);
  // Fills with the shape's outline underneath, as icons on any background need.
  void fillOutlined(const Shape& s, Color c, Color edge, double edgeWidth);
  void clear(Color c);
};

// 8-bit RGBA, rows top first.
std::vector<unsigned char> toBytes(const Canvas& canvas);
