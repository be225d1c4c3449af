#include "filters/noise_reduction/nr_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <functional>
#include <string>

#include "filters/filter_errors.h"
#include "filters/noise_reduction/nr_filter.h"
#include "filters/noise_reduction/nr_index_buffer.h"
#include "filters/noise_reduction/nr_kernels.h"
#include "host/service_names.h"
#include "tests/filters/filter_test_host.h"

namespace {

using zeltest::FilterHost;
using zeltest::TestPixels;

HostSurfaceID surface(int n) { return reinterpret_cast<HostSurfaceID>(static_cast<uintptr_t>(n)); }

// What one neighbour of kernel weight w and grey level v does to a centre
// of grey level o (normals ignored): the weighted mean of the two.
double one_neighbour(double w, double v, double o) {
  const double k = w * std::pow(4.0, -3.0 * std::fabs(std::log(v) - std::log(o)));
  return (o + k * v) / (1.0 + k);
}

class NrProcess : public FilterHost {
 protected:
  void TearDown() override {
    if (f_) {
      nr_cleanup(f_);
      nr_destroy(f_);
    }
    FilterHost::TearDown();
  }
  // A filter prepared for a w x h frame, smoothing angle off unless asked.
  void start(int w, int h, int type = kNr3x3) {
    set_frame(w, h);
    pixels_ = TestPixels(w, h);
    HostError error = nullptr;
    f_ = static_cast<NoiseReductionFilter *>(nr_create(reinterpret_cast<void *>(global()), nullptr, &error));
    ASSERT_NE(f_, nullptr);
    f_->reductionType = type;
    f_->useSmoothAngle = 0;
    ASSERT_EQ(nr_init(f_, 1), nullptr);
    frame();
  }
  void frame() { ASSERT_EQ(nr_new_time(f_, 1, 0.0), nullptr); }
  void *table() const { return refhost::render_memory().find(NR_INDEX_NAME); }
  // A grey sample of level g at (x, y); the pixel gets g plus `rest`.
  void shade(int x, int y, double g, int surf = 1, uint32_t flags = 0x1, double angle = 1.0,
             const double normal[3] = nullptr, float rest = 0.25f) {
    static const double up[3] = {0, 0, 1};
    const double colour[3] = {g, g, g};
    nr_write_sample(table(), pixels_.width, pixels_.height, x, y, colour, normal ? normal : up,
                    surface(surf), flags, angle);
    const float v = static_cast<float>(g) + rest;
    pixels_.set_rgba(x, y, v, v, v, 0.75f);
  }
  void run(int x, int y) { zeltest::process_pixel(nr_process, f_, pixels_, x, y); }
  float out(int x, int y, int channel = 0) { return pixels_.at(x, y)[static_cast<size_t>(32 + channel)]; }
  NoiseReductionCell cell(int x, int y) {
    NoiseReductionCell c{};
    EXPECT_EQ(nr_read_cell(table(), pixels_.width, pixels_.height, x, y, &c), 1);
    return c;
  }

  NoiseReductionFilter *f_ = nullptr;
  TestPixels pixels_{1, 1};
};

TEST_F(NrProcess, ANeighbourIsWeightedByTheKernelAndByColourAgreement) {
  start(3, 3);
  shade(1, 1, 1.0);
  shade(2, 1, 0.5);  // the right-hand side tap of "3X3" weighs 0.8
  run(1, 1);
  const double expected = one_neighbour(0.8, 0.5, 1.0);
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out(1, 1, ch), 0.25 + expected, 1e-6);
  EXPECT_EQ(out(1, 1, 3), 0.75f);  // alpha as read
  const NoiseReductionCell c = cell(1, 1);
  EXPECT_NEAR(c.filtered[0], expected, 1e-6);
  EXPECT_EQ(c.pending, 0);
  EXPECT_EQ(cell(2, 1).pending, 1);  // neighbours are only read
}

TEST_F(NrProcess, TheColourFactorIsOneForEqualColoursAndTiesAtTheFloor) {
  const float o[3] = {1, 1, 1};
  const double ln_o[3] = {0, 0, 0};
  EXPECT_EQ(nr_colour_factor(o, ln_o), 1.0f);
  const float dark[3] = {0.001f, 0.0005f, 0.0f};  // all raised to 0.001
  const float e = static_cast<float>(3.0 * std::log(1000.0));
  EXPECT_EQ(nr_colour_factor(dark, ln_o), static_cast<float>(std::exp2(-2.0 * e)));
  // Rounding e (about 20.7) to single precision moves the factor by a few
  // parts in a million.
  EXPECT_NEAR(nr_colour_factor(dark, ln_o) / std::pow(4.0, -3.0 * std::log(1000.0)), 1.0, 5e-6);
}

struct WindowCase {
  int type;
  int contributors;
};

class NrWindow : public NrProcess, public ::testing::WithParamInterface<WindowCase> {};

// One neighbour at a time at every offset of the largest window: the ones
// that change the centre are the kernel's non-zero taps.
TEST_P(NrWindow, OnlyTheNonZeroTapsContribute) {
  const WindowCase wc = GetParam();
  start(9, 9, wc.type);
  int contributed = 0;
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx) {
      if (!dx && !dy) continue;
      frame();
      shade(4, 4, 1.0);
      shade(4 + dx, 4 + dy, 0.5);
      run(4, 4);
      const bool changed = out(4, 4) != 1.25f;
      EXPECT_EQ(changed, nr_kernel_weight(wc.type, dy, dx) > 0.0f) << dx << "," << dy;
      contributed += changed;
    }
  EXPECT_EQ(contributed, wc.contributors);
  EXPECT_EQ(nr_kernel(wc.type).taps, wc.contributors);
  EXPECT_EQ(nr_kernel(wc.type).side, 2 * wc.type + 3);
}

INSTANTIATE_TEST_SUITE_P(ReductionTypes, NrWindow,
                         ::testing::Values(WindowCase{kNr3x3, 8}, WindowCase{kNr5x5, 20},
                                           WindowCase{kNr7x7, 36}, WindowCase{kNr9x9, 68}));

struct PassCase {
  const char *name;
  int do_indirect;
  uint32_t centre_flags;
  bool already_filtered;
  float rest;  // the pixel's colour less the recorded one
};

TEST_F(NrProcess, CellsWithNothingToFilterPassThroughUnchanged) {
  const PassCase cases[] = {
      {"no noisy light", 1, 0x0, false, 0.25f},
      {"indirect only, \"Do indirect\" off", 0, 0x400, false, 0.25f},
      {"already filtered", 1, 0x1, true, 0.25f},
      {"pixel darker than its noisy part", 1, 0x1, false, -0.125f},
  };
  for (const PassCase &pc : cases) {
    SCOPED_TRACE(pc.name);
    start(3, 1);
    f_->doIndirect = pc.do_indirect;
    shade(0, 0, 0.5, 1, pc.centre_flags, 1.0, nullptr, pc.rest);
    shade(1, 0, 0.25, 1, pc.centre_flags);
    if (pc.already_filtered) {
      const float r[3] = {9, 9, 9};
      nr_store_filtered(table(), 3, 1, 0, 0, r);
    }
    const NoiseReductionCell before = cell(0, 0);
    run(0, 0);
    EXPECT_EQ(out(0, 0), 0.5f + pc.rest);
    EXPECT_EQ(out(0, 0, 3), 0.75f);
    const NoiseReductionCell after = cell(0, 0);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    nr_cleanup(f_);
    nr_destroy(f_);
    f_ = nullptr;
  }
}

TEST_F(NrProcess, PixelsWithoutACellOrWithoutABufferKeepTheirColour) {
  start(2, 1);
  pixels_.set_rgba(0, 0, 0.3f, 0.6f, 0.9f, 0.5f);
  run(0, 0);  // no cell written
  EXPECT_EQ(out(0, 0, 1), 0.6f);
  nr_cleanup(f_);  // the table is gone
  shade(1, 0, 0.5);
  run(1, 0);
  EXPECT_EQ(out(1, 0), 0.75f);
}

TEST_F(NrProcess, ReductionPercentZeroKeepsTheColourAndStillMarksTheCell) {
  start(3, 3);
  f_->reductionPercent = 0.0;
  shade(1, 1, 0.5);
  for (int x = 0; x < 3; ++x) shade(x, 0, 0.25);
  run(1, 1);
  EXPECT_EQ(out(1, 1), 0.75f);
  const NoiseReductionCell c = cell(1, 1);
  EXPECT_EQ(c.pending, 0);
  EXPECT_EQ(c.filtered[0], 0.5f);
}

TEST_F(NrProcess, ASmoothingAngleOfZeroLetsNoNeighbourIn) {
  start(3, 3);
  f_->useSmoothAngle = 1;
  shade(1, 1, 0.5, 1, 0x1, 0.0);
  shade(0, 1, 0.25, 1, 0x1, 0.0);
  shade(2, 1, 0.25, 1, 0x1, 0.0);
  run(1, 1);
  EXPECT_EQ(out(1, 1), 0.75f);
  EXPECT_EQ(cell(1, 1).pending, 0);
  EXPECT_EQ(cell(1, 1).filtered[0], 0.5f);
}

TEST_F(NrProcess, NormalsWithinTheSmoothingAngleAreWeightedByTheirAgreement) {
  start(3, 1);
  f_->useSmoothAngle = 1;
  const double angle = std::numbers::pi / 3;  // stored as 10471
  const double tilted[3] = {std::sin(0.3), 0.0, std::cos(0.3)};
  const double across[3] = {1.0, 0.0, 0.0};
  shade(1, 0, 1.0, 1, 0x1, angle);
  shade(0, 0, 0.5, 1, 0x1, angle, tilted);
  shade(2, 0, 0.5, 1, 0x1, angle, across);  // beyond the angle: left out
  run(1, 0);
  const double c = std::cos(1.0471);
  const double d = std::trunc(std::cos(0.3) * 1e4) / 1e4;  // the centre faces +z
  const double normal_factor = std::pow(d - c, 10);  // 5r + 10 for "3X3"
  EXPECT_NEAR(out(1, 0), 0.25 + one_neighbour(0.8 * normal_factor, 0.5, 1.0), 1e-6);
}

TEST_F(NrProcess, NeighboursOnOtherSurfacesOrOutsideTheImageContributeNothing) {
  start(2, 1);  // the corner pixel's only neighbour inside is (1, 0)
  shade(0, 0, 1.0, 1);
  shade(1, 0, 0.5, 2);
  run(0, 0);
  EXPECT_EQ(out(0, 0), 1.25f);
  frame();
  shade(0, 0, 1.0, 1);
  shade(1, 0, 0.5, 1);
  run(0, 0);
  EXPECT_NEAR(out(0, 0), 0.25 + one_neighbour(0.8, 0.5, 1.0), 1e-6);
}

struct LightingCase {
  uint32_t centre, neighbour;
  int do_indirect;
  bool contributes;
};

TEST_F(NrProcess, NeighboursMustHaveBeenLitTheSameWay) {
  const LightingCase cases[] = {
      {0x001, 0x001, 1, true},   // the same low flags
      {0x001, 0x003, 1, false},  // the low flags differ
      {0x401, 0x001, 1, true},   // the low group agrees, whatever the high one does
      {0x400, 0x400, 1, true},   // the high group agrees
      {0x400, 0x800, 1, false},
      {0x401, 0x400, 1, true},   // the low group differs, the high one agrees
      {0x401, 0x400, 0, false},  // with "Do indirect" off the high bits are not seen
      {0x401, 0x401, 0, true},
  };
  for (const LightingCase &lc : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << lc.centre << " " << lc.neighbour << " "
                                      << lc.do_indirect);
    start(2, 1);
    f_->doIndirect = lc.do_indirect;
    shade(0, 0, 1.0, 1, lc.centre);
    shade(1, 0, 0.5, 1, lc.neighbour);
    run(0, 0);
    EXPECT_EQ(out(0, 0) != 1.25f, lc.contributes);
    nr_cleanup(f_);
    nr_destroy(f_);
    f_ = nullptr;
  }
}

TEST_F(NrProcess, ANeighbourShadedMoreOftenOffersItsFilteredColour) {
  start(2, 1);
  shade(0, 0, 1.0);
  shade(1, 0, 5.0);
  shade(1, 0, 5.0);  // written twice, the centre once
  const float filtered[3] = {0.5f, 0.5f, 0.5f};
  nr_store_filtered(table(), 2, 1, 1, 0, filtered);
  run(0, 0);
  EXPECT_NEAR(out(0, 0), 0.25 + one_neighbour(0.8, 0.5, 1.0), 1e-6);
}

TEST_F(NrProcess, APassInRasterOrderFiltersEveryPendingCellOnce) {
  start(4, 3, kNr5x5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) shade(x, y, 0.5 + 0.1 * ((x + y) % 2));
  zeltest::process_all(nr_process, f_, pixels_);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(cell(x, y).pending, 0);
      // A chequerboard of 0.5 and 0.6 is pulled towards its mean.
      EXPECT_GT(cell(x, y).filtered[0], 0.5f);
      EXPECT_LT(cell(x, y).filtered[0], 0.6f);
    }
}

// The memo of logarithms only saves work: a pass without it gives the same
// bits. Colours repeat so that the memo is hit across rows and columns.
TEST_F(NrProcess, TheLogarithmMemoChangesNoResult) {
  start(20, 12, kNr9x9);
  f_->useSmoothAngle = 1;
  auto fill = [&] {
    frame();
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) {
        const double tilt = 0.05 * ((x * 7 + y * 3) % 5);
        const double normal[3] = {std::sin(tilt), 0.0, std::cos(tilt)};
        shade(x, y, 0.2 + 0.05 * ((x * 5 + y * 11) % 7), 1 + x / 10, (x + y) % 9 ? 0x1 : 0x401, 1.2,
              normal);
      }
    shade(3, 3, 0.4);  // a second write: its neighbours read filtered colours
  };
  fill();
  zeltest::process_all(nr_process, f_, pixels_);
  const TestPixels with_memo = pixels_;
  nr_process_memo_release();
  fill();
  zeltest::process_all(nr_process, f_, pixels_);
  for (size_t i = 0; i < pixels_.px.size(); ++i)
    for (int ch = 32; ch < 36; ++ch) EXPECT_EQ(pixels_.px[i][ch], with_memo.px[i][ch]) << i;
}

}  // namespace
