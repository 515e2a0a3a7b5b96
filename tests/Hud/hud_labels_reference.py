#!/usr/bin/python3
"""Where the head-up display's 16 labels go, worked out with numpy.

Each input line: tanH tanV fracLeft fracRight fracBottom fracTop
videoLeft videoRight videoBottom videoTop qx qy qz qw.
For each line, 16 output lines in label order: "1 x y anchor" for a placed
label, "0 0 0 0" for one without a place.
"""
import sys

import numpy as np

COMPASS = [(0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1), (-1, 0), (-1, 1)]
LADDER = [20, 40, 60, 80, -20, -40, -60, -80]


def rotation(q):
    x, y, z, w = q / np.linalg.norm(q)
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])


def labels(values):
    tan_h, tan_v, fl, fr, fb, ft, vl, vr, vb, vt = values[:10]
    cam_to_world = rotation(np.array(values[10:14]))
    world_to_cam = cam_to_world.T
    width, height = vr - vl, vt - vb
    left, right = vl + width * fl, vl + width * fr
    bottom, top = vb + height * fb, vb + height * ft
    cx, cy = (left + right) / 2, (bottom + top) / 2
    half_h = (top - bottom) / 2
    half_w = half_h * tan_h / tan_v
    if right - left > 2 * half_w:
        left, right = cx - half_w, cx + half_w
    focal = half_h / tan_v

    def project(c):
        return cx + c[0] / c[1] * focal, cy + c[2] / c[1] * focal

    forward = cam_to_world @ np.array([0.0, 1.0, 0.0])
    up = cam_to_world @ np.array([0.0, 0.0, 1.0])
    heading = up if abs(forward[2]) > 0.9 else forward
    heading = heading[:2] / np.linalg.norm(heading[:2])

    flags = [False] * 4  # top, bottom, right, left
    if forward[2] != 0:
        px, py = project(world_to_cam @ np.array([0.0, 0.0, np.sign(forward[2])]))
        flags = [py < bottom, py > top, px < left, px > right]
        if not any(flags):
            flags = [True] * 4

    out = []
    for i in range(16):
        if i < 8:
            d = np.array([COMPASS[i][0], COMPASS[i][1], 0.0])
        else:
            e = np.radians(LADDER[i - 8])
            d = np.array([heading[0] * np.cos(e), heading[1] * np.cos(e), np.sin(e)])
        c = world_to_cam @ d
        if c[1] > 0:
            x, y = project(c)
            if left <= x <= right and bottom <= y <= top:
                out.append((1, x, y, 8))
                continue
        placed = None
        if i < 8:
            # Solve for the z that puts base + z up on each edge plane.
            base, lift = world_to_cam @ np.array([d[0], d[1], 0.0]), world_to_cam @ np.array([0.0, 0.0, 1.0])
            planes = [(2, tan_v, 2), (2, -tan_v, 6), (0, tan_h, 4), (0, -tan_h, 0)]
            for edge, (axis, slope, anchor) in enumerate(planes):
                if not flags[edge]:
                    continue
                # (base + z lift)[axis] = slope (base + z lift)[1]
                a = lift[axis] - slope * lift[1]
                if a == 0:
                    continue
                z = (slope * base[1] - base[axis]) / a
                c = base + z * lift
                if c[1] <= 0:
                    continue
                x, y = project(c)
                ok = left < x < right if axis == 2 else bottom < y < top
                if ok:
                    placed = (1, x, y, anchor)
                    break
        out.append(placed or (0, 0, 0, 0))
    return out


for line in sys.stdin:
    if not line.strip():
        continue
    for placed, x, y, anchor in labels([float(v) for v in line.split()]):
        print(f"{placed} {x:.6f} {y:.6f} {anchor}")
