/*
 * Works out, one kernel tap at a time across a run of centres, which neighbours count and how much
 * they weigh, then sums and blends the run. The entry function picks a variant by kernel size and
 * angle use. That variant handles the forward taps first, then the backward ones, which may borrow
 * what was already computed for the mirrored pair. Sums and results are formed for the whole run,
 * but hold only for centres whose all-own flag stayed 1.
 */
#include "filters/noise_reduction/nr_tap_weights.h"

#include <cmath>
#include <cstring>

#include "filters/noise_reduction/nr_colour_factor.h"
#include "filters/noise_reduction/nr_fast_log.h"
#include "filters/noise_reduction/nr_multiversion.h"
#include "filters/noise_reduction/nr_process.h"

namespace {

constexpr uint32_t kLowGroup = 0x3FFu;       // flag bits 0-9
constexpr uint32_t kHighGroup = ~kLowGroup;  // flag bits 10-31

// x ^ (5r + 10) as the fixed chain of squarings, in double.
template <int R>
[[gnu::always_inline]] inline double normal_power(double x) {
  // The grouping of the products fixes the rounding, so regrouping them can change a weight. The
  // exponents are 10, 15, 20 and 25 for R = 0 to 3; with R = 0 a base of 0.5 gives 1/1024.
  const double x2 = x * x, x4 = x2 * x2, x5 = x4 * x, x10 = x5 * x5;
  if constexpr (R == 0) return x10;
  else if constexpr (R == 1) return x10 * x5;
  else if constexpr (R == 2) return x10 * x10;
  else return x10 * x10 * x5;
}

template <int R, bool Smooth>
[[gnu::always_inline]] inline void weights_for(const NrTapWeightRequest &q, NrTapWeights &out) {
  const NrKernel &kernel = *q.kernel;
  const NrCellRow &c = *q.centre;
  const int n = q.n, base = kNrRowPad + q.x0;
  const uint32_t mask = q.mask;
  alignas(64) float over[kNrBlock];  // d - cos, the normal factor's base
  alignas(64) float e[kNrBlock];
  alignas(64) float factor[kNrBlock];
  alignas(64) int32_t exact[kNrBlock];
  alignas(64) int32_t all_own[kNrBlock];
  for (int i = 0; i < kNrBlock; ++i) all_own[i] = 1;
  const int half_taps = kernel.taps / 2;
  // The forward half first: a backward tap of this run may take over what
  // the forward half gives the run's earlier centres on the same row.
  for (int step = 0; step < kernel.taps; ++step) {
    // With 8 taps, steps 0 to 3 visit taps 4 to 7, and steps 4 to 7 visit taps 0 to 3.
    const int t = step < kernel.taps - half_taps ? half_taps + step : step - (kernel.taps - half_taps);
    const NrKernelTap tap = kernel.tap[t];
    const NrCellRow *r = q.rows[tap.dy + kernel.half];
    if (!r) {
      // A missing row rejects the tap for the whole run. The weight arrays are left unwritten, so
      // a reader has to check the state before using a weight.
      out.partial[t] = out.made_partial[t];
      out.full[t] = out.made_full[t];
      out.state[t] = out.made_state[t];
      std::memset(out.made_state[t], 0, sizeof(out.made_state[t]));
      for (int i = 0; i < kNrBlock; ++i) all_own[i] = 0;
      continue;
    }
    // Nothing the loops read overlaps what they write: said so, the
    // compiler vectorises them without checks.
    const bool backward = t < half_taps;
    // At x0 = 0 a tap with dx = -2 starts reading at kNrRowPad - 2, so the row padding must be at
    // least as wide as the kernel reaches sideways.
    const int b = base + tap.dx;
    // States can be borrowed only with a full mask: the mask is applied to the neighbour's flags
    // but not to the centre's, so under a partial mask swapping the two can change the verdict.
    // The angles must agree for rejected centres as well, because the verdict itself depends on
    // the angle.
    if (backward && q.backward_state_from[t] && mask == 0xFFFFFFFFu) {
      int32_t same_angle = 1;
      if constexpr (Smooth)
        for (int i = 0; i < n; ++i) same_angle &= c.cosine[base + i] == r->cosine[b + i];
      if (same_angle) {
        const int32_t *__restrict from = q.backward_state_from[t];
        for (int i = 0; i < n; ++i) all_own[i] &= from[i] == kNrTapOwnColour;
        // Only pointers are handed out, so the borrowed arrays must stay unchanged for as long as
        // the output is read.
        out.state[t] = from;
        out.partial[t] = q.backward_partial_from[t];
        out.full[t] = q.backward_full_from[t];
        continue;
      }
    }
    int32_t *__restrict state =
        !backward && q.forward_state_out[t - half_taps] ? q.forward_state_out[t - half_taps] : out.made_state[t];
    out.state[t] = state;
    // A forward tap's weights go straight to the forward store.
    float *__restrict partial = !backward && q.forward_partial_out[t - half_taps]
                                    ? q.forward_partial_out[t - half_taps]
                                    : out.made_partial[t];
    float *__restrict full =
        !backward && q.forward_full_out[t - half_taps] ? q.forward_full_out[t - half_taps] : out.made_full[t];
    out.partial[t] = partial;
    out.full[t] = full;
    // Acceptance: surface, lighting, and the normal within the angle.
    for (int i = 0; i < n; ++i) {
      const uint32_t fa = static_cast<uint32_t>(r->flags[b + i]) & mask;
      const uint32_t fb = static_cast<uint32_t>(c.flags[base + i]);
      const uint32_t any = fa | fb, differ = fa ^ fb;
      // A group matches when it is equal on both sides and not empty, and one matching group is
      // enough. Flags 0x401 and 0x402 differ in the low group but share 0x400 in the high one, so
      // they match; two cells without flags do not.
      const int lit = (((any & kLowGroup) != 0) & ((differ & kLowGroup) == 0)) |
                      (((any & kHighGroup) != 0) & ((differ & kHighGroup) == 0));
      int accepted = lit & (r->surface[b + i] == c.surface[base + i]);
      if constexpr (Smooth) {
        const float d = r->normal[0][b + i] * c.normal[0][base + i] +
                        r->normal[1][b + i] * c.normal[1][base + i] +
                        r->normal[2][b + i] * c.normal[2][base + i];
        const float cosine = c.cosine[base + i];
        // The comparison is strict, so an accepted centre has a positive base for the power.
        // Rejected centres get a base too, possibly negative, and the weight made from it means
        // nothing.
        accepted &= d > cosine;
        over[i] = d - cosine;
      }
      const int own = r->count[b + i] == c.count[base + i];
      state[i] = accepted * (own ? kNrTapOwnColour : kNrTapFiltered);
      all_own[i] &= accepted & own;
    }
    // The states were computed afresh above, so only weights are borrowed here, and a rejected
    // centre may differ in angle because its weight does not count.
    bool reuse = backward && q.backward_full_from[t] != nullptr;
    if (reuse && Smooth) {
      // Only accepted centres count; each must share its neighbour's angle.
      int32_t shared = 1;
      for (int i = 0; i < n; ++i)
        shared &= (state[i] == kNrTapRejected) | (c.cosine[base + i] == r->cosine[b + i]);
      reuse = shared != 0;
    }
    if (reuse) {
      out.partial[t] = q.backward_partial_from[t];
      out.full[t] = q.backward_full_from[t];
    } else {
      if constexpr (Smooth) {
        for (int i = 0; i < n; ++i)
          partial[i] = tap.k * static_cast<float>(normal_power<R>(static_cast<double>(over[i])));
      } else {
        for (int i = 0; i < n; ++i) partial[i] = tap.k;
      }
      // The colour factor of the neighbour's own colour. e is the float
      // of the sum of log differences from log's values; where the sum
      // from the rows' fast logarithms does not settle it, it is formed
      // again from log's values.
      int32_t all_settled = 1;
      const double sizes = r->ln_size + c.ln_size;
      for (int i = 0; i < n; ++i) {
        const double sum = std::fabs(r->ln[0][b + i] - c.ln[0][base + i]) +
                           std::fabs(r->ln[1][b + i] - c.ln[1][base + i]) +
                           std::fabs(r->ln[2][b + i] - c.ln[2][base + i]);
        e[i] = static_cast<float>(sum);
        exact[i] = nr_log_sum_settled(sum, sizes);
        all_settled &= exact[i];
      }
      if (!all_settled)
        for (int i = 0; i < n; ++i)
          if (!exact[i]) {
            double lv[3], lo[3];
            for (int ch = 0; ch < 3; ++ch) {
              lv[ch] = nr_log_component(r->colour[ch][b + i]);
              lo[ch] = nr_log_component(c.colour[ch][base + i]);
            }
            e[i] = static_cast<float>(std::fabs(lv[0] - lo[0]) + std::fabs(lv[1] - lo[1]) +
                                      std::fabs(lv[2] - lo[2]));
          }
      int32_t all_exact = 1;
      for (int i = 0; i < n; ++i) {
        bool x;
        factor[i] = nr_colour_factor_fast(e[i], x);
        exact[i] = x;
        all_exact &= exact[i];
      }
      if (!all_exact)
        for (int i = 0; i < n; ++i)
          if (!exact[i]) factor[i] = nr_colour_factor_exp2(e[i]);
      // Formed whatever the state. For a neighbour marked filtered it rests on that neighbour's
      // own colour, so it is not the weight to apply.
      for (int i = 0; i < n; ++i) full[i] = partial[i] * factor[i];
    }
  }
  std::memcpy(out.all_own, all_own, sizeof(all_own));
  float *__restrict s0 = out.sums[0];
  float *__restrict s1 = out.sums[1];
  float *__restrict s2 = out.sums[2];
  float *__restrict s3 = out.sums[3];
  for (int i = 0; i < n; ++i) {
    s0[i] = c.colour[0][base + i], s1[i] = c.colour[1][base + i], s2[i] = c.colour[2][base + i];
    s3[i] = 1.0f;
  }
  // Runs in plain tap order, not the forward-first order above, because float addition depends on
  // order and the totals must round as in a pixel-by-pixel pass.
  for (int t = 0; t < kernel.taps; ++t) {
    const NrKernelTap tap = kernel.tap[t];
    const NrCellRow *r = q.rows[tap.dy + kernel.half];
    if (!r) continue;  // no centre of the run has all its taps
    const float *__restrict k = out.full[t];
    const int b = base + tap.dx;
    const float *__restrict v0 = r->colour[0] + b;
    const float *__restrict v1 = r->colour[1] + b;
    const float *__restrict v2 = r->colour[2] + b;
    for (int i = 0; i < n; ++i) {
      s0[i] = s0[i] + k[i] * v0[i];
      s1[i] = s1[i] + k[i] * v1[i];
      s2[i] = s2[i] + k[i] * v2[i];
      s3[i] = s3[i] + k[i];
    }
  }
  // With P = 0.5, O = 0.2, S = 0.9 and W = 3 the result is 0.5 * 0.2 + 0.5 * 0.3 = 0.25.
  const double pr = q.percent, keep = 1.0 - pr;
  for (int ch = 0; ch < 3; ++ch) {
    const float *__restrict o = c.colour[ch] + base;
    const float *__restrict s = out.sums[ch];
    float *__restrict result = out.result[ch];
    for (int i = 0; i < n; ++i)
      result[i] = static_cast<float>(keep * o[i] + pr * (static_cast<double>(s[i]) / s3[i]));
  }
}

template <int R>
[[gnu::always_inline]] inline void weights_of_type(const NrTapWeightRequest &q, NrTapWeights &out) {
  if (q.use_smooth)
    weights_for<R, true>(q, out);
  else
    weights_for<R, false>(q, out);
}

}  // namespace

NR_MULTIVERSION void nr_tap_weights(const NrTapWeightRequest &request, NrTapWeights &out) {
  // A half width of 1, 2 or 3 selects power 10, 15 or 20; any other value, 4 included, gets power
  // 25.
  switch (request.kernel->half - 1) {
    case 0: weights_of_type<0>(request, out); break;
    case 1: weights_of_type<1>(request, out); break;
    case 2: weights_of_type<2>(request, out); break;
    default: weights_of_type<3>(request, out); break;
  }
}
