// The pixel-filter pass and the render buffers it works on: buffer codes,
// raster order, filter order, writes of the output colour; also the frame
// numbering of output names and the fixed sample pattern.
#include "refhost/render/pixel_filter_pass.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "refhost/render/render_output.h"
#include "refhost/render/sample_pattern.h"

namespace refhost {
namespace {

TEST(RenderBuffers, CodesAddressConsecutiveValues) {
  RenderBuffers b;
  b.resize(3, 2);
  const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  b.set(2, 1, HOST_BUF_RGBA, 4, rgba);
  const float raw[3] = {0.5f, 0.6f, 0.7f};
  b.set(2, 1, HOST_BUF_RAW_RED, 3, raw);
  const float shading[2] = {0.8f, 0.9f};  // shading (9) and shadow (10)
  b.set(2, 1, HOST_BUF_SHADING, 2, shading);
  float out[5];
  b.get(2, 1, HOST_BUF_RGBA + 1, 3, out);  // G, B, A
  EXPECT_EQ(out[0], 0.2f);
  EXPECT_EQ(out[2], 0.4f);
  b.get(2, 1, HOST_BUF_TRANS, 5, out);  // transparency, raw R, G, B, shading
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.5f);
  EXPECT_EQ(out[3], 0.7f);
  EXPECT_EQ(out[4], 0.8f);
  // Codes 11 and 12 are not kept: they read 0 and ignore writes.
  const float junk[2] = {7.0f, 7.0f};
  b.set(2, 1, 11, 2, junk);
  b.get(2, 1, HOST_BUF_SHADOW, 4, out);  // shadow, 11, 12, diffuse shading
  EXPECT_EQ(out[0], 0.9f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
  // Outside the image: zeros, no writes, no crash.
  b.set(-1, 0, HOST_BUF_RGBA, 4, rgba);
  b.get(3, 0, HOST_BUF_RGBA, 4, out);
  EXPECT_EQ(out[0], 0.0f);
}

// Two filters: the first records the order it sees pixels in and turns
// every pixel's red into its raw green; the second reads what the first
// wrote and doubles it.
std::vector<std::pair<int, int>> g_order;
std::vector<float> g_seen_red;

void first_filter(void *, const LWPixelAccess *pa) {
  g_order.push_back({static_cast<int>(pa->sx), static_cast<int>(pa->sy)});
  float rgba[4], raw[3];
  pa->getVal(HOST_BUF_RGBA, 4, rgba);
  pa->getVal(HOST_BUF_RAW_RED, 3, raw);
  rgba[0] = raw[1];
  pa->setRGBA(rgba);
  const float mark = 1.0f;
  pa->setVal(HOST_BUF_SPECSHADE, 1, &mark);
}

void second_filter(void *instance, const LWPixelAccess *pa) {
  float rgba[4], mark;
  pa->getVal(HOST_BUF_RGBA, 4, rgba);
  pa->getVal(HOST_BUF_SPECSHADE, 1, &mark);
  g_seen_red.push_back(rgba[0] * mark);
  rgba[0] *= *static_cast<float *>(instance);
  pa->setRGBA(rgba);
}

TEST(PixelFilterPass, FiltersRunInOrderOverPixelsInRasterOrder) {
  RenderBuffers b;
  b.resize(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const float raw[3] = {0.0f, 0.1f * (x + 3 * y), 0.0f};
      b.set(x, y, HOST_BUF_RAW_RED, 3, raw);
    }
  float factor = 2.0f;
  g_order.clear();
  g_seen_red.clear();
  pixel_filter_pass(b, {{first_filter, nullptr}, {second_filter, &factor}});
  std::vector<std::pair<int, int>> raster = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
  EXPECT_EQ(g_order, raster);
  ASSERT_EQ(g_seen_red.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(g_seen_red[i], 0.1f * i);
    float px[4];
    b.get(i % 3, i / 3, HOST_BUF_RGBA, 4, px);
    EXPECT_FLOAT_EQ(px[0], 0.2f * i);
  }
}

TEST(RenderOutput, FrameNumbersGoBeforeTheExtension) {
  struct Case {
    std::string path;
    int frame;
    bool numbered;
    std::string expect;
  };
  const Case cases[] = {
      {"out.png", 7, false, "out.png"},
      {"out.png", 7, true, "out_0007.png"},
      {"renders/shot.v2.exr", 123, true, "renders/shot.v2_0123.exr"},
      {"dir.d/out", 1, true, "dir.d/out_0001"},
      {".hidden", 2, true, ".hidden_0002"},
      {"out.png", 12345, true, "out_12345.png"},
      {"out.png", -3, true, "out_-003.png"},
  };
  for (const Case &c : cases) EXPECT_EQ(render_output_path(c.path, c.frame, c.numbered), c.expect) << c.path;
}

TEST(SamplePattern, CoversThePixelWithDistinctPoints) {
  EXPECT_EQ(sample_pattern(1), (std::vector<std::array<double, 2>>{{0.5, 0.5}}));
  for (int n : {2, 4, 5, 16, 64}) {
    auto p = sample_pattern(n);
    ASSERT_EQ(p.size(), static_cast<size_t>(n));
    std::set<std::pair<double, double>> distinct;
    double mx = 0, my = 0;
    for (const auto &s : p) {
      EXPECT_GT(s[0], 0.0);
      EXPECT_LT(s[0], 1.0);
      EXPECT_GE(s[1], 0.0);
      EXPECT_LT(s[1], 1.0);
      distinct.insert({s[0], s[1]});
      mx += s[0] / n;
      my += s[1] / n;
    }
    EXPECT_EQ(distinct.size(), p.size());
    // An even cover is centred on the pixel.
    EXPECT_NEAR(mx, 0.5, 0.5 / n + 1e-12);
    EXPECT_NEAR(my, 0.5, 1.0 / n + 1e-12);
    EXPECT_EQ(sample_pattern(n), p);  // fixed
  }
}

}  // namespace
}  // namespace refhost
