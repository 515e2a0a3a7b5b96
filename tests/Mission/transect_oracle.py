"""Shapely's answers for the transect tests.

Reads from standard input: a first line with the polygon's vertices
"x y x y ...", then commands, one per line:
  line PX PY DX DY     prints the crossings of the line through P along D
                       with the polygon's boundary as "x y x y ...", sorted
                       along D
  inside X Y           prints 1 when the polygon contains the point, else 0
"""
import sys

from shapely.geometry import LineString, Point, Polygon

lines = sys.stdin.read().splitlines()
numbers = [float(v) for v in lines[0].split()]
polygon = Polygon(list(zip(numbers[0::2], numbers[1::2])))
ring = polygon.exterior
for command in lines[1:]:
    words = command.split()
    if not words:
        continue
    if words[0] == "line":
        px, py, dx, dy = (float(v) for v in words[1:5])
        far = 10.0
        line = LineString([(px - dx * far, py - dy * far), (px + dx * far, py + dy * far)])
        hit = ring.intersection(line)
        points = []
        if hit.is_empty:
            pass
        elif hit.geom_type == "Point":
            points = [hit]
        else:
            points = [g for g in hit.geoms if g.geom_type == "Point"]
        points.sort(key=lambda p: (p.x - px) * dx + (p.y - py) * dy)
        print(" ".join("%.17g %.17g" % (p.x, p.y) for p in points))
    elif words[0] == "inside":
        print(1 if polygon.contains(Point(float(words[1]), float(words[2]))) else 0)
