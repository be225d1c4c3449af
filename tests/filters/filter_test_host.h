// Test fixture for the pixel filters: the reference host's core and panel
// services in the registry, a fresh render pool and scene information, and
// small in-test render buffers behind an LWPixelAccess.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "host/global_lookup.h"
#include "host/pixel_access.h"
#include "refhost/panel/panel.h"
#include "refhost/panel/xpanel_service.h"
#include "refhost/services/core_services.h"
#include "refhost/services/memory_pool.h"
#include "refhost/services/scene_info_service.h"
#include "refhost/services/service_registry.h"

namespace zeltest {

// W x H pixels, each with the host's buffers by code (0 to 35; RGBA at 32).
struct TestPixels {
  int width = 0, height = 0;
  std::vector<std::array<float, 36>> px;
  TestPixels(int w, int h) : width(w), height(h), px(static_cast<size_t>(w * h)) {
    for (auto &p : px) p.fill(0.0f);
  }
  std::array<float, 36> &at(int x, int y) { return px[static_cast<size_t>(y * width + x)]; }
  void set_rgba(int x, int y, float r, float g, float b, float a) {
    auto &p = at(x, y);
    p[32] = r, p[33] = g, p[34] = b, p[35] = a;
  }
};

// The pixel the access functions work on (the record has no context).
inline TestPixels *test_pixels = nullptr;
inline int test_x = 0, test_y = 0;

inline void test_get(int type, int count, float *values) {
  for (int i = 0; i < count; ++i) values[i] = test_pixels->at(test_x, test_y)[static_cast<size_t>(type + i)];
}
inline void test_set(int type, int count, const float *values) {
  for (int i = 0; i < count; ++i) test_pixels->at(test_x, test_y)[static_cast<size_t>(type + i)] = values[i];
}
inline void test_set_rgba(const float rgba[4]) { test_set(HOST_BUF_RGBA, 4, rgba); }

using FilterProcess = void (*)(void *instance, const LWPixelAccess *pa);

// Runs process on one pixel of `pixels`.
inline void process_pixel(FilterProcess process, void *instance, TestPixels &pixels, int x, int y) {
  test_pixels = &pixels;
  test_x = x;
  test_y = y;
  LWPixelAccess pa{};
  pa.sx = x;
  pa.sy = y;
  pa.getVal = test_get;
  pa.setVal = test_set;
  pa.setRGBA = test_set_rgba;
  process(instance, &pa);
  test_pixels = nullptr;
}

// Runs process on every pixel in raster order, as the host does.
inline void process_all(FilterProcess process, void *instance, TestPixels &pixels) {
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x) process_pixel(process, instance, pixels, x, y);
}

class FilterHost : public ::testing::Test {
 protected:
  void SetUp() override {
    refhost::ServiceRegistry &registry = refhost::ServiceRegistry::instance();
    registry.enable_all();
    refhost::core_services_install();
    refhost::panel_services_install();
    refhost::scene_info_reset();
    refhost::render_memory_reset();
  }
  void TearDown() override {
    for (HostXPanelID panel : refhost::Panel::live()) refhost::Panel::destroy(panel);
    refhost::render_memory_reset();
    refhost::scene_info_reset();
    refhost::ServiceRegistry::instance().enable_all();
  }
  static void set_frame(int width, int height) {
    refhost::scene_info().frameWidth = width;
    refhost::scene_info().frameHeight = height;
  }
  static HostGlobalFunc global() { return refhost::global_lookup; }
};

}  // namespace zeltest
