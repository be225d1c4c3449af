// Once a frame has started, evaluate calls take their contexts and scratch
// records from the thread's shading arena: no call reaches the heap. The
// sanitizers' allocator hooks count every allocation of the process while
// the calls run (the test needs a sanitizer build to see them).
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "host/shader_access.h"
#include "shader/pipeline/shader_evaluate.h"
#include "tests/support/shader_test_host.h"

extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void *, size_t),
    void (*free_hook)(const volatile void *)) __attribute__((weak));

namespace {

std::atomic<int> g_allocations{0};
std::atomic<bool> g_counting{false};

void count_malloc(const volatile void *, size_t) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
}
void ignore_free(const volatile void *) {}

double trace(const double *, const double *, double c[3]) {
  c[0] = c[1] = c[2] = 0.5;
  return 2.0;
}
double cast(const double *, const double *) { return 2.0; }
double shade(const double *, const double *, LWShaderAccess *hit) {
  hit->transparency = 0.0;
  return 2.0;
}

LWShaderAccess camera_record(int i) {
  LWShaderAccess sa{};
  sa.oPos[0] = 0.01 * i;
  sa.wPos[0] = 0.01 * i;
  sa.raySource[2] = -5.0;
  sa.wNorm[2] = sa.gNorm[2] = sa.wNorm0[2] = -1.0;
  sa.color[0] = sa.color[1] = sa.color[2] = 0.7;
  sa.diffuse = 1.0;
  sa.specular = 0.5;
  sa.eta = 1.0;
  sa.verts[0] = reinterpret_cast<HostPointID>(1);
  sa.weights[0] = 1.0f;
  sa.rayTrace = trace;
  sa.rayCast = cast;
  sa.rayShade = shade;
  return sa;
}

TEST(EvaluateAllocation, NoCallReachesTheHeapOnceTheFrameHasStarted) {
  if (!__sanitizer_install_malloc_and_free_hooks)
    GTEST_SKIP() << "needs a sanitizer build's allocator hooks";
  zeltest::ShaderTestHost host;
  ShaderInstance *inst = host.start();
  ASSERT_NE(inst, nullptr);
  // Radiosity on, so that the call gathers samples and fills the cache.
  inst->radiosity_addition.value[0] = 1.0;
  inst->radiosity_quality = 2;
  LWShaderAccess first = camera_record(0);
  shader_evaluate(inst, &first);  // the frame starts: light lists gathered

  __sanitizer_install_malloc_and_free_hooks(count_malloc, ignore_free);
  g_counting = true;
  void *volatile probe = std::malloc(16);  // the hook sees allocations
  std::free(probe);
  ASSERT_EQ(g_allocations.load(), 1);
  g_allocations = 0;
  for (int i = 1; i <= 50; ++i) {
    LWShaderAccess sa = camera_record(i);
    shader_evaluate(inst, &sa);
  }
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  host.stop();
}

}  // namespace
