// The drone's shapes are built from a few closed primitives; the frame plate
// takes whatever triangles remain so that the body has its fixed count.
#include "Screens/DroneSetup/DroneModel.h"

#include <cmath>

#include "Foundation/MathConstants.h"

namespace {

// Builds the drone as two lists of triangles, one for the body and one for the marking. The
// primitives append through a TriangleSink, which counts what it has taken and drops whatever
// exceeds its capacity. The order in buildDroneModel matters: the frame plate is added last
// because its segment count is whatever the other parts leave free. The primitives order their
// corners counter-clockwise seen from outside, so a changed corner order would turn faces inward.
struct Vec {
  f32 x, y, z;
};

struct TriangleSink {
  f32 (*triangles)[9];
  i32 count, capacity;
  void add(Vec a, Vec b, Vec c) {
    if (count >= capacity) return;
    f32* t = triangles[count++];
    t[0] = a.x, t[1] = a.y, t[2] = a.z, t[3] = b.x, t[4] = b.y, t[5] = b.z, t[6] = c.x, t[7] = c.y, t[8] = c.z;
  }
};

// An ellipsoid of slices x stacks: 2 * slices * (stacks - 1) triangles.
void ellipsoid(TriangleSink* s, Vec centre, Vec radii, i32 slices, i32 stacks) {
  auto point = [&](i32 i, i32 j) {
    f64 theta = Pi * j / stacks, phi = 2 * Pi * i / slices;
    return Vec{centre.x + radii.x * (f32)(std::sin(theta) * std::cos(phi)),
               centre.y + radii.y * (f32)(std::sin(theta) * std::sin(phi)), centre.z + radii.z * (f32)std::cos(theta)};
  };
  for (i32 j = 0; j < stacks; ++j) {
    for (i32 i = 0; i < slices; ++i) {
      Vec a = point(i, j), b = point(i + 1, j), c = point(i, j + 1), d = point(i + 1, j + 1);
      // At the first stack a and b are both the north pole, and at the last one c and d are both
      // the south pole. The triangle that would collapse is left out, so 48 slices and 22 stacks
      // give 2 * 48 * 21 = 2016 triangles.
      if (j > 0) s->add(a, c, b);
      if (j < stacks - 1) s->add(b, c, d);
    }
  }
}

// A closed cylinder between two points: 2n sides and 2(n - 2) cap triangles.
void cylinder(TriangleSink* s, Vec from, Vec to, f32 radius, i32 sides) {
  Vec axis = {to.x - from.x, to.y - from.y, to.z - from.z};
  f32 length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  Vec w = {axis.x / length, axis.y / length, axis.z / length};
  // The helper must not be parallel to the axis, or the cross product below would be zero and the
  // division by ul would fail. The two end points must differ for the same reason, as length is a
  // divisor.
  Vec helper = std::fabs(w.z) < 0.9f ? Vec{0, 0, 1} : Vec{1, 0, 0};
  Vec u = {helper.y * w.z - helper.z * w.y, helper.z * w.x - helper.x * w.z, helper.x * w.y - helper.y * w.x};
  f32 ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  u = {u.x / ul, u.y / ul, u.z / ul};
  Vec v = {w.y * u.z - w.z * u.y, w.z * u.x - w.x * u.z, w.x * u.y - w.y * u.x};
  auto rim = [&](Vec base, i32 i) {
    f64 a = 2 * Pi * i / sides;
    f32 c = radius * (f32)std::cos(a), d = radius * (f32)std::sin(a);
    return Vec{base.x + u.x * c + v.x * d, base.y + u.y * c + v.y * d, base.z + u.z * c + v.z * d};
  };
  for (i32 i = 0; i < sides; ++i) {
    Vec a = rim(from, i), b = rim(from, i + 1), c = rim(to, i), d = rim(to, i + 1);
    s->add(a, b, d);
    s->add(a, d, c);
  }
  for (i32 i = 1; i + 1 < sides; ++i) {
    // The cap at "from" runs backwards round the rim because it faces away from the axis
    // direction; the other cap runs forwards.
    s->add(rim(from, 0), rim(from, i + 1), rim(from, i));
    s->add(rim(to, 0), rim(to, i), rim(to, i + 1));
  }
}

// A box between two corners: 12 triangles.
void addBox(TriangleSink* s, Vec lo, Vec hi) {
  Vec p[8];
  // The bits of k choose the corner: 1 for x, 2 for y, 4 for z, so p[5] is high x, low y, high z.
  // The faces point outward only if lo is below hi on each axis.
  for (i32 k = 0; k < 8; ++k) p[k] = Vec{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
  const i32 faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    s->add(p[f[0]], p[f[1]], p[f[2]]);
    s->add(p[f[0]], p[f[2]], p[f[3]]);
  }
}

// A flat fan facing up over an arc: one triangle per segment.
void fan(TriangleSink* s, Vec centre, f32 radius, f64 from, f64 to, i32 segments) {
  for (i32 i = 0; i < segments; ++i) {
    // Going from a smaller to a larger angle makes the triangles face up; swapped limits would
    // turn them down.
    f64 a = from + (to - from) * i / segments, b = from + (to - from) * (i + 1) / segments;
    Vec p = {centre.x + radius * (f32)std::cos(a), centre.y + radius * (f32)std::sin(a), centre.z};
    Vec q = {centre.x + radius * (f32)std::cos(b), centre.y + radius * (f32)std::sin(b), centre.z};
    s->add(centre, p, q);
  }
}

}  // namespace

void buildDroneModel(DroneModel* model) {
  TriangleSink body = {model->body, 0, DroneModelBodyTriangles};
  // With the gimbal ball, the sizes below add up to 3144 triangles: 2016 for the hub, 188 for each
  // of the four arm groups, 88 for the skids and 288 for the ball. That leaves 187 segments for
  // the plate, and changing any count changes the plate.
  ellipsoid(&body, Vec{0, 0, 0}, Vec{0.32f, 0.32f, 0.3f}, 48, 22);
  for (i32 k = 0; k < 4; ++k) {
    f64 angle = Pi / 4 + Pi / 2 * k;
    f32 c = (f32)std::cos(angle), d = (f32)std::sin(angle);
    // The arm starts at 0.25, inside the hub's radius of 0.32, so no gap shows.
    cylinder(&body, Vec{0.25f * c, 0.25f * d, 0}, Vec{0.8f * c, 0.8f * d, 0}, 0.035f, 12);
    Vec motor = {0.8f * c, 0.8f * d, 0};
    cylinder(&body, Vec{motor.x, motor.y, -0.04f}, Vec{motor.x, motor.y, 0.1f}, 0.08f, 24);
    addBox(&body, Vec{motor.x - 0.18f, motor.y - 0.02f, 0.11f}, Vec{motor.x + 0.18f, motor.y + 0.02f, 0.125f});
    addBox(&body, Vec{motor.x - 0.02f, motor.y - 0.18f, 0.11f}, Vec{motor.x + 0.02f, motor.y + 0.18f, 0.125f});
    cylinder(&body, Vec{0.18f * c, 0.18f * d, -0.2f}, Vec{0.3f * c, 0.3f * d, -0.72f}, 0.02f, 8);
  }
  cylinder(&body, Vec{-0.35f, -0.6f, -0.75f}, Vec{-0.35f, 0.6f, -0.75f}, 0.03f, 12);
  cylinder(&body, Vec{0.35f, -0.6f, -0.75f}, Vec{0.35f, 0.6f, -0.75f}, 0.03f, 12);
  ellipsoid(&body, Vec{0, 0.12f, -0.38f}, Vec{0.13f, 0.13f, 0.13f}, 16, 10);
  // The frame plate takes the rest of the body's triangles.
  fan(&body, Vec{0, 0, 0.02f}, 0.42f, 0, 2 * Pi, DroneModelBodyTriangles - body.count);

  TriangleSink marking = {model->marking, 0, DroneModelMarkingTriangles};
  // The angles from Pi to 2 * Pi cover negative y, the back half. The height of 0.31 lies just
  // above the hub, which ends at 0.3.
  fan(&marking, Vec{0, 0, DroneModelMarkingHeight}, 0.26f, Pi, 2 * Pi, DroneModelMarkingTriangles);
}
