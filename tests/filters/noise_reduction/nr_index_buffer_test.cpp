/*
 * Checks the per-pixel store that passes samples from the shader to the filter. nr_index_prepare
 * makes a table of tile pointers in render memory, nr_write_sample creates a tile when a pixel
 * first needs it, and nr_read_cell and nr_store_filtered work only on tiles that exist. Each test
 * starts with an empty table for a 100 by 70 frame.
 */
#include "filters/noise_reduction/nr_index_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "refhost/services/memory_pool.h"

namespace {

// The cell keeps the identifier as a number, so surface(4) reads back as 4 and no real surface is
// needed.
HostSurfaceID surface(int n) { return reinterpret_cast<HostSurfaceID>(static_cast<uintptr_t>(n)); }

class NrIndexBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    refhost::render_memory_reset();
    table_ = nr_index_prepare(refhost::render_memory_record(), kW, kH);
    ASSERT_NE(table_, nullptr);
  }
  // table_ points into the pool's chunk, so the release must come before the reset.
  void TearDown() override {
    pixel_tile_table_release(table_);
    refhost::render_memory_reset();
  }
  // The 0xCD fill makes a field that the read leaves unset show up as garbage instead of passing
  // for a zero.
  NoiseReductionCell read(int x, int y) {
    NoiseReductionCell c;
    std::memset(&c, 0xCD, sizeof(c));
    EXPECT_EQ(nr_read_cell(table_, kW, kH, x, y, &c), 1);
    return c;
  }
  static constexpr int kW = 100, kH = 70;
  PixelTileTable *table_ = nullptr;
};

TEST_F(NrIndexBuffer, TheChunkIsFoundByItsNameInRenderMemory) {
  EXPECT_EQ(refhost::render_memory().find("ZEL_NR_INDEX"), table_);
  EXPECT_EQ(table_->tiles_across, 2);
  EXPECT_EQ(table_->tiles_down, 2);
}

struct Quantised {
  double value;
  int16_t stored;
};

// Truncation is towards zero: 0.12349 becomes 1234.9 and then 1234, and -0.99999 becomes -9999,
// where rounding would give -10000. Nothing is clamped to unit length, so 1.5 is stored as 15000.
TEST_F(NrIndexBuffer, NormalsAndAnglesAreStoredTimesTenThousandTruncated) {
  const Quantised cases[] = {{-0.5, -5000}, {1.0, 10000}, {0.12349, 1234}, {-0.99999, -9999},
                             {0.0, 0},      {1.5, 15000}, {3.14159, 31415}, {-1e-5, 0}};
  for (const Quantised &q : cases) {
    SCOPED_TRACE(q.value);
    const double colour[3] = {0.1, 0.2, 0.3}, normal[3] = {q.value, 0.0, -q.value};
    nr_write_sample(table_, kW, kH, 3, 4, colour, normal, surface(7), 0x5, q.value);
    const NoiseReductionCell c = read(3, 4);
    EXPECT_EQ(c.normal[0], q.stored);
    EXPECT_EQ(c.normal[2], static_cast<int16_t>(-q.stored));
    EXPECT_EQ(c.smoothAngle, q.stored);
  }
}

// The later sample replaces the earlier one: the mask becomes 0x402, not 0x403 as merging with 0x1
// would give. Storing a result clears pending and a new write sets it again.
TEST_F(NrIndexBuffer, ASecondWriteKeepsItsValuesAndCountsTwo) {
  const double c1[3] = {0.1, 0.2, 0.3}, n1[3] = {0, 0, 1};
  const double c2[3] = {0.4, 0.5, 0.6}, n2[3] = {0, 1, 0};
  nr_write_sample(table_, kW, kH, 99, 69, c1, n1, surface(3), 0x1, 0.5);
  const float result[3] = {7, 8, 9};
  nr_store_filtered(table_, kW, kH, 99, 69, result);
  EXPECT_EQ(read(99, 69).pending, 0);
  nr_write_sample(table_, kW, kH, 99, 69, c2, n2, surface(4), 0x402, 0.25);
  const NoiseReductionCell c = read(99, 69);
  EXPECT_EQ(c.surface, 4);
  EXPECT_FLOAT_EQ(c.color[0], 0.4f);
  EXPECT_FLOAT_EQ(c.color[2], 0.6f);
  EXPECT_EQ(c.normal[1], 10000);
  EXPECT_EQ(c.normal[2], 0);
  EXPECT_EQ(c.smoothAngle, 2500);
  EXPECT_EQ(c.classMask, 0x402);
  EXPECT_EQ(c.writeCount, 2);
  EXPECT_EQ(c.pending, 1);
  // The shader never touches the filter's result.
  EXPECT_EQ(c.filtered[0], 7.0f);
  EXPECT_EQ(c.filtered[2], 9.0f);
}

// The 256th write takes the count from 255 to 0, so a zero count does not prove that a pixel was
// never written.
TEST_F(NrIndexBuffer, TheWriteCountWrapsAfter255) {
  const double c[3] = {0, 0, 0}, n[3] = {0, 0, 1};
  for (int i = 0; i < 256; ++i) nr_write_sample(table_, kW, kH, 0, 0, c, n, surface(1), 1, 0);
  EXPECT_EQ(read(0, 0).writeCount, 0);
}

TEST_F(NrIndexBuffer, AnUnwrittenCellOfAnExistingTileReadsAsZeros) {
  const double c[3] = {1, 1, 1}, n[3] = {0, 0, 1};
  nr_write_sample(table_, kW, kH, 0, 0, c, n, surface(1), 1, 0);
  const NoiseReductionCell cell = read(1, 0);
  const NoiseReductionCell zero{};
  EXPECT_EQ(std::memcmp(&cell, &zero, sizeof(cell)), 0);
}

// Column 100 and row 70 would still fit in the second tiles, which span 64 to 127, so the limit
// must come from the frame size. A refused write creates no tile, and a refused read leaves the
// output untouched.
TEST_F(NrIndexBuffer, PixelsOutsideTheImageOrWithoutATileReadAsAbsent) {
  const double c[3] = {1, 1, 1}, n[3] = {0, 0, 1};
  nr_write_sample(table_, kW, kH, kW, 0, c, n, surface(1), 1, 0);
  nr_write_sample(table_, kW, kH, 0, kH, c, n, surface(1), 1, 0);
  NoiseReductionCell out;
  std::memset(&out, 0xCD, sizeof(out));
  const NoiseReductionCell before = out;
  EXPECT_EQ(nr_read_cell(table_, kW, kH, kW, 0, &out), 0);
  EXPECT_EQ(nr_read_cell(table_, kW, kH, 0, kH, &out), 0);
  EXPECT_EQ(nr_read_cell(table_, kW, kH, 0, 0, &out), 0);  // no tile yet
  EXPECT_EQ(nr_read_cell(nullptr, kW, kH, 0, 0, &out), 0);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table_->tiles[i], nullptr);
  const float r[3] = {1, 2, 3};
  nr_store_filtered(table_, kW, kH, 5, 5, r);  // no tile: nothing happens
  EXPECT_EQ(table_->tiles[0], nullptr);
}

}  // namespace
