// The sample caches on their own: ring replacement, tolerances and the
// number of neighbours, key acceptance, the two radiosity tables, the
// inverse-distance average, and inserts racing lookups on eight threads
// (run this binary under ThreadSanitizer too).
#include "shader/core/sample_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "services/host_services.h"
#include "refhost/services/mutex_service.h"
#include "shader/settings/shader_render_prep.h"

namespace {

const double kUp[3] = {0, 0, 1};

// A cache table of one kind, freed at the end of the test.
template <typename Entry>
struct Table {
  SampleCacheTable<Entry> *t = sample_cache_table_create<Entry>();
  ~Table() { sample_cache_table_free(t); }
};

// The module's mutex group from the reference host, as a render has it.
class SampleCache : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = shader_handler_services;
    saved_group_ = shader_mutex_group;
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    shader_handler_services.mt_util = refhost::mutex_service_record();
    shader_mutex_group = shader_handler_services.mt_util->create();
  }
  void TearDown() override {
    shader_handler_services.mt_util->destroy(shader_mutex_group);
    shader_mutex_group = saved_group_;
    shader_handler_services = saved_;
  }
  ShaderHandlerServices saved_{};
  HostMutexID saved_group_ = nullptr;
};

// Exact positions only: spot size x error = 0, one match suffices.
constexpr SampleCacheTolerance kExact{1.0, 0.1};

void insert_colour(ColourPairCacheTable *t, int key, double x, double value) {
  const double p[3] = {x, 0, 0}, c[3] = {value, value, value}, s[3] = {-value, 0, 0};
  const float aux[3] = {static_cast<float>(value), 0.5f, 0.25f};
  cache_insert(t, key, p, kUp, c, s, aux);
}

bool lookup_colour(ColourPairCacheTable *t, int key, double x, double spot, double *value) {
  const double p[3] = {x, 0, 0};
  double first[3] = {-1, -1, -1}, second[3] = {-1, -1, -1};
  float aux[3] = {-1, -1, -1};
  const int found = cache_lookup(t, key, p, kUp, spot, kExact, first, second, aux);
  if (found && value) *value = first[0];
  if (found) {
    EXPECT_EQ(second[0], -first[0]);
    EXPECT_EQ(aux[0], static_cast<float>(first[0]));
    EXPECT_EQ(aux[1], 0.5f);
  }
  return found != 0;
}

TEST_F(SampleCache, TheFiveHundredAndFirstInsertReplacesTheFirst) {
  Table<ColourPairCacheEntry> table;
  for (int i = 0; i <= kSampleCacheSize; ++i) insert_colour(table.t, 7, i, i);
  EXPECT_EQ(table.t->count, kSampleCacheSize);
  EXPECT_EQ(table.t->next, 1);
  double v = 0;
  EXPECT_FALSE(lookup_colour(table.t, 7, 0.0, 0.0, &v));
  ASSERT_TRUE(lookup_colour(table.t, 7, 500.0, 0.0, &v));
  EXPECT_EQ(v, 500.0);
  ASSERT_TRUE(lookup_colour(table.t, 7, 1.0, 0.0, &v));  // the oldest survivor
  EXPECT_EQ(v, 1.0);
}

TEST_F(SampleCache, AtZeroToleranceOneEntryAtExactlyThePositionSuffices) {
  Table<ColourPairCacheEntry> table;
  insert_colour(table.t, 7, 0.3, 2.0);
  double v = 0;
  ASSERT_TRUE(lookup_colour(table.t, 7, 0.3, 0.0, &v));
  EXPECT_EQ(v, 2.0);
  EXPECT_FALSE(lookup_colour(table.t, 7, 0.3 + 1e-6, 0.0, &v));
  // The bearing limit still applies: 1 - cos > 0.1 x 0.1.
  const double p[3] = {0.3, 0, 0}, tilted[3] = {0.2, 0, 0.9797958971};
  double a[3], b[3];
  float aux[3];
  EXPECT_EQ(cache_lookup(table.t, 7, p, tilted, 0.0, kExact, a, b, aux), 0);
}

TEST_F(SampleCache, WiderTolerancesNeedMoreNeighboursAndAverageByInverseDistance) {
  // spot 4 x error 1: p = 4, distance limit 16, need = trunc(2) + 1 = 3.
  Table<ColourPairCacheEntry> table;
  insert_colour(table.t, 7, 1.0, 10.0);
  insert_colour(table.t, 7, 2.0, 20.0);
  double v = 0;
  EXPECT_FALSE(lookup_colour(table.t, 7, 0.0, 4.0, &v));
  insert_colour(table.t, 7, 5.0, 99.0);  // beyond the limit: 25 > 16
  EXPECT_FALSE(lookup_colour(table.t, 7, 0.0, 4.0, &v));
  insert_colour(table.t, 7, 0.0, 40.0);  // distance 0 weighs as 1e-5
  ASSERT_TRUE(lookup_colour(table.t, 7, 0.0, 4.0, &v));
  const double expected = (10.0 / 1 + 20.0 / 2 + 40.0 / 1e-5) / (1.0 / 1 + 1.0 / 2 + 1.0 / 1e-5);
  EXPECT_NEAR(v, expected, 1e-3);
  // Need 3 met by the newest three: a fourth, older one is not averaged.
  insert_colour(table.t, 7, 3.0, 30.0);
  ASSERT_TRUE(lookup_colour(table.t, 7, 0.0, 4.0, &v));
  const double newest = (30.0 / 3 + 40.0 / 1e-5 + 20.0 / 2) / (1.0 / 3 + 1.0 / 1e-5 + 1.0 / 2);
  EXPECT_NEAR(v, newest, 1e-3);
}

TEST_F(SampleCache, KeysAcceptOneRingFewerButNotTwo) {
  // Colour-pair and radiosity keys are 2 x rings + 5; inside diffuse keys
  // are rings.
  struct Case {
    int stored_rings, asked_rings;
    bool accepted;
  } cases[] = {{3, 2, true}, {3, 3, true}, {3, 4, true}, {3, 5, false}, {-1, -1, true},
               {-1, 0, true}, {-1, 1, false}};
  for (const Case &c : cases) {
    Table<ColourPairCacheEntry> colour;
    insert_colour(colour.t, 2 * c.stored_rings + 5, 0.0, 1.0);
    EXPECT_EQ(lookup_colour(colour.t, 2 * c.asked_rings + 5, 0.0, 0.0, nullptr), c.accepted)
        << c.stored_rings << " " << c.asked_rings;

    Table<InsideDiffuseCacheEntry> inside;
    InsideDiffuseCacheTable *tables[2] = {inside.t, nullptr};
    const double p[3] = {0, 0, 0}, colour_in[3] = {1, 1, 1};
    double out[3];
    cache_insert(tables, 0, c.stored_rings, p, kUp, 0.5, colour_in);
    EXPECT_EQ(cache_lookup(tables, 0, c.asked_rings, p, kUp, 0.0, 0.5, kExact, out) != 0,
              c.accepted);
  }
  // An odd key does not accept an even one.
  Table<ColourPairCacheEntry> colour;
  insert_colour(colour.t, 7, 0.0, 1.0);
  EXPECT_FALSE(lookup_colour(colour.t, 6, 0.0, 0.0, nullptr));
}

TEST_F(SampleCache, SecondaryLookupsFallBackToTableAPrimaryOnesNeverReadB) {
  Table<RadiosityCacheEntry> a, b;
  RadiosityCacheTable *tables[2] = {a.t, b.t};
  const double p[3] = {1, 2, 3}, q[3] = {4, 5, 6};
  const double d_a[3] = {0.1, 0.2, 0.3}, s_a[3] = {0.4, 0.5, 0.6};
  const double d_b[3] = {0.7, 0.8, 0.9}, s_b[3] = {1, 1, 1};
  cache_insert(tables, 0, 9, p, kUp, d_a, s_a);  // primary: table A
  cache_insert(tables, 1, 9, q, kUp, d_b, s_b);  // secondary: table B
  EXPECT_EQ(a.t->count, 1);
  EXPECT_EQ(b.t->count, 1);
  double d[3], s[3];
  ASSERT_EQ(cache_lookup(tables, 1, 9, p, kUp, 0.0, kExact, 0, d, s), 1);  // from A
  EXPECT_FLOAT_EQ(d[1], 0.2f);
  EXPECT_FLOAT_EQ(s[2], 0.6f);
  ASSERT_EQ(cache_lookup(tables, 1, 9, q, kUp, 0.0, kExact, 0, d, s), 1);  // from B
  EXPECT_FLOAT_EQ(d[0], 0.7f);
  EXPECT_EQ(cache_lookup(tables, 0, 9, q, kUp, 0.0, kExact, 0, d, s), 0);
  // "Environment only" ignores positions: both B and A entries are far.
  const double far[3] = {100, 100, 100};
  ASSERT_EQ(cache_lookup(tables, 0, 9, far, kUp, 0.0, kExact, 1, d, s), 1);
  EXPECT_FLOAT_EQ(d[0], 0.1f);
}

TEST_F(SampleCache, AbsentTablesMissAndIgnoreInserts) {
  const double p[3] = {0, 0, 0}, c[3] = {1, 1, 1};
  const float aux[3] = {0, 0, 0};
  double a[3] = {7, 7, 7}, b[3];
  float x[3];
  cache_insert(static_cast<ColourPairCacheTable *>(nullptr), 7, p, kUp, c, c, aux);
  EXPECT_EQ(cache_lookup(static_cast<ColourPairCacheTable *>(nullptr), 7, p, kUp, 0.0, kExact, a,
                         b, x),
            0);
  EXPECT_EQ(a[0], 7.0);  // untouched
  RadiosityCacheTable *none[2] = {nullptr, nullptr};
  cache_insert(none, 1, 7, p, kUp, c, c);
  EXPECT_EQ(cache_lookup(none, 1, 7, p, kUp, 0.0, kExact, 0, a, b), 0);
  InsideDiffuseCacheTable *inside[2] = {nullptr, nullptr};
  EXPECT_EQ(cache_lookup(inside, 0, 1, p, kUp, 0.0, 1.0, kExact, a), 0);
  EXPECT_EQ(a[0], 0.0);  // the inside-diffuse miss leaves zeros
}

TEST_F(SampleCache, ABadCountOrNextInTheTableIsNeverReadOutOfBounds) {
  Table<RadiosityCacheEntry> a;
  RadiosityCacheTable *tables[2] = {a.t, nullptr};
  a.t->count = 100000;
  a.t->next = -3;
  const double p[3] = {0, 0, 0}, c[3] = {1, 1, 1};
  double d[3], s[3];
  EXPECT_EQ(cache_lookup(tables, 0, 7, p, kUp, 0.0, kExact, 0, d, s), 0);
  cache_insert(tables, 0, 5, p, kUp, c, c);
  EXPECT_EQ(cache_lookup(tables, 0, 7, p, kUp, 0.0, kExact, 0, d, s), 1);
}

// Eight threads insert entries whose every value encodes the entry's id
// and look up ids that others wrote moments ago: a hit must return the
// values of exactly one entry, never a mix of an old and a new one.
TEST_F(SampleCache, ConcurrentInsertsAndLookupsNeverSeeAHalfWrittenEntry) {
  Table<RadiosityCacheEntry> a, b;
  RadiosityCacheTable *tables[2] = {a.t, b.t};
  constexpr int kThreads = 8, kRounds = 1500;
  std::atomic<int> hits{0}, torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const int id = r * kThreads + t;
        const double p[3] = {static_cast<double>(id), 1.0, 2.0};
        const double d[3] = {static_cast<double>(id), id + 0.5, id + 0.25};
        const double s[3] = {-id * 1.0, -id - 0.5, -id - 0.25};
        cache_insert(tables, id & 1, 9, p, kUp, d, s);
        const int other = id - 1 - (r % 3) * 5;
        if (other < 0) continue;
        const double q[3] = {static_cast<double>(other), 1.0, 2.0};
        double od[3], os[3];
        if (cache_lookup(tables, 1, 9, q, kUp, 0.0, kExact, 0, od, os)) {
          ++hits;
          // One entry averaged with itself at distance 0 (weight 1e5)
          // comes back within float rounding; a mix of two entries would
          // be off by the difference of their ids, at least 1.
          if (std::fabs(od[0] - other) > 0.1 || std::fabs(od[1] - (other + 0.5)) > 0.1 ||
              std::fabs(os[2] + other + 0.25) > 0.1)
            ++torn;
        }
      }
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(hits.load(), 0);
  EXPECT_EQ(a.t->count + b.t->count, 2 * kSampleCacheSize);
}

// Inside a screen block a thread finds only what it inserted in its
// present visit to that block; calls nested in it keep its block; a point
// without a place on the frame uses the frame's table itself.
TEST_F(SampleCache, AThreadInABlockSeesOnlyThatBlocksEntries) {
  Table<ColourPairCacheEntry> table;
  sample_cache_new_frame();
  sample_cache_enter(3, 5, 1);  // block (0, 0)
  insert_colour(table.t, 7, 1.0, 1.0);
  EXPECT_TRUE(lookup_colour(table.t, 7, 1.0, 0.0, nullptr));
  sample_cache_enter(40, 40, 1);  // nested: still block (0, 0)
  EXPECT_TRUE(lookup_colour(table.t, 7, 1.0, 0.0, nullptr));
  sample_cache_leave();
  sample_cache_leave();
  EXPECT_EQ(table.t->count, 0) << "the frame's own ring stays empty";

  sample_cache_enter(3, 5, 0);  // no place on the frame
  EXPECT_FALSE(lookup_colour(table.t, 7, 1.0, 0.0, nullptr));
  insert_colour(table.t, 7, 2.0, 2.0);
  sample_cache_leave();
  EXPECT_EQ(table.t->count, 1);

  struct Visit {
    int sx, sy;
    bool finds_first;
  } visits[] = {
      {15, 15, true},   // the same block, the same visit
      {16, 5, false},   // the next block starts empty
      {0, 0, false},    // and so does the first block again, once left
  };
  for (const Visit &v : visits) {
    sample_cache_enter(v.sx, v.sy, 1);
    EXPECT_EQ(lookup_colour(table.t, 7, 1.0, 0.0, nullptr), v.finds_first) << v.sx << "," << v.sy;
    EXPECT_FALSE(lookup_colour(table.t, 7, 2.0, 0.0, nullptr)) << v.sx << "," << v.sy;
    sample_cache_leave();
  }
}

// Eight threads shade blocks of their own against the same frame tables:
// each finds exactly what it inserted itself, as it would alone.
TEST_F(SampleCache, ThreadsInTheirOwnBlocksShareNoEntries) {
  Table<RadiosityCacheEntry> a, b;
  RadiosityCacheTable *tables[2] = {a.t, b.t};
  sample_cache_new_frame();
  constexpr int kThreads = 8, kRounds = 800;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      sample_cache_enter(t * kSampleCacheBlock, 0, 1);
      for (int r = 0; r < kRounds; ++r) {
        // Every thread inserts at the same positions, with its own value.
        const double p[3] = {static_cast<double>(r % 50), 1.0, 2.0};
        const double d[3] = {static_cast<double>(t), 0.0, 0.0};
        double od[3], os[3];
        const int found = cache_lookup(tables, r & 1, 9, p, kUp, 0.0, kExact, 0, od, os);
        // Alone, a thread finds each position from the 51st round on.
        if (found != (r >= 50 ? 1 : 0) || (found && od[0] != t)) ++wrong;
        if (!found) cache_insert(tables, r & 1, 9, p, kUp, d, d);
      }
      sample_cache_leave();
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(a.t->count + b.t->count, 0);
}

}  // namespace
