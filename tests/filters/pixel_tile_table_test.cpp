#include "filters/pixel_tile_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "filters/noise_reduction/nr_index_buffer.h"
#include "refhost/services/memory_pool.h"

namespace {

constexpr uint32_t kCell = 8;

class PixelTileTableTest : public ::testing::Test {
 protected:
  void SetUp() override { refhost::render_memory_reset(); }
  void TearDown() override {
    pixel_tile_table_release(refhost::render_memory().find("T"));
    refhost::render_memory_reset();
  }
  PixelTileTable *prepare(int w, int h) {
    return pixel_tile_table_prepare(refhost::render_memory_record(), "T", kCell, w, h);
  }
};

struct Numbering {
  int width, height, x, y;
  int across, down, tile, cell;
};

TEST_F(PixelTileTableTest, PixelsLandInTheirTileAndCell) {
  const Numbering cases[] = {
      {65, 1, 64, 0, 2, 1, 1, 0},         // the second tile of a 65-pixel row
      {100, 1, 99, 0, 2, 1, 1, 35},       // 100 wide: two columns
      {64, 64, 63, 63, 1, 1, 0, 4095},    // the last cell of the only tile
      {130, 130, 129, 65, 3, 3, 5, 65},   // row 1 of tiles, column 2, cell (1, 1)
      {1920, 1080, 0, 1079, 30, 17, 480, 55 * 64},
  };
  for (const Numbering &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " (" << c.x << "," << c.y << ")");
    PixelTileTable *t = prepare(c.width, c.height);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tiles_across, c.across);
    EXPECT_EQ(t->tiles_down, c.down);
    void *cell = pixel_tile_table_cell_for_write(t, c.width, c.height, c.x, c.y);
    ASSERT_NE(cell, nullptr);
    for (int i = 0; i < c.across * c.down; ++i) EXPECT_EQ(t->tiles[i] != nullptr, i == c.tile) << i;
    EXPECT_EQ(static_cast<unsigned char *>(cell) - static_cast<unsigned char *>(t->tiles[c.tile]),
              c.cell * static_cast<long>(kCell));
    EXPECT_EQ(pixel_tile_table_cell(t, c.width, c.height, c.x, c.y), cell);
    pixel_tile_table_release(t);
  }
}

TEST_F(PixelTileTableTest, PixelsOutsideTheFrameAreNeverTouched) {
  PixelTileTable *t = prepare(65, 2);
  ASSERT_NE(t, nullptr);
  const int outside[][2] = {{65, 0}, {0, 2}, {-1, 0}, {0, -1}, {1 << 30, 0}};
  for (const auto &p : outside) {
    EXPECT_EQ(pixel_tile_table_cell_for_write(t, 65, 2, p[0], p[1]), nullptr);
    EXPECT_EQ(pixel_tile_table_cell(t, 65, 2, p[0], p[1]), nullptr);
  }
  // A caller that claims a larger frame than the table was made for is held
  // to the table.
  EXPECT_EQ(pixel_tile_table_cell_for_write(t, 1000, 1000, 200, 0), nullptr);
  EXPECT_EQ(t->tiles[0], nullptr);
  EXPECT_EQ(t->tiles[1], nullptr);
}

TEST_F(PixelTileTableTest, ClearFreesEveryTileAndKeepsTheTable) {
  PixelTileTable *t = prepare(130, 70);
  for (int y = 0; y < 70; y += 64)
    for (int x = 0; x < 130; x += 64) ASSERT_NE(pixel_tile_table_cell_for_write(t, 130, 70, x, y), nullptr);
  pixel_tile_table_clear(t);
  ASSERT_NE(t->tiles, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t->tiles[i], nullptr);
  EXPECT_EQ(pixel_tile_table_cell(t, 130, 70, 0, 0), nullptr);
}

TEST_F(PixelTileTableTest, TheSameFrameSizeReusesTheTableAsItIs) {
  PixelTileTable *t = prepare(65, 1);
  void *cell = pixel_tile_table_cell_for_write(t, 65, 1, 64, 0);
  PixelTileTable *again = prepare(65, 1);
  EXPECT_EQ(again, t);
  EXPECT_EQ(pixel_tile_table_cell(again, 65, 1, 64, 0), cell);
}

// A chunk that outlives a render must not be indexed with another frame
// size: the table is rebuilt for the new frame.
TEST_F(PixelTileTableTest, AChangedFrameSizeRebuildsTheTable) {
  PixelTileTable *t = prepare(65, 1);
  ASSERT_NE(pixel_tile_table_cell_for_write(t, 65, 1, 64, 0), nullptr);
  PixelTileTable *bigger = prepare(200, 130);
  ASSERT_EQ(bigger, t);  // the same pool chunk, the shader's address stays valid
  EXPECT_EQ(bigger->tiles_across, 4);
  EXPECT_EQ(bigger->tiles_down, 3);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bigger->tiles[i], nullptr);
  EXPECT_NE(pixel_tile_table_cell_for_write(bigger, 200, 130, 199, 129), nullptr);
  PixelTileTable *smaller = prepare(10, 10);
  EXPECT_EQ(smaller->tiles_across, 1);
  EXPECT_EQ(pixel_tile_table_cell_for_write(smaller, 200, 130, 199, 129), nullptr);
  // Released at clean-up, made again by the next initialisation.
  pixel_tile_table_release(smaller);
  EXPECT_EQ(smaller->tiles, nullptr);
  EXPECT_EQ(pixel_tile_table_of(smaller, kCell), nullptr);
  EXPECT_NE(prepare(10, 10)->tiles, nullptr);
}

TEST_F(PixelTileTableTest, AChunkNoFilterPreparedIsNeverWritten) {
  // Someone else's zero-filled chunk of the buffer's name.
  void *chunk = refhost::render_memory().create(NR_INDEX_NAME, 64);
  const double colour[3] = {1, 1, 1}, normal[3] = {0, 0, 1};
  nr_write_sample(chunk, 64, 64, 0, 0, colour, normal, reinterpret_cast<HostSurfaceID>(1), 1, 0.5);
  const unsigned char zeros[64] = {};
  EXPECT_EQ(std::memcmp(chunk, zeros, sizeof(zeros)), 0);
  NoiseReductionCell out;
  EXPECT_EQ(nr_read_cell(chunk, 64, 64, 0, 0, &out), 0);
  // A table for cells of another size is not taken for this one.
  PixelTileTable *t = prepare(8, 8);
  EXPECT_EQ(nr_table_of(t), nullptr);
}

}  // namespace
