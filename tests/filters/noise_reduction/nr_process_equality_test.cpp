// The module's kernel against the first one (tests/support/
// nr_process_reference): the same frames filtered in raster order give
// the same bits in every channel of every pixel and in every cell's
// filtered colour. Neither rounds anything the other does not (the fast
// colour factor hands its doubtful cases to exp2), so nothing less than
// equality is asked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "filters/noise_reduction/nr_filter.h"
#include "filters/noise_reduction/nr_index_buffer.h"
#include "filters/noise_reduction/nr_process.h"
#include "filters/noise_reduction/nr_tap_weights.h"
#include "tests/filters/filter_test_host.h"
#include "tests/support/nr_process_reference.h"

namespace {

using zeltest::FilterHost;
using zeltest::TestPixels;

HostSurfaceID surface(int n) { return reinterpret_cast<HostSurfaceID>(static_cast<uintptr_t>(n)); }

bool same(float a, float b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0 || (std::isnan(a) && std::isnan(b));
}

enum class Content {
  kRandom,     // patches of surfaces, mixed flags, extreme, repeated and nearly repeated colours
  kRadiosity,  // what a radiosity render leaves: bands, bending normals, noise
};

struct Settings {
  int type, smooth, indirect;
  double percent;
};

class NrProcessEquality : public FilterHost {
 protected:
  void TearDown() override {
    if (f_) {
      nr_cleanup(f_);
      nr_destroy(f_);
    }
    FilterHost::TearDown();
  }
  void start(int w, int h) {
    set_frame(w, h);
    HostError error = nullptr;
    f_ = static_cast<NoiseReductionFilter *>(nr_create(reinterpret_cast<void *>(global()), nullptr, &error));
    ASSERT_NE(f_, nullptr);
    ASSERT_EQ(nr_init(f_, 1), nullptr);
    w_ = w, h_ = h;
  }
  void *table() const { return refhost::render_memory().find(NR_INDEX_NAME); }

  // A new frame of cells and pixels from `seed`.
  TestPixels fill(Content content, uint32_t seed) {
    EXPECT_EQ(nr_new_time(f_, 1, 0.0), nullptr);
    TestPixels pixels(w_, h_);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const float inf = std::numeric_limits<float>::infinity();
    const uint32_t flag_choices[] = {0x1, 0x1, 0x1, 0x3, 0x401, 0x400, 0x800, 0x0};
    const double angles[] = {1.2, 0.9, 1.5621};
    std::vector<double> last(3, 0.5);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        int surf;
        uint32_t flags;
        double angle, normal[3], colour[3];
        int writes = 1;
        float rest = 0.25f;
        if (content == Content::kRadiosity) {
          surf = 1 + x * 4 / w_;
          flags = 0x1;
          angle = 1.5621;
          const double a = (x % (w_ / 4 + 1)) / (w_ / 4.0 + 1.0) - 0.5;
          normal[0] = std::sin(a), normal[1] = 0.02 * noise(rng), normal[2] = std::cos(a);
          const double g = 0.5 + 0.1 * noise(rng);
          colour[0] = g, colour[1] = 0.9 * g, colour[2] = 0.8 * g;
        } else {
          if (unit(rng) < 0.07) continue;  // never shaded
          surf = 1 + (x / 7 + y / 5 + (unit(rng) < 0.1)) % 3;
          flags = flag_choices[rng() % 8];
          angle = unit(rng) < 0.05 ? 0.7 : angles[surf - 1];
          const double a = 0.3 * surf + 0.15 * noise(rng);
          normal[0] = std::sin(a), normal[1] = 0.1 * noise(rng), normal[2] = std::cos(a);
          const double r = unit(rng);
          for (int c = 0; c < 3; ++c) colour[c] = (0.2 * surf) * (1.0 + 0.3 * noise(rng));
          if (r < 0.05) {
            for (int c = 0; c < 3; ++c) colour[c] = last[c];  // a neighbour's colour again
          } else if (r < 0.065) {
            // A few float steps from a neighbour's: log differences so
            // small that the fast logarithms cannot settle their float.
            for (int c = 0; c < 3; ++c) colour[c] = last[c] * (1.0 + 1.5e-7 * (rng() % 5));
          } else if (r < 0.08) {
            colour[rng() % 3] = unit(rng) < 0.5 ? 0.0005 * unit(rng) : -0.25;  // under the floor
          } else if (r < 0.09) {
            colour[rng() % 3] = 1e30;
          } else if (r < 0.093) {
            colour[rng() % 3] = inf;
          } else if (r < 0.095) {
            colour[rng() % 3] = std::numeric_limits<double>::quiet_NaN();
          }
          if (unit(rng) < 0.08) writes = 2;  // its neighbours see its filtered colour
          if (unit(rng) < 0.03) rest = -0.125f;  // darker than its noisy part: passes
        }
        for (int c = 0; c < 3; ++c) last[c] = colour[c];
        for (int i = 0; i < writes; ++i)
          nr_write_sample(table(), w_, h_, x, y, colour, normal, surface(surf), flags, angle);
        const float v[3] = {static_cast<float>(colour[0]), static_cast<float>(colour[1]),
                            static_cast<float>(colour[2])};
        pixels.set_rgba(x, y, v[0] + rest, v[1] + rest, v[2] + rest, 1.0f);
        if (content == Content::kRandom && unit(rng) < 0.03) {
          const float before[3] = {0.125f, 0.25f, 0.5f};
          nr_store_filtered(table(), w_, h_, x, y, before);  // filtered already
        }
      }
    return pixels;
  }

  struct Outcome {
    TestPixels pixels{1, 1};
    std::vector<NoiseReductionCell> cells;
  };
  Outcome run(zeltest::FilterProcess process, TestPixels pixels) {
    zeltest::process_all(process, f_, pixels);
    Outcome o;
    o.pixels = pixels;
    o.cells.resize(static_cast<size_t>(w_ * h_));
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) nr_read_cell(table(), w_, h_, x, y, &o.cells[static_cast<size_t>(y * w_ + x)]);
    return o;
  }

  // Filters one frame with each kernel; returns the number of pixels the
  // filter changed (so that a case that filters nothing is noticed).
  int compare(Content content, uint32_t seed, const Settings &s) {
    f_->reductionType = s.type;
    f_->useSmoothAngle = s.smooth;
    f_->doIndirect = s.indirect;
    f_->reductionPercent = s.percent;
    const Outcome reference = run(nr_process_reference, fill(content, seed));
    const TestPixels input = fill(content, seed);
    const Outcome module = run(nr_process, input);
    int changed = 0, reported = 0;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const size_t i = static_cast<size_t>(y * w_ + x);
        for (int ch = 32; ch < 36; ++ch) {
          const float a = reference.pixels.px[i][static_cast<size_t>(ch)];
          const float b = module.pixels.px[i][static_cast<size_t>(ch)];
          if (!same(a, b) && reported++ < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch - 32 << ": " << std::hexfloat << a
                          << " against " << b;
        }
        if (!same(input.px[i][32], module.pixels.px[i][32])) ++changed;
        const NoiseReductionCell &ra = reference.cells[i], &rb = module.cells[i];
        for (int c = 0; c < 3; ++c)
          if (!same(ra.filtered[c], rb.filtered[c]) && reported++ < 5)
            ADD_FAILURE() << "filtered colour of " << x << "," << y;
        if (ra.pending != rb.pending && reported++ < 5) ADD_FAILURE() << "pending of " << x << "," << y;
      }
    return changed;
  }

  NoiseReductionFilter *f_ = nullptr;
  int w_ = 0, h_ = 0;
};

const Settings kSettings[] = {
    {kNr3x3, 1, 1, 1.0}, {kNr5x5, 1, 1, 1.0}, {kNr7x7, 1, 1, 1.0}, {kNr9x9, 1, 1, 1.0},
    {kNr3x3, 0, 1, 1.0}, {kNr9x9, 0, 0, 0.6}, {kNr5x5, 1, 0, 0.3}, {7, 1, 1, 1.0},  // 7: held to "9X9"
};

// Frames wider than a run of centres (kNrBlock) and than a tile, one
// three runs wide, one narrower than a run and shorter than the window,
// filtered one after the other by the same instance (the kernel's rows
// and weights of one frame must not leak into the next).
TEST_F(NrProcessEquality, RandomFramesGiveTheFirstKernelsBits) {
  struct Frame {
    int w, h;
  };
  const Frame frames[] = {{300, 29}, {600, 9}, {70, 3}};
  static_assert(kNrBlock < 300 && 2 * kNrBlock < 600 && 70 < kNrBlock, "the frames' widths against a run");
  uint32_t seed = 1;
  for (const Frame &fr : frames) {
    start(fr.w, fr.h);
    for (const Settings &s : kSettings)
      for (int repeat = 0; repeat < 2; ++repeat) {
        SCOPED_TRACE(::testing::Message() << fr.w << "x" << fr.h << " type " << s.type << " smooth " << s.smooth
                                          << " indirect " << s.indirect << " seed " << seed);
        EXPECT_GT(compare(Content::kRandom, seed++, s), fr.w * fr.h / 4);
      }
    nr_cleanup(f_);
    nr_destroy(f_);
    f_ = nullptr;
  }
}

TEST_F(NrProcessEquality, RadiosityFramesGiveTheFirstKernelsBits) {
  start(200, 24);
  uint32_t seed = 100;
  for (const Settings &s : kSettings) {
    SCOPED_TRACE(::testing::Message() << "type " << s.type << " smooth " << s.smooth);
    EXPECT_GT(compare(Content::kRadiosity, seed++, s), 200 * 24 / 2);
  }
}

// Without its memo (no memory) the kernel reads the cells tap by tap and
// still gives the same bits.
TEST_F(NrProcessEquality, WithoutItsMemoTheKernelStillGivesTheFirstKernelsBits) {
  start(67, 20);
  nr_process_memo_release();
  EXPECT_GT(compare(Content::kRandom, 7, kSettings[3]), 67 * 20 / 4);
  EXPECT_GT(compare(Content::kRandom, 8, kSettings[6]), 67 * 20 / 4);
}

}  // namespace
