// The direction stepper. Random numbers are narrowed to single precision
// before their division, as the patterns were tuned with; one sample is a
// rotation of the cone's axis by (theta, phi) in the frame (Z, X, Y), and a
// ring ends just short of a full turn (0.99 x 2 pi) so that its last sample
// does not repeat its first.
#include "shader/engines/sampling.h"

#include <numbers>
#include <cmath>
#include <limits>

#include "shader/core/shader_random.h"
#include "shader/core/vector_helpers.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRingEnd = 6.220353454107791;  // 2 pi x 0.99

// Random numbers are narrowed to single precision before the division, as
// the patterns were tuned with.
double unit_draw() {
  const float r = static_cast<float>(shader_rand());
  return r / 32767.0;
}

// st and ct are the sine and cosine of the angle from Z.
void sample_at(const double Z[3], const double X[3], const double Y[3], double st, double ct,
               double phi, double out[3]) {
  const double sp = std::sin(phi), cp = std::cos(phi);
  for (int i = 0; i < 3; ++i) out[i] = st * (sp * X[i] + cp * Y[i]) + ct * Z[i];
  vec_normalize(out);
}

void sample(const double Z[3], const double X[3], const double Y[3], double theta,
            double phi, double out[3]) {
  sample_at(Z, X, Y, std::sin(theta), std::cos(theta), phi, out);
}

// The last ring angle of the regular patterns on this thread and its sine
// and cosine.
struct RingAngle {
  double theta, st, ct;
};
thread_local RingAngle ring_angle_cache = {std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0};

}  // namespace

int sample_ring_count(int pattern, int quality_left, int spread) {
  if (quality_left < 1) return 0;
  if (spread < 1) spread = 1;
  double d = 2500.0 / spread / 3.0;
  if (pattern == 0 || pattern == 2) d *= 0.5;
  const int n = static_cast<int>(std::trunc(std::sqrt(d)));
  return n < quality_left ? n : quality_left;
}

int sample_total_count(int rings, int pattern) {
  int t = rings * rings * 3;
  if (pattern == 0 || pattern == 2) t *= 2;
  return t == 0 ? 1 : t;
}

double sample_frame_angle() {
  const float a = static_cast<float>(shader_rand()) * 6.2831855f / 32767.0f;
  return a;
}

int next_sample_direction(const SampleCone &c, int ring, double *counter, double *azimuth,
                          double out[3]) {
  const double *centre = c.centre, *X = c.X, *Y = c.Y;
  const int pattern = c.pattern, rings = c.rings, coarse = c.coarse;
  const int min_per_ring = c.min_per_ring;
  const double cone = c.cone;
  if (*azimuth >= kRingEnd || *azimuth < 0.0) return 0;
  double step = kTwoPi;
  if (rings < 1 || cone == 0.0 || (ring <= 0 && pattern < 2) || pattern > 3 || pattern < 0) {
    vec_copy(out, centre);
  } else if (ring <= 0) {
    const double u1 = unit_draw();
    const double u2 = unit_draw();
    sample(centre, X, Y, u1 * cone * 0.2495 / rings, u2 * kTwoPi, out);
  } else {
    const double G = cone * 0.495 / rings;
    const int k = (coarse && ring > 1) ? 1 : ring;
    double theta = 0.0, phi = *azimuth;
    // The adaptive patterns need the sine of theta for the ring's step; the
    // sample direction reuses it.
    double st = 0.0, ct = 0.0;
    bool have_sincos = false;
    auto angle_from_centre = [&](double th) {
      st = std::sin(th);
      ct = std::cos(th);
      have_sincos = true;
    };
    // The regular patterns keep one angle for a whole ring: its sine and
    // cosine serve every sample of the ring.
    auto ring_angle = [&](double th) {
      RingAngle &r = ring_angle_cache;
      if (!(r.theta == th)) {
        r.theta = th;
        r.st = std::sin(th);
        r.ct = std::cos(th);
      }
      st = r.st;
      ct = r.ct;
      have_sincos = true;
    };
    auto adaptive_step = [&](double th) {
      if (!have_sincos) angle_from_centre(th);
      int n = static_cast<int>(std::trunc(kTwoPi * st / G));
      if (n < min_per_ring) n = min_per_ring;
      if (n < 1) n = 1;
      return kTwoPi / n;
    };
    switch (pattern) {
      case 0:
        theta = k * G;
        ring_angle(theta);
        step = (std::numbers::pi / 3.0) / rings;
        break;
      case 1:
        theta = k * G;
        ring_angle(theta);
        step = adaptive_step(theta);
        break;
      case 2: {
        const double u1 = unit_draw();
        const double u2 = unit_draw();
        theta = (k - 1 + u1) * G + G / 2.0;
        step = (std::numbers::pi / 3.0) / rings;
        phi = *azimuth + u2 * step;
        break;
      }
      default: {
        const double u1 = unit_draw();
        const double u2 = unit_draw();
        theta = (k - 1 + u1) * G + G / 2.0;
        step = adaptive_step(theta);
        phi = *azimuth + u2 * step;
        break;
      }
    }
    if (have_sincos)
      sample_at(centre, X, Y, st, ct, phi, out);
    else
      sample(centre, X, Y, theta, phi, out);
  }
  *azimuth += step;
  *counter += 1.0;
  return 1;
}
