/*
 * Tests a pixel filter that puts recorded values back into the host's render buffers. Samples of
 * twelve values, each tagged with a surface, go into a tiled table in render memory; br_process
 * looks up the cell of its pixel and copies the values out, or leaves the pixel alone when nothing
 * was recorded. The order matters: br_create, br_init and br_new_time come before any recording,
 * because each new frame empties the table, and br_cleanup removes it.
 */
#include "filters/buffer_recover/br_filter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "filters/buffer_recover/br_index_buffer.h"
#include "filters/filter_errors.h"
#include "filters/noise_reduction/nr_filter.h"
#include "host/service_names.h"
#include "refhost/io/load_reader.h"
#include "refhost/io/save_writer.h"
#include "tests/filters/filter_test_host.h"

namespace {

using refhost::SaveItem;
using zeltest::FilterHost;
using zeltest::TestPixels;

// Makes a surface handle out of a number; it is only compared, so no real surface is needed. Zero
// gives a null handle, which the table treats as an unwritten cell.
HostSurfaceID surface(int n) { return reinterpret_cast<HostSurfaceID>(static_cast<uintptr_t>(n)); }

// The host buffer each of the twelve recorded values restores, in cell order.
constexpr int kCodes[12] = {6, 7, 8, 1, 2, 3, 4, 5, 9, 13, 14, 10};

class BrFilter : public FilterHost {
 protected:
  void TearDown() override {
    if (f_) {
      // The table is released while the instance still exists, and both go before the base class
      // resets render memory.
      br_cleanup(f_);
      nr_destroy(f_);
    }
    FilterHost::TearDown();
  }
  void start(int w, int h) {
    // The frame size must be set before br_init, which reads it from the scene information.
    set_frame(w, h);
    pixels_ = TestPixels(w, h);
    HostError error = nullptr;
    f_ = static_cast<BufferRecoverFilter *>(br_create(reinterpret_cast<void *>(global()), nullptr, &error));
    ASSERT_NE(f_, nullptr);
    ASSERT_EQ(br_init(f_, 1), nullptr);
    ASSERT_EQ(br_new_time(f_, 1, 0.0), nullptr);
    // Every buffer of every pixel starts with a value of its own.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int code = 0; code < 36; ++code) pixels_.at(x, y)[static_cast<size_t>(code)] = -(code + 100.0f * x);
  }
  // Looked up by name on every call, so a test sees the state after br_new_time or br_cleanup and
  // not an old pointer.
  void *table() const { return refhost::render_memory().find(BR_INDEX_NAME); }
  void record(int x, int y, int surf, float base) {
    float v[12];
    // Value i is base + i and belongs in buffer kCodes[i].
    for (int i = 0; i < 12; ++i) v[i] = base + static_cast<float>(i);
    br_write_sample(table(), pixels_.width, pixels_.height, x, y, surface(surf), v);
  }
  BufferRecoverFilter *f_ = nullptr;
  TestPixels pixels_{1, 1};
};

TEST_F(BrFilter, CreateDescribeAndFlags) {
  start(1, 1);
  EXPECT_EQ(f_->version, 100);
  EXPECT_EQ(f_->global, global());
  EXPECT_STREQ(br_describe(f_), "ZEL_BufferRecover Ver.1.00");
  EXPECT_EQ(br_flags(f_), 15u);
}

TEST_F(BrFilter, RecordedValuesReplaceTheHostsBuffersAndTheColourStays) {
  start(100, 2);
  // Records 10 to 21. The buffers start out negative, so a restored value cannot be mistaken for
  // an untouched one.
  record(99, 1, 5, 10.0f);
  const auto before = pixels_.at(99, 1);
  zeltest::process_pixel(br_process, f_, pixels_, 99, 1);
  const auto &after = pixels_.at(99, 1);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(after[kCodes[i]], 10.0f + i) << "buffer " << kCodes[i];
  for (int code = 32; code < 36; ++code) EXPECT_EQ(after[code], before[code]);  // RGBA untouched
  for (int code : {0, 11, 12, 15, 31}) EXPECT_EQ(after[code], before[code]);     // not ours
}

TEST_F(BrFilter, TheLaterWriteWins) {
  start(2, 2);
  record(1, 1, 3, 1.0f);
  record(1, 1, 4, 50.0f);
  BufferRecoverCell cell;
  ASSERT_EQ(br_read_cell(table(), 2, 2, 1, 1, &cell), 1);
  EXPECT_EQ(cell.surface, 4);
  zeltest::process_pixel(br_process, f_, pixels_, 1, 1);
  // The shadow buffer takes the twelfth value: 50 + 11 = 61 from the second write, where the first
  // would have left 12.
  EXPECT_EQ(pixels_.at(1, 1)[HOST_BUF_SHADOW], 61.0f);
}

TEST_F(BrFilter, PixelsWithoutARecordedCellKeepTheirBuffers) {
  start(3, 1);
  record(0, 0, 0, 1.0f);  // surface 0: counts as never written
  record(1, 0, 2, 1.0f);
  const TestPixels before = pixels_;
  BufferRecoverCell out;
  // A fill pattern makes any write to the cell visible, since a failed read must leave the
  // caller's cell as it was.
  std::memset(&out, 0xAB, sizeof(out));
  const BufferRecoverCell untouched = out;
  EXPECT_EQ(br_read_cell(table(), 3, 1, 0, 0, &out), 0);
  EXPECT_EQ(br_read_cell(table(), 3, 1, 2, 0, &out), 0);  // not written
  EXPECT_EQ(br_read_cell(table(), 3, 1, 3, 0, &out), 0);  // outside
  EXPECT_EQ(std::memcmp(&out, &untouched, sizeof(out)), 0);
  zeltest::process_pixel(br_process, f_, pixels_, 0, 0);
  zeltest::process_pixel(br_process, f_, pixels_, 2, 0);
  EXPECT_EQ(pixels_.at(0, 0), before.px[0]);
  EXPECT_EQ(pixels_.at(2, 0), before.px[2]);
  // TearDown calls br_cleanup again, so cleaning up twice has to work.
  br_cleanup(f_);  // no table at all
  zeltest::process_pixel(br_process, f_, pixels_, 1, 0);
  EXPECT_EQ(pixels_.at(1, 0), before.px[1]);
}

TEST_F(BrFilter, InAnImage100WideTheLastPixelOfARowIsCell35OfTile1) {
  start(100, 1);
  // Tiles are 64 pixels wide, so x = 99 falls in the second tile at 99 - 64 = 35. The first tile
  // stays null because tiles are made only when something is written to them.
  record(99, 0, 1, 0.0f);
  const PixelTileTable *t = br_table_of(table());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->tiles_across, 2);
  EXPECT_EQ(t->tiles[0], nullptr);
  ASSERT_NE(t->tiles[1], nullptr);
  EXPECT_EQ(static_cast<const BufferRecoverCell *>(t->tiles[1])[35].surface, 1);
}

TEST_F(BrFilter, EveryFrameAndTheCleanUpEmptyTheTable) {
  start(70, 70);
  record(69, 69, 1, 0.0f);
  ASSERT_EQ(br_new_time(f_, 2, 1.0), nullptr);
  BufferRecoverCell out;
  EXPECT_EQ(br_read_cell(table(), 70, 70, 69, 69, &out), 0);
  // Recording works again after the new frame, so only the contents were dropped. After br_cleanup
  // there is no table left to find.
  record(0, 0, 1, 0.0f);
  br_cleanup(f_);
  EXPECT_EQ(br_table_of(table()), nullptr);
}

TEST_F(BrFilter, InitWithoutSceneInformationCannotGetTheImageSize) {
  start(1, 1);
  // The base TearDown enables every service again, so this does not reach later tests.
  refhost::ServiceRegistry::instance().set_enabled(HOST_SCENEINFO, false);
  EXPECT_STREQ(br_init(f_, 1), "Couldn't get image dimensions.");
}

TEST_F(BrFilter, SaveAndLoadTheVersion) {
  start(1, 1);
  refhost::SaveWriter writer;
  ASSERT_EQ(br_save(f_, writer.state()), nullptr);
  EXPECT_EQ(writer.tree().items, std::vector<SaveItem>{SaveItem::make_i4(100)});
  refhost::LoadReader reader(writer.take_tree());
  // A wrong version beforehand shows that the load really writes the field.
  f_->version = 7;
  ASSERT_EQ(br_load(f_, reader.state()), nullptr);
  EXPECT_EQ(f_->version, 100);

  refhost::LoadReader newer(refhost::SaveTree{{SaveItem::make_i4(101)}});
  EXPECT_STREQ(br_load(f_, newer.state()), "Version number error!!");
  refhost::LoadReader empty(refhost::SaveTree{});
  EXPECT_STREQ(br_load(f_, empty.state()), FILTER_ERROR_DAMAGED);
  // Neither failed load may change the version that the good one stored.
  EXPECT_EQ(f_->version, 100);
}

}  // namespace
