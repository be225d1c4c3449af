/*
 * Runs instances of the filter through their handlers and checks what each leaves in the instance,
 * the saved record and the tile table. A frame goes from nr_create through nr_init, which sizes
 * the table, to nr_new_time, which empties it, and nr_cleanup, which releases it before
 * nr_destroy. The table lives in render memory under NR_INDEX_NAME, so the tests look it up there
 * instead of relying on an instance's own pointer.
 */
#include "filters/noise_reduction/nr_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filters/filter_errors.h"
#include "filters/noise_reduction/nr_index_buffer.h"
#include "host/service_names.h"
#include "refhost/io/load_reader.h"
#include "refhost/io/save_writer.h"
#include "tests/filters/filter_test_host.h"

namespace {

using refhost::SaveItem;
using zeltest::FilterHost;

class NrFilter : public FilterHost {
 protected:
  // Clean-up comes before destruction, and both before the host goes. It also runs on instances
  // that never saw nr_init, so nr_cleanup has to accept an instance without a table.
  void TearDown() override {
    for (NoiseReductionFilter *f : made_) {
      nr_cleanup(f);
      nr_destroy(f);
    }
    FilterHost::TearDown();
  }
  // The fixture owns what this returns, so tests must not destroy it. A failed creation is
  // reported but still returns null.
  NoiseReductionFilter *make() {
    HostError error = nullptr;
    auto *f = static_cast<NoiseReductionFilter *>(nr_create(reinterpret_cast<void *>(global()), nullptr, &error));
    EXPECT_EQ(error, nullptr);
    if (f) made_.push_back(f);
    return f;
  }
  // Looked up afresh on each call, so a table released or rebuilt since the last call is noticed;
  // null once it is released.
  static PixelTileTable *table() {
    return nr_table_of(refhost::render_memory().find(NR_INDEX_NAME));
  }
  std::vector<NoiseReductionFilter *> made_;
};

TEST_F(NrFilter, CreateSetsTheDefaults) {
  NoiseReductionFilter *f = make();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->version, 101);
  EXPECT_EQ(f->useSmoothAngle, 1);
  EXPECT_EQ(f->doIndirect, 1);
  EXPECT_EQ(f->reductionType, kNr9x9);
  EXPECT_EQ(f->reductionPercent, 1.0);
  EXPECT_EQ(f->global, global());
  EXPECT_STREQ(nr_describe(f), "ZEL_NoiseReduction Ver.1.01");
  EXPECT_EQ(nr_flags(f), 0u);
}

// The values given to `a` differ from the defaults that `b` starts with, so a setting the copy
// skipped would show.
TEST_F(NrFilter, CopyTakesEverySetting) {
  NoiseReductionFilter *a = make(), *b = make();
  a->useSmoothAngle = 0;
  a->reductionType = kNr5x5;
  a->reductionPercent = 0.25;
  EXPECT_EQ(nr_copy(b, a), nullptr);
  EXPECT_EQ(b->useSmoothAngle, 0);
  EXPECT_EQ(b->reductionType, kNr5x5);
  EXPECT_EQ(b->reductionPercent, 0.25);
}

// The order is part of the format: version, smooth angle, indirect, type, then the percentage as a
// float. 0.375 is 3/8, which a float holds exactly, so the double read back can be compared for
// equality.
TEST_F(NrFilter, SaveAndLoadRoundTripTheFiveValues) {
  NoiseReductionFilter *a = make();
  a->useSmoothAngle = 0;
  a->doIndirect = 0;
  a->reductionType = kNr7x7;
  a->reductionPercent = 0.375;
  refhost::SaveWriter writer;
  ASSERT_EQ(nr_save(a, writer.state()), nullptr);
  const std::vector<SaveItem> expected = {SaveItem::make_i4(101), SaveItem::make_i4(0), SaveItem::make_i4(0),
                                          SaveItem::make_i4(kNr7x7), SaveItem::make_fp(0.375f)};
  EXPECT_EQ(writer.tree().items, expected);
  refhost::LoadReader reader(writer.take_tree());
  NoiseReductionFilter *b = make();
  ASSERT_EQ(nr_load(b, reader.state()), nullptr);
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(b->version, 101);
  EXPECT_EQ(b->useSmoothAngle, 0);
  EXPECT_EQ(b->doIndirect, 0);
  EXPECT_EQ(b->reductionType, kNr7x7);
  EXPECT_EQ(b->reductionPercent, 0.375);
}

struct BadRecord {
  const char *name;
  std::vector<SaveItem> items;
  const char *error;
};

// The loader has to read the whole record before it stores anything: the cut record supplies four
// good integers, yet useSmoothAngle must still be 1, not the 0 already read. The newer record is
// complete, so its version number alone must refuse it.
TEST_F(NrFilter, BadRecordsAreRefusedAndLeaveTheInstanceAlone) {
  const BadRecord cases[] = {
      {"a newer version", {SaveItem::make_i4(102), SaveItem::make_i4(0), SaveItem::make_i4(0),
                           SaveItem::make_i4(0), SaveItem::make_fp(0.5f)}, FILTER_ERROR_VERSION},
      {"empty", {}, FILTER_ERROR_DAMAGED},
      {"cut after the integers", {SaveItem::make_i4(101), SaveItem::make_i4(0), SaveItem::make_i4(0),
                                  SaveItem::make_i4(0)}, FILTER_ERROR_DAMAGED},
      {"a float where an integer belongs", {SaveItem::make_i4(101), SaveItem::make_fp(1.0f)},
       FILTER_ERROR_DAMAGED},
  };
  for (const BadRecord &bad : cases) {
    SCOPED_TRACE(bad.name);
    NoiseReductionFilter *f = make();
    refhost::LoadReader reader(refhost::SaveTree{bad.items});
    EXPECT_STREQ(nr_load(f, reader.state()), bad.error);
    EXPECT_EQ(f->version, 101);
    EXPECT_EQ(f->useSmoothAngle, 1);
    EXPECT_EQ(f->reductionType, kNr9x9);
    EXPECT_EQ(f->reductionPercent, 1.0);
  }
}

// Version 100 is accepted and kept as 100, not raised to 101. Loading does not hold values to
// their range, so code that uses them must.
TEST_F(NrFilter, AnOlderVersionAndOddValuesLoadAsStored) {
  refhost::LoadReader reader(refhost::SaveTree{{SaveItem::make_i4(100), SaveItem::make_i4(1),
                                                SaveItem::make_i4(1), SaveItem::make_i4(99),
                                                SaveItem::make_fp(2.0f)}});
  NoiseReductionFilter *f = make();
  ASSERT_EQ(nr_load(f, reader.state()), nullptr);
  EXPECT_EQ(f->version, 100);
  EXPECT_EQ(f->reductionType, 99);  // process holds it to "9X9"
  EXPECT_EQ(f->reductionPercent, 2.0);
}

// Tiles are 64 pixels wide, so 65 columns need two and a single row needs one. Both pointers stay
// null until a sample is written.
TEST_F(NrFilter, InitReadsTheFrameAndMakesAnEmptyTable) {
  set_frame(65, 1);
  refhost::scene_info().pixelAspect = 1.25;
  NoiseReductionFilter *f = make();
  ASSERT_EQ(nr_init(f, 1), nullptr);
  EXPECT_EQ(f->frameWidth, 65);
  EXPECT_EQ(f->frameHeight, 1);
  EXPECT_EQ(f->pixelAspect, 1.25);
  PixelTileTable *t = table();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->tiles_across, 2);
  EXPECT_EQ(t->tiles_down, 1);
  EXPECT_EQ(t->tiles[0], nullptr);
  EXPECT_EQ(t->tiles[1], nullptr);
}

TEST_F(NrFilter, InitWithoutSceneInformationCannotGetTheImageSize) {
  refhost::ServiceRegistry::instance().set_enabled(HOST_SCENEINFO, false);
  EXPECT_STREQ(nr_init(make(), 1), "Couldn't get image dimensions.");
}

// A missing table is not an error: both calls return null and the instance carries on with a null
// table, which later code must expect.
TEST_F(NrFilter, WithoutRenderMemoryThereIsNoBufferAndNoError) {
  refhost::ServiceRegistry::instance().set_enabled(HOST_RENDERMEMORY, false);
  NoiseReductionFilter *f = make();
  EXPECT_EQ(nr_init(f, 1), nullptr);
  EXPECT_EQ(nr_new_time(f, 1, 0.0), nullptr);
  EXPECT_EQ(f->table, nullptr);
}

TEST_F(NrFilter, EveryFrameStartsWithAnEmptyTable) {
  set_frame(130, 70);
  NoiseReductionFilter *f = make();
  ASSERT_EQ(nr_init(f, 1), nullptr);
  const double c[3] = {1, 1, 1}, n[3] = {0, 0, 1};
  for (int y = 0; y < 70; y += 20)
    for (int x = 0; x < 130; x += 20)
      nr_write_sample(f->table, 130, 70, x, y, c, n, reinterpret_cast<HostSurfaceID>(1), 1, 0);
  ASSERT_EQ(nr_new_time(f, 2, 1.0), nullptr);
  PixelTileTable *t = table();
  // 130 by 70 pixels make 3 by 2 tiles, hence six pointers.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t->tiles[i], nullptr);
  NoiseReductionCell out;
  for (int y = 0; y < 70; y += 20)
    for (int x = 0; x < 130; x += 20) EXPECT_EQ(nr_read_cell(t, 130, 70, x, y, &out), 0);
}

// The render pool may keep the chunk from one render to the next: a render
// of another frame size gets a table of its own size.
TEST_F(NrFilter, ARenderOfAnotherFrameSizeGetsATableOfThatSize) {
  const double c[3] = {1, 1, 1}, n[3] = {0, 0, 1};
  NoiseReductionFilter *f = make();
  set_frame(65, 1);
  ASSERT_EQ(nr_init(f, 1), nullptr);
  nr_write_sample(table(), 65, 1, 64, 0, c, n, reinterpret_cast<HostSurfaceID>(1), 1, 0);
  nr_cleanup(f);
  EXPECT_EQ(table(), nullptr);  // released; the chunk itself stays in the pool
  set_frame(200, 130);
  ASSERT_EQ(nr_init(f, 1), nullptr);
  ASSERT_NE(table(), nullptr);
  EXPECT_EQ(table()->tiles_across, 4);
  EXPECT_EQ(table()->tiles_down, 3);
  // The last pixel falls in tile column 199 / 64 = 3 and row 129 / 64 = 2, which the earlier 2 by
  // 1 table did not have.
  nr_write_sample(table(), 200, 130, 199, 129, c, n, reinterpret_cast<HostSurfaceID>(1), 1, 0);
  NoiseReductionCell out;
  EXPECT_EQ(nr_read_cell(table(), 200, 130, 199, 129, &out), 1);
  // Even without a clean-up in between (a render that stopped early).
  set_frame(64, 64);
  ASSERT_EQ(nr_init(f, 1), nullptr);
  EXPECT_EQ(table()->tiles_across, 1);
  // The pixel lies inside the frame size passed in, but the table is now a single tile, so the
  // read must report it absent.
  EXPECT_EQ(nr_read_cell(table(), 200, 130, 199, 129, &out), 0);
}

}  // namespace
