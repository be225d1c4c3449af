// The direction stepper shared by every engine that integrates light over a
// cone, and the sample budget rule.
//
// Patterns: 0 "Spider net", 1 "Adaptive Spider net", 2 "Random",
// 3 "Adaptive random"; any other value gives centre samples only.
#pragma once

// Rings a pattern gets at a point: a budget of 2500 samples is shared by
// the whole tree of nested sampling loops below one camera ray, so wide or
// deep trees (large spread) get fewer rings.
int sample_ring_count(int pattern, int quality_left, int spread);

// Samples a full pattern yields (at least 1).
int sample_total_count(int rings, int pattern);

// One cone of samples: its centre and the frame across it, the pattern and
// its rings (`coarse`: every ring beyond the first at the first ring's
// distance), the fewest samples of an adaptive ring, and the cone's full
// angular size (0 collapses it to the centre).
struct SampleCone {
  const double *centre;
  const double *X, *Y;
  int pattern, rings, coarse, min_per_ring;
  double cone;
};

// One step of the pattern: 1 with a new unit direction in `out`, 0 when the
// current ring is exhausted. The caller sets `azimuth` to 0 before each
// ring; `counter` counts the samples yielded.
int next_sample_direction(const SampleCone &c, int ring, double *counter, double *azimuth,
                          double out[3]);

// The random frame rotation of the jittered patterns: one draw.
double sample_frame_angle();
