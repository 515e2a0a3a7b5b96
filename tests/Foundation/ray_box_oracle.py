"""Seeded random rays, half of them aimed near the unit cube, answered by
numpy's own slab test: writes N rows (the second argument) of float64
(origin x, y, z, direction x, y, z, hit) to the file named by the first
argument. About two in five directions have a zero component; rays that graze
the box (entry and exit within 1e-9) are left out, so no answer hangs on the
last bit of a division."""
import sys

import numpy as np

count = int(sys.argv[2])
rng = np.random.default_rng(20250307)
origins = rng.uniform(-2.0, 3.0, size=(3 * count, 3))
# Half aim near the box, half anywhere.
targets = rng.uniform(-0.25, 1.25, size=(3 * count, 3))
directions = np.where(rng.integers(0, 2, size=(3 * count, 1)) == 0, targets - origins,
                      rng.uniform(-1.0, 1.0, size=(3 * count, 3)))
zeroed = rng.integers(0, 6, size=(3 * count, 3)) == 0
directions[zeroed] = 0.0
lo, hi = np.zeros(3), np.ones(3)

with np.errstate(divide="ignore", invalid="ignore"):
    a = (lo - origins) / directions
    b = (hi - origins) / directions
parallel = directions == 0.0
outside = (origins < lo) | (origins > hi)
near = np.where(parallel, -np.inf, np.minimum(a, b))
far = np.where(parallel, np.inf, np.maximum(a, b))
enter = np.maximum(near.max(axis=1), 0.0)
leave = far.min(axis=1)
moving = ~parallel.all(axis=1)
missed_parallel = (parallel & outside).any(axis=1)
hit = moving & ~missed_parallel & (enter < leave)
clear = np.abs(leave - enter) > 1e-9
keep = moving & (clear | missed_parallel)
rows = np.column_stack([origins, directions, hit.astype(np.float64)])[keep][:count]
rows.astype("<f8").tofile(sys.argv[1])
