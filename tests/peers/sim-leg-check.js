#!/usr/bin/env node
// Checks a flown mission against straight 3-D legs, with the simulated
// drone's own conversion of degrees to metres (the series in the latitude
// of the takeoff location), worked out here independently of the system.
//
// Standard input, one JSON object:
//   {"takeoff":{"lat":deg,"lon":deg}, "ground":m, "homeUp":m,
//    "start":[east,north,up], "waypoints":[{"x":lat e7,"y":lon e7,"z":m above home}],
//    "samples":[{"t":ms,"lat":e7,"lon":e7,"alt":mm}]}
// Standard output: {"maxOffLeg":m, "legs":[{"samples":n,"speed":m/s}]}: how far
// any sample lies from the nearest leg, and per leg the speed between its
// first and last sample well inside it.
'use strict';

const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));

function metresPerDegree(latitude) {
  const p = latitude * Math.PI / 180;
  return {
    lat: 111132.92 - 559.82 * Math.cos(2 * p) + 1.175 * Math.cos(4 * p) - 0.0023 * Math.cos(6 * p),
    lon: 111412.84 * Math.cos(p) - 93.5 * Math.cos(3 * p) + 0.118 * Math.cos(5 * p),
  };
}

const m = metresPerDegree(input.takeoff.lat);
const toLocal = (latE7, lonE7, up) => [
  (lonE7 / 1e7 - input.takeoff.lon) * m.lon, (latE7 / 1e7 - input.takeoff.lat) * m.lat, up];

const corners = [input.start].concat(input.waypoints.map((w) => toLocal(w.x, w.y, w.z + input.homeUp)));
const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const length = (a) => Math.sqrt(dot(a, a));

// Where a point lies along a leg (0 at its start, 1 at its end) and how far off it.
function onLeg(point, leg) {
  const a = corners[leg];
  const d = sub(corners[leg + 1], a);
  const along = Math.max(0, Math.min(1, dot(sub(point, a), d) / dot(d, d)));
  const nearest = [a[0] + d[0] * along, a[1] + d[1] * along, a[2] + d[2] * along];
  return { along, off: length(sub(point, nearest)), legLength: length(d) };
}

let maxOffLeg = 0;
const inside = corners.slice(1).map(() => []);
for (const s of input.samples) {
  const p = toLocal(s.lat, s.lon, s.alt / 1000 - input.ground);
  let best = null;
  for (let leg = 0; leg + 1 < corners.length; leg++) {
    const where = onLeg(p, leg);
    if (!best || where.off < best.off) best = { leg, ...where };
  }
  maxOffLeg = Math.max(maxOffLeg, best.off);
  // Well inside: more than 3 m from either end.
  const margin = 3 / best.legLength;
  if (best.along > margin && best.along < 1 - margin) inside[best.leg].push({ t: s.t, p });
}
const legs = inside.map((samples) => {
  if (samples.length < 2) return { samples: samples.length, speed: 0 };
  const first = samples[0];
  const last = samples[samples.length - 1];
  return { samples: samples.length, speed: length(sub(last.p, first.p)) / ((last.t - first.t) / 1000) };
});
process.stdout.write(JSON.stringify({ maxOffLeg, legs }) + '\n');
