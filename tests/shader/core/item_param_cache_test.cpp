// The thread's kept answers to item parameter questions: asked once per
// frame, asked again in the next frame (an item moved between two renders
// of the same time), and never mixed up between items, codes, times or
// parameter functions.
#include "shader/core/item_param_cache.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "host/item_info.h"

namespace {

HostItemID item(uintptr_t n) { return reinterpret_cast<HostItemID>(n); }

int g_asked = 0;
double g_offset = 0.0;  // where the host says the items are now

void position(HostItemID id, int code, HostTime time, double v[3]) {
  ++g_asked;
  v[0] = static_cast<double>(reinterpret_cast<uintptr_t>(id)) + g_offset;
  v[1] = code;
  v[2] = time;
}
void other_position(HostItemID, int, HostTime, double v[3]) {
  ++g_asked;
  v[0] = v[1] = v[2] = -1.0;
}

class ItemParamCache : public ::testing::Test {
 protected:
  void SetUp() override {
    item_param_new_frame();
    g_asked = 0;
    g_offset = 0.0;
    items_.param = position;
  }
  HostItemInfo items_{};
};

TEST_F(ItemParamCache, TheSameQuestionInAFrameReachesTheHostOnce) {
  double a[3], b[3];
  item_param_at(&items_, item(7), HOST_IP_W_POSITION, 0.5, a);
  item_param_at(&items_, item(7), HOST_IP_W_POSITION, 0.5, b);
  EXPECT_EQ(g_asked, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], b[i]);
  EXPECT_EQ(a[0], 7.0);
}

TEST_F(ItemParamCache, ANewFrameAsksAgainAndSeesAMovedItem) {
  double v[3];
  item_param_at(&items_, item(7), HOST_IP_W_POSITION, 0.5, v);
  g_offset = 10.0;  // moved between two renders of the same time
  item_param_at(&items_, item(7), HOST_IP_W_POSITION, 0.5, v);
  EXPECT_EQ(v[0], 7.0);  // same frame: the kept answer
  item_param_new_frame();
  item_param_at(&items_, item(7), HOST_IP_W_POSITION, 0.5, v);
  EXPECT_EQ(v[0], 17.0);
  EXPECT_EQ(g_asked, 2);
}

TEST_F(ItemParamCache, EveryPartOfTheQuestionTellsAnswersApart) {
  double v[3];
  item_param_at(&items_, item(7), HOST_IP_W_POSITION, 0.5, v);
  struct Case {
    uintptr_t item;
    int code;
    HostTime time;
    bool other_function;
    double x, y, z;
  } cases[] = {
      {8, HOST_IP_W_POSITION, 0.5, false, 8.0, HOST_IP_W_POSITION, 0.5},
      {7, HOST_IP_FORWARD, 0.5, false, 7.0, HOST_IP_FORWARD, 0.5},
      {7, HOST_IP_W_POSITION, 0.25, false, 7.0, HOST_IP_W_POSITION, 0.25},
      {7, HOST_IP_W_POSITION, 0.5, true, -1.0, -1.0, -1.0},
  };
  for (const Case &c : cases) {
    HostItemInfo items = items_;
    if (c.other_function) items.param = other_position;
    const int before = g_asked;
    item_param_at(&items, item(c.item), c.code, c.time, v);
    EXPECT_EQ(g_asked, before + 1) << c.item << " " << c.code << " " << c.time;
    EXPECT_EQ(v[0], c.x);
    EXPECT_EQ(v[1], c.y);
    EXPECT_EQ(v[2], c.z);
  }
}

TEST_F(ItemParamCache, MoreItemsThanKeptAnswersStillGetTheirOwn) {
  double v[3];
  for (int round = 0; round < 2; ++round)
    for (uintptr_t n = 1; n <= 9; ++n) {
      item_param_at(&items_, item(n), HOST_IP_W_POSITION, 0.0, v);
      EXPECT_EQ(v[0], static_cast<double>(n));
    }
}

}  // namespace
