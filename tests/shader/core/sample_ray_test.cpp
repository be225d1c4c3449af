#include "shader/core/sample_ray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A ray keeps being cast again, 1e-6 further along the step each time, only
// while it hits within 1e-6 and the nested evaluate asked for a retry; the
// bound holds however often the retry is asked for.
TEST(SampleRayRetry, StepsAlongTheStepWhileARetryIsAskedAndStopsAtTheBound) {
  struct Case {
    const char *what;
    double distance;   // what every cast answers
    bool asks_retry;   // whether the nested evaluate sets retry
    int casts;         // how many casts the loop makes
  } cases[] = {
      {"short hit asking for a retry", 0.5e-6, true, kMaxRetries + 1},
      {"short hit without a retry", 0.5e-6, false, 1},
      {"far hit asking for a retry", 1e-6, true, 1},
      {"miss asking for a retry", -1.0, true, 1},
  };
  for (const Case &c : cases) {
    RayContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.retry = 7;  // stale: the loop clears it before each cast
    double origin[3] = {1.0, 2.0, 3.0};
    const double step[3] = {0.0, 2.0, -1.0};
    std::vector<double> ys;
    bool cleared = true;
    const double d = sample_ray_retry(&ctx, origin, step, [&](const double *from) {
      cleared = cleared && ctx.retry == 0;
      ys.push_back(from[1]);
      ctx.retry = c.asks_retry ? 1 : 0;
      return c.distance;
    });
    EXPECT_EQ(d, c.distance) << c.what;
    EXPECT_TRUE(cleared) << c.what;
    ASSERT_EQ(static_cast<int>(ys.size()), c.casts) << c.what;
    double y = 2.0;
    for (int i = 0; i < c.casts; ++i) {
      EXPECT_EQ(ys[i], y) << c.what << " cast " << i;
      y += 1e-6 * step[1];
    }
    EXPECT_EQ(origin[0], 1.0) << c.what;  // no step along x
  }
}

// The fields a sample ray overwrites come back as they were, every one.
TEST(SampleRayFields, RestorePutsBackEveryOverwrittenField) {
  RayContext point;
  std::memset(&point, 0, sizeof point);
  point.kind = kRayLight;
  point.depth = 2;
  point.spread = 3;
  point.side = 1;
  point.volumeFlag = 1;
  point.weight = 0.25;
  point.incidentIndex = 1.0;
  point.transmittedIndex = 1.5;
  point.lightIndex = 4;
  point.lightGroup = 1;
  point.pathSharpness = 0.3;
  point.pathCone = 0.2;
  point.pathLength = 7.0;
  point.retry = 0;
  point.solidCode = -1;
  point.hitCode = 9;  // an answer field: not the caster's to restore

  RayContext ctx = point;
  const SampleRayFields saved = sample_ray_save(&ctx);
  const RayContext parent = point;
  sample_ray_child(&ctx, &parent, kRayRadiosity, 4, 0.125, 6);
  EXPECT_EQ(ctx.kind, kRayRadiosity);
  EXPECT_EQ(ctx.depth, 4);
  EXPECT_EQ(ctx.weight, 0.125);
  EXPECT_EQ(ctx.spread, 18);  // the parent's spread times the pattern's total
  ctx.side = 0;
  ctx.volumeFlag = 0;
  ctx.incidentIndex = ctx.transmittedIndex = 2.0;
  ctx.lightIndex = ctx.lightGroup = -1;
  ctx.pathSharpness = ctx.pathCone = ctx.pathLength = 0.0;
  ctx.retry = 1;
  ctx.solidCode = 0;
  ctx.hitCode = 3;
  sample_ray_restore(&ctx, saved);

  EXPECT_EQ(ctx.kind, point.kind);
  EXPECT_EQ(ctx.depth, point.depth);
  EXPECT_EQ(ctx.spread, point.spread);
  EXPECT_EQ(ctx.side, point.side);
  EXPECT_EQ(ctx.volumeFlag, point.volumeFlag);
  EXPECT_EQ(ctx.weight, point.weight);
  EXPECT_EQ(ctx.incidentIndex, point.incidentIndex);
  EXPECT_EQ(ctx.transmittedIndex, point.transmittedIndex);
  EXPECT_EQ(ctx.lightIndex, point.lightIndex);
  EXPECT_EQ(ctx.lightGroup, point.lightGroup);
  EXPECT_EQ(ctx.pathSharpness, point.pathSharpness);
  EXPECT_EQ(ctx.pathCone, point.pathCone);
  EXPECT_EQ(ctx.pathLength, point.pathLength);
  EXPECT_EQ(ctx.retry, point.retry);
  EXPECT_EQ(ctx.solidCode, point.solidCode);
  EXPECT_EQ(ctx.hitCode, 3);
}

}  // namespace
