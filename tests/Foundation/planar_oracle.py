"""Answers planar-geometry questions with shapely, one answer line per input
line:
  P n x0 y0 ...           -> "valid ccw area" of that polygon, which becomes current
  Q x y                   -> "contains touches" of the point and the current polygon
  S ax0 ay0 ax1 ay1 bx0 by0 bx1 by1 -> crossing of two segments
  R left right bottom top x0 y0 x1 y1 -> the part of a segment inside a rectangle
Crossings and clipped parts are "none", "point x y", "segment x0 y0 x1 y1" or
"other"."""
import sys

from shapely.geometry import LineString, Point, Polygon, box
from shapely.geometry.polygon import LinearRing


def shape(g):
    if g.is_empty:
        return "none"
    if g.geom_type == "Point":
        return "point %r %r" % (g.x, g.y)
    if g.geom_type == "LineString" and len(g.coords) == 2:
        (x0, y0), (x1, y1) = g.coords
        return "segment %r %r %r %r" % (x0, y0, x1, y1)
    return "other"


polygon = None
out = []
for line in open(sys.argv[1]):
    parts = line.split()
    if not parts:
        continue
    kind, v = parts[0], [float(p) for p in parts[1:]]
    if kind == "P":
        n = int(v[0])
        coords = [(v[1 + 2 * i], v[2 + 2 * i]) for i in range(n)]
        polygon = Polygon(coords)
        out.append("%d %d %r" % (polygon.is_valid, LinearRing(coords).is_ccw, polygon.area))
    elif kind == "Q":
        p = Point(v[0], v[1])
        out.append("%d %d" % (polygon.contains(p), polygon.boundary.intersects(p)))
    elif kind == "S":
        out.append(shape(LineString([(v[0], v[1]), (v[2], v[3])]).intersection(
            LineString([(v[4], v[5]), (v[6], v[7])]))))
    elif kind == "R":
        rect = box(v[0], v[2], v[1], v[3])
        out.append(shape(rect.intersection(LineString([(v[4], v[5]), (v[6], v[7])]))))
print("\n".join(out))
