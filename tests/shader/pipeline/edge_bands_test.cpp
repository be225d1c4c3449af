// The edge effect, the colour bands of reflection and refraction, and the
// answer to a query crossing the surface. The bands trace through the
// test's rayTrace, which records each direction and answers band j with
// the grey (j + 1).
#include "shader/pipeline/edge_bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/item_info.h"
#include "host/shader_access.h"
#include "services/host_services.h"
#include "shader/core/ray_context.h"
#include "shader/core/shade_point.h"
#include "shader/core/shader_instance.h"

namespace {

std::vector<std::vector<double>> g_directions;

double record_trace(const double *, const double *dir, double colour[3]) {
  g_directions.push_back({dir[0], dir[1], dir[2]});
  const double grey = static_cast<double>(g_directions.size());
  colour[0] = colour[1] = colour[2] = grey;
  return 2.0;
}

TEST(EdgeEffect, NoWidthChangesNothingAndGrazingViewMirrorsFully) {
  struct Case {
    const char *name;
    double width, cosNV, er, eo, mirror, transparency;
    double mirror_out, transparency_out;
  } cases[] = {
      {"no width, grazing", 0.0, 0.0, 1.0, 1.0, 0.2, 0.6, 0.2, 0.6},
      {"no width, head on", 0.0, 1.0, 1.0, 0.5, 0.2, 0.6, 0.2, 0.6},
      {"grazing", 0.5, 0.0, 1.0, 0.0, 0.2, 0.6, 1.0, 1.0},
      {"grazing, half opaque edge", 0.5, 0.0, 1.0, 0.5, 0.2, 0.6, 1.0, 0.5},
      {"grazing, half edge reflection", 0.5, 0.0, 0.5, 0.25, 0.2, 0.6, 0.6, 0.55},
      {"half way into the edge", 0.5, 0.25, 1.0, 0.0, 0.2, 0.6, 0.6, 0.8},
      {"outside the edge", 0.5, 0.5, 1.0, 1.0, 0.2, 0.6, 0.2, 0.6},
  };
  for (const Case &c : cases) {
    double ps[kPointSettingCount] = {};
    ps[kPsEdgeWidth] = c.width;
    ps[kPsEdgeReflection] = c.er;
    ps[kPsEdgeOpaque] = c.eo;
    LWShaderAccess sa{};
    sa.mirror = c.mirror;
    sa.transparency = c.transparency;
    edge_effect(&sa, ps, c.cosNV, nullptr, nullptr);
    EXPECT_NEAR(sa.mirror, c.mirror_out, 1e-12) << c.name;
    EXPECT_NEAR(sa.transparency, c.transparency_out, 1e-12) << c.name;
  }
}

// A point with the normal (0, 0, 1) seen sinNV off the normal.
class Bands : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = shader_handler_services;
    std::memset(&shader_handler_services, 0, sizeof shader_handler_services);
    shader_handler_services.item_info = &items_;  // trace rather than the preview backdrop
    inst_ = static_cast<ShaderInstance *>(std::calloc(1, sizeof(ShaderInstance)));
    ASSERT_NE(inst_, nullptr);
    inst_->reflection_options = inst_->refraction_options = 1;
    inst_->surface_side = 3;
    inst_->standard_distance.value[0] = 1.0;
    inst_->maximum_distance.value[0] = 100.0;
    parent_.spread = 1;
    parent_.weight = 1.0;
    pt_.own = &own_;
    pt_.parent = pt_.default_parent = &parent_;
    pt_.host_major = 11;
    pt_.recursion_depth = 16;
    pt_.render_options = 6;
    for (double &c : pt_.base_colour) c = 1.0;
    sa_.wNorm[2] = sa_.wNorm0[2] = sa_.gNorm[2] = 1.0;
    sa_.rayTrace = record_trace;
    g_directions.clear();
  }
  void TearDown() override {
    std::free(inst_);
    shader_handler_services = saved_;
  }
  void view_at(double sinNV) {
    pt_.sinNV = sinNV;
    pt_.cosNV = std::sqrt(1.0 - sinNV * sinNV);
    vec3(pt_.view, sinNV, 0.0, -pt_.cosNV);
    vec3(pt_.in_plane, sinNV, 0.0, 0.0);
  }
  static void vec3(double v[3], double x, double y, double z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
  }

  ShaderHandlerServices saved_{};
  HostItemInfo items_{};
  ShaderInstance *inst_ = nullptr;
  RayContext own_{}, parent_{};
  ShadePoint pt_{};
  LWShaderAccess sa_{};
};

TEST_F(Bands, ThreeBandsSpreadTheIndexRatioAndWeighTheirColours) {
  struct Case {
    double incident, transmitted;
    double ratios[3];
  } cases[] = {
      // ratio0 1.5: 1.5, 1.5 + 0.5 / 3, 1.5 + 2 x 0.5 / 3.
      {1.5, 1.0, {1.5, 1.5 + 0.5 / 3, 1.5 + 1.0 / 3}},
      // ratio0 2/3: 1 / (1.5 + 0.5 k) for k = 0, 1/3, 2/3.
      {1.0, 1.5, {1.0 / 1.5, 1.0 / (1.5 + 0.5 / 3), 1.0 / (1.5 + 1.0 / 3)}},
  };
  inst_->color_bands = 3;
  own_.point_settings[kPsChromaticAberration] = 1.0;
  sa_.transparency = 0.5;
  view_at(0.3);
  for (const Case &c : cases) {
    own_.incidentIndex = c.incident;
    own_.transmittedIndex = c.transmitted;
    g_directions.clear();
    std::memset(pt_.acc, 0, sizeof pt_.acc);
    reflect_refract_bands({inst_, &pt_, &sa_});
    ASSERT_EQ(g_directions.size(), 3u);  // mirror 0: refraction rays only
    for (int j = 0; j < 3; ++j) {
      // The refracted ray keeps r x the in-plane view component.
      EXPECT_NEAR(g_directions[j][0] / 0.3, c.ratios[j], 1e-9) << c.incident << " band " << j;
      EXPECT_LT(g_directions[j][2], 0.0);
    }
    // Band j traced the grey j + 1, weighted red, green and blue.
    const double *r = pt_.acc[kAccRefraction];
    EXPECT_NEAR(r[0], 0.8 * 1 + 0.1 * 2 + 0.1 * 3, 1e-12);
    EXPECT_NEAR(r[1], 0.1 * 1 + 0.8 * 2 + 0.1 * 3, 1e-12);
    EXPECT_NEAR(r[2], 0.1 * 1 + 0.1 * 2 + 0.8 * 3, 1e-12);
    EXPECT_NEAR(pt_.band_refract_weight, 0.5, 1e-12);  // RT x transparency, last band
  }
}

TEST_F(Bands, TotalInternalReflectionAtTheRecursionLimitGivesTheTraceLimitColour) {
  const double limit[3] = {0.1, 0.2, 0.3};
  for (int i = 0; i < 3; ++i) inst_->trace_limit_color.value[i] = limit[i];
  own_.point_settings[kPsEdgeReflection] = 1.0;
  own_.incidentIndex = 1.5;
  own_.transmittedIndex = 1.0;
  view_at(0.9);  // 1.5 x 0.9 > 1
  struct Case {
    int bounces;
    double transparency;
    size_t traces;
    double reflection[3];
    double refraction, refract_weight;
  } cases[] = {
      // Below the limit: the light is turned back by one refraction ray.
      {13, 0.5, 1, {0, 0, 0}, 1.0, 0.5},
      {14, 0.5, 0, {0.1, 0.2, 0.3}, 0.0, 0.0},  // recursion depth - 2: the limit colour
      {15, 0.5, 0, {0.1, 0.2, 0.3}, 0.0, 0.0},
      {14, 0.0, 0, {0, 0, 0}, 0.0, 0.0},  // opaque: nothing is refracted, no reflection
  };
  for (const Case &c : cases) {
    sa_.bounces = c.bounces;
    sa_.transparency = c.transparency;
    g_directions.clear();
    std::memset(pt_.acc, 0, sizeof pt_.acc);
    reflect_refract_bands({inst_, &pt_, &sa_});
    EXPECT_EQ(g_directions.size(), c.traces) << c.bounces;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(pt_.acc[kAccReflection][i], c.reflection[i], 1e-12) << c.bounces;
      EXPECT_NEAR(pt_.acc[kAccRefraction][i], c.refraction, 1e-12) << c.bounces;
    }
    EXPECT_NEAR(pt_.band_refract_weight, c.refract_weight, 1e-12) << c.bounces;
  }
}

// Inside glass, past the critical angle, nothing leaves: all the light the
// surface lets through goes on along the mirror direction, inside, whatever
// the edge and the reflection settings say. It is light of the refraction:
// the refraction options and the host's refraction tracing decide how it
// is traced, never the reflection ones.
TEST_F(Bands, TotalInternalReflectionKeepsTheTransmittedLightUnderTheRefractionOptions) {
  own_.incidentIndex = 1.5;
  own_.transmittedIndex = 1.0;
  own_.point_side = own_.side = 0;
  view_at(0.9);  // 1.5 x 0.9 > 1
  inst_->reflection_options = 0;  // backdrop only for reflections
  pt_.render_options = 4;         // the host traces refraction, not reflection
  sa_.transparency = 0.9;
  for (double edge_reflection : {0.0, 1.0}) {
    own_.point_settings[kPsEdgeReflection] = edge_reflection;
    g_directions.clear();
    std::memset(pt_.acc, 0, sizeof pt_.acc);
    reflect_refract_bands({inst_, &pt_, &sa_});
    ASSERT_EQ(g_directions.size(), 1u) << edge_reflection;
    // The mirror direction of the view (0.9, 0, -cos) about (0, 0, 1).
    EXPECT_NEAR(g_directions[0][0], 0.9, 1e-12);
    EXPECT_NEAR(g_directions[0][1], 0.0, 1e-12);
    EXPECT_NEAR(g_directions[0][2], pt_.cosNV, 1e-12);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(pt_.acc[kAccRefraction][i], 1.0, 1e-12) << edge_reflection;
      EXPECT_EQ(pt_.acc[kAccReflection][i], 0.0) << edge_reflection;
    }
    EXPECT_NEAR(pt_.band_refract_weight, 0.9, 1e-12);
  }
}

TEST_F(Bands, AQueryCrossingTheSurfaceIsDimmedByItsTransparency) {
  struct Case {
    const char *name;
    int solid, parent_kind;
    double transparency;
  } cases[] = {
      {"surface", 0, kRayLight, 0.36},
      {"solid, first crossing", -1, kRayLight, 0.6},
      {"solid, later crossing", -1, kRayTransmitted, 0.36},
  };
  for (const Case &c : cases) {
    own_.solidCode = c.solid;
    RayContext parent{};
    parent.kind = c.parent_kind;
    sa_.transparency = 0.36;
    sa_.colorFL = 0.25;
    transmission_answer(inst_, &pt_, &sa_, &parent);
    EXPECT_NEAR(sa_.transparency, c.transparency, 1e-12) << c.name;
    EXPECT_EQ(parent.kind, kRayTransmitted) << c.name;
    EXPECT_EQ(parent.answered_colour_filter, 0.25) << c.name;
  }
}

TEST_F(Bands, AQueryLeavingASolidIsColouredByBothMediaItCrossed) {
  // The query left another solid (parent solid code -1) and now leaves
  // this one: the colour is the geometric mean of the two base colours,
  // raised to the distance over the unit length.
  own_.solidCode = 2;
  for (int c = 0; c < 3; ++c) own_.point_settings[kPsTranslucencyFilter + c] = 1.0;
  RayContext parent{};
  parent.kind = kRayLight;
  parent.solidCode = -1;
  parent.surface_values[kSvTransparency] = 1.0;
  parent.surface_values[kSvColorFL] = 1.0;  // the media filter fully
  for (int c = 0; c < 3; ++c) parent.point_settings[kPsTranslucencyFilter + c] = 1.0;
  parent.baseColour[0] = 0.25;
  parent.baseColour[1] = 1.0;
  parent.baseColour[2] = 1.0;
  sa_.color[0] = 1.0;
  sa_.color[1] = 0.25;
  sa_.color[2] = 1.0;
  sa_.transparency = 1.0;
  sa_.colorFL = 1.0;
  pt_.view_distance = 2.0;
  transmission_answer(inst_, &pt_, &sa_, &parent);
  EXPECT_NEAR(sa_.color[0], 0.25, 1e-12);  // (sqrt(0.25 x 1))^2
  EXPECT_NEAR(sa_.color[1], 0.25, 1e-12);
  EXPECT_NEAR(sa_.color[2], 1.0, 1e-12);
  EXPECT_EQ(sa_.colorFL, 1.0);
  EXPECT_EQ(parent.kind, kRayTransmitted);
  EXPECT_EQ(parent.solidCode, 0);
  EXPECT_EQ(parent.answered_colour_filter, 1.0);
}

// "Standard distance" 0 is the limit of an ever shorter one: the camera's
// view through a "Solid" and a query leaving it are absorbed alike, fully
// unless the medium lets everything through. The solid glows as much as one
// unit of it does, not without bound.
TEST_F(Bands, AZeroStandardDistanceAbsorbsLikeTheLimitForTheCameraAndForQueries) {
  struct Case {
    double transparency, luminous;
    double passes, glow;  // through 2 m; the luminosity with a zero unit
  } cases[] = {
      {0.5, 0.4, 0.0, 0.5 * 0.4},
      {1.0, 0.4, 1.0, 0.0},  // a clear medium absorbs nothing over any length
      {0.0, 0.0, 0.0, 0.0},
  };
  for (int c = 0; c < 3; ++c) own_.point_settings[kPsTranslucencyFilter + c] = 1.0;
  pt_.view_distance = 2.0;
  pt_.luminosity_factor = 1.0;
  for (const Case &k : cases) {
    for (double unit : {1e-7, 0.0}) {
      inst_->standard_distance.value[0] = unit;
      // The camera looks at the far side of the solid from inside it.
      own_.solidCode = 1;
      sa_.transparency = k.transparency;
      sa_.luminous = k.luminous;
      sa_.colorFL = sa_.addTransparency = 0.0;
      std::memset(pt_.acc, 0, sizeof pt_.acc);
      for (double &v : pt_.acc[kAccRefraction]) v = 1.0;
      transmission_terms({inst_, &pt_, &sa_});
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pt_.acc[kAccRefraction][c], k.passes, 1e-12) << k.transparency << " " << unit;
        if (unit == 0.0) {
          EXPECT_NEAR(pt_.acc[kAccLuminosity][c], k.glow, 1e-12) << k.transparency;
        }
      }
      // A query leaves the solid through this surface after the same 2 m.
      own_.solidCode = 2;
      RayContext parent{};
      parent.kind = kRayLight;
      sa_.color[0] = sa_.color[1] = sa_.color[2] = 1.0;
      sa_.transparency = k.transparency;
      sa_.colorFL = sa_.addTransparency = 0.0;
      transmission_answer(inst_, &pt_, &sa_, &parent);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(sa_.color[c], k.passes, 1e-12) << k.transparency << " " << unit;
    }
  }
}

}  // namespace
