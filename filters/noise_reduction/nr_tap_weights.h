// The weights of every kernel tap for a run of up to kNrBlock consecutive
// centre pixels of one frame row, computed tap by tap across the run so
// that the arithmetic runs over consecutive cells (and vectorises).
//
// For a centre c and its neighbour v at a tap: whether v is accepted (same
// surface, lit the same way, and with "Use Smooth angle" a normal within
// the centre's smoothing angle), the partial weight k = tap weight times
// the normal factor, and whether v offers its own colour (equal write
// counts). For those the full weight k times 4 ^ -e is formed here too;
// for the others the colour they offer is their filtered colour, known
// only once the pixels before them have been filtered, so the caller
// forms the colour factor at the time of the pixel.
//
// Every value is the one the per-tap formulation gives, rounding for
// rounding: the normal factor's chain of squarings in double, the log
// differences in double (from the rows' fast logarithms where they settle
// the float of their sum, nr_fast_log.h, else from log's), each factor
// rounded to single precision before it is applied, and the colour factor
// settled by exp2 wherever the fast form cannot vouch for its float.
#pragma once

#include <cstdint>

#include "filters/noise_reduction/nr_cell_rows.h"
#include "filters/noise_reduction/nr_kernels.h"

constexpr int kNrBlock = 256;
constexpr int kNrMaxTaps = 68;

enum NrTapState : int32_t { kNrTapRejected = 0, kNrTapOwnColour = 1, kNrTapFiltered = 2 };

struct NrTapWeights {
  // Tap t's weights of the run's centres, entry i for centre i: in the
  // forward store or in an earlier row's (pair reuse), else in `made`.
  const float *partial[kNrMaxTaps];  // tap weight x normal factor
  const float *full[kNrMaxTaps];     // partial x colour factor (own colour)
  float made_partial[kNrMaxTaps][kNrBlock], made_full[kNrMaxTaps][kNrBlock];
  const int32_t *state[kNrMaxTaps];  // NrTapState, likewise
  int32_t made_state[kNrMaxTaps][kNrBlock];
  // 1 where every tap of the centre is accepted with its own colour (the
  // common case inside a surface).
  int32_t all_own[kNrBlock];
  // For those centres the sums themselves, S (red, green, blue) and W,
  // formed tap by tap in visiting order from S = O and W = 1 as process
  // forms them, but for the whole run at once (lane by lane, so with the
  // same roundings): nothing in them depends on the order of filtering.
  float sums[4][kNrBlock];
  // For those centres also the blended result (1 - P) O + P S / W in
  // double, rounded to single precision, as process would blend it: the
  // divisions run lane by lane instead of one pixel at a time.
  float result[3][kNrBlock];
};

struct NrTapWeightRequest {
  const NrKernel *kernel;
  const NrCellRow *centre;
  // The rows at dy = -half .. +half (index dy + half); null outside the frame.
  const NrCellRow *rows[9];
  int x0, n;         // centre pixels x0 .. x0 + n - 1, n <= kNrBlock
  uint32_t mask;     // the flags of neighbours that count
  bool use_smooth;
  double percent;    // "Reduction percent" P, for the blended results
  // Pair reuse. The kernel is symmetric and a pair's two factors do not
  // depend on which of the two is the centre when both have one smoothing
  // angle: the weight that centre p gives neighbour q at tap (dx, dy) is
  // the one q gives p at (-dx, -dy). Taps come in mirrored halves (tap t
  // and taps - 1 - t); the second half points forward (down the frame, or
  // right along the row). When set, forward_out[f] receives the partial
  // and full weights of forward tap taps/2 + f for the run's centres, and
  // backward_from[t] holds those of earlier centres for backward tap t,
  // aligned with the run (entry i is the centre i's neighbour at tap t).
  // A backward tap takes them over where every accepted centre shares its
  // neighbour's smoothing angle, and computes its own otherwise.
  // With every flag counting ("Do indirect") the acceptance is symmetric
  // too, and a backward tap whose centres all share their neighbours'
  // angles takes over the states as well.
  float *forward_partial_out[kNrMaxTaps / 2], *forward_full_out[kNrMaxTaps / 2];
  int32_t *forward_state_out[kNrMaxTaps / 2];
  const float *backward_partial_from[kNrMaxTaps / 2], *backward_full_from[kNrMaxTaps / 2];
  const int32_t *backward_state_from[kNrMaxTaps / 2];
};

void nr_tap_weights(const NrTapWeightRequest &request, NrTapWeights &out);
