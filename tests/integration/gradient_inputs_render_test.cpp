// The gradient inputs of the shader's textures through a whole render: a
// scene puts a gradient on "Ambient light gain" of a "ZEL_Vireon" wall lit
// by ambient light alone, so every pixel shows the input's value at the
// point it sees (gain = input value, colour = ambient x gain). Each input
// that measures from an item measures from the one the user picked, which
// is not the scene's first of its kind, and "Weight Map" reads the map
// picked for it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "refhost/render/render_buffers.h"
#include "tests/support/scene_render.h"

namespace {

using refhost::RenderBuffers;

constexpr double kAmbient = 0.01;

struct V3 {
  double x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(V3 a) { return std::sqrt(dot(a, a)); }
V3 unit(V3 a) {
  const double l = len(a);
  return l > 0 ? V3{a.x / l, a.y / l, a.z / l} : V3{0, 0, 1};
}
double angle(double c) { return std::acos(c < -1 ? -1 : c > 1 ? 1 : c); }

// Where the scene's items stand. The first camera, light and object are
// decoys: the inputs must measure from the picked ones.
const V3 kCamera{0, 0, -4};
const V3 kProbeCamera{3, 1, -2};
const V3 kProbeLight{-2, 1, -3};
const V3 kWall{0.5, 0.25, 1};
const V3 kMarker{1, -2, 3};

constexpr const char *kQuad = "[[0, 3, 2, 1]]";

std::string scene(const std::string &gradient, const std::string &polygons) {
  return R"({
  "render": {"width": 24, "height": 18, "samples": 1},
  "cameras": [{"name": "Camera", "position": [0, 0, -4], "target": [0.5, 0.25, 1]},
              {"name": "Probe camera", "position": [3, 1, -2]}],
  "render_camera": "Camera",
  "ambient": {"intensity": 0.01, "color": [1, 1, 1]},
  "backdrop": {"color": [0, 0, 0]},
  "lights": [{"name": "First light", "type": "point", "position": [0, 5, 0], "intensity": 0},
             {"name": "Probe light", "type": "point", "position": [-2, 1, -3], "intensity": 0}],
  "surfaces": [{"name": "Wall", "color": [1, 1, 1], "diffuse": 1, "specular": 0,
     "shader": {"server": "ZEL_Vireon",
                "textures": [{"control": "Ambient light gain", "gradients": [)" +
         gradient + R"(]}]}},
     {"name": "Grey", "color": [1, 1, 1]}],
  "objects": [
    {"name": "First object", "position": [0, -9, 9], "surface": "Grey",
     "mesh": {"primitive": "box", "size": [0.1, 0.1, 0.1]}},
    {"name": "Wall", "position": [0.5, 0.25, 1], "surface": "Wall",
     "mesh": {"points": [[-2, -1.5, 0], [2, -1.5, 0], [2, 1.5, 0], [-2, 1.5, 0]],
              "polygons": )" + polygons + R"(,
              "vmaps": [{"type": "WGHT", "name": "other", "values": [1, 1, 1, 1]},
                        {"type": "WGHT", "name": "across", "values": [0, 1, 1, 0]},
                        {"type": "WGHT", "name": "partial", "values": [0, 1, 1, null]}]}},
    {"name": "Marker", "position": [1, -2, 3], "surface": "Grey",
     "mesh": {"primitive": "box", "size": [0.1, 0.1, 0.1]}}
  ]
})";
}

struct InputCase {
  const char *input;
  const char *pick;  // item, or weight map for "Weight Map"; "" for none
  std::function<double(V3 P, V3 R)> value;
  const char *polygons = kQuad;
};

TEST(GradientInputsRender, EveryInputMeasuresFromWhatTheUserPicked) {
  const V3 L0 = kProbeLight;
  const auto light_dir = [L0](V3 P) { return unit(sub(P, L0)); };
  const InputCase cases[] = {
      // Inputs of the point and its ray alone (the wall faces -Z, unturned).
      {"Bump", "", [](V3, V3) { return 0.0; }},
      {"Slope", "", [](V3, V3) { return 1.0; }},
      {"Ray - X_Axis Angle", "", [](V3, V3 R) { return angle(R.x); }},
      {"Ray - Y_Axis Angle", "", [](V3, V3 R) { return angle(R.y); }},
      {"Ray - Z_Axis Angle", "", [](V3, V3 R) { return angle(R.z); }},
      {"Ray Indicate Angle", "", [](V3, V3 R) { return angle(R.z); }},
      {"Distance to Camera", "Probe camera", [](V3 P, V3) { return len(sub(P, kProbeCamera)); }},
      {"Distance to Light", "Probe light", [](V3 P, V3) { return len(sub(P, kProbeLight)); }},
      {"Distance to Object", "Marker", [](V3 P, V3) { return len(sub(P, kMarker)); }},
      {"X Distance to Object", "Marker", [](V3 P, V3) { return std::fabs(P.x - kMarker.x); }},
      {"Y Distance to Object", "Marker", [](V3 P, V3) { return std::fabs(P.y - kMarker.y); }},
      {"Z Distance to Object", "Marker", [](V3 P, V3) { return std::fabs(P.z - kMarker.z); }},
      {"Ray - Object Angle", "Marker",
       [](V3, V3 R) { return angle(dot(R, unit(sub(kMarker, kWall)))); }},
      {"Ray - Light Angle", "Probe light",
       [light_dir](V3 P, V3 R) { return angle(dot(R, light_dir(P))); }},
      {"Light - X_Axis Angle", "Probe light",
       [light_dir](V3 P, V3) { return angle(light_dir(P).x); }},
      {"Light - Y_Axis Angle", "Probe light",
       [light_dir](V3 P, V3) { return angle(light_dir(P).y); }},
      {"Light - Z_Axis Angle", "Probe light",
       [light_dir](V3 P, V3) { return angle(light_dir(P).z); }},
      // The map runs from 0 at the wall's left edge to 1 at its right.
      {"Weight Map", "across", [](V3 P, V3) { return (P.x - kWall.x + 2.0) / 4.0; }},
      // A polygon with a point outside the map, a triangle (its fourth
      // vertex slot empty) and no map picked all read 0.
      {"Weight Map", "partial", [](V3, V3) { return 0.0; }},
      {"Weight Map", "across", [](V3, V3) { return 0.0; }, "[[0, 3, 2], [0, 2, 1]]"},
      {"Weight Map", "", [](V3, V3) { return 0.0; }},
  };
  zeltest::SceneRender render("gradient_inputs_render");
  for (const InputCase &c : cases) {
    SCOPED_TRACE(c.input);
    const bool map = std::string(c.input) == "Weight Map";
    SCOPED_TRACE(c.pick);
    std::string gradient = std::string(R"({"input": ")") + c.input + R"(", )";
    if (*c.pick)
      gradient += std::string(map ? R"("weight_map": ")" : R"("item": ")") + c.pick + R"(", )";
    gradient += R"("keys": [[-100, -100], [100, 100]]})";
    const RenderBuffers b = render.render(scene(gradient, c.polygons), 4, true);
    const int n = b.width() * b.height();
    int seen = 0, wrong = 0;
    std::string first;
    for (int i = 0; i < n; ++i) {
      if (b.plane(refhost::kPlaneObjectId)[i] == 0.0f) continue;
      const V3 P{b.plane(refhost::kPlanePositionX)[i], b.plane(refhost::kPlanePositionY)[i],
                 b.plane(refhost::kPlanePositionZ)[i]};
      const double expected = c.value(P, unit(sub(P, kCamera)));
      const double got = b.plane(0)[i] / kAmbient;
      ++seen;
      if (std::fabs(got - expected) <= 2e-3 + 1e-4 * std::fabs(expected)) continue;
      if (wrong++ == 0)
        first = "pixel " + std::to_string(i) + ": " + std::to_string(got) + " instead of " +
                std::to_string(expected);
    }
    EXPECT_GT(seen, n / 2);
    EXPECT_EQ(wrong, 0) << first;
  }
}

}  // namespace

namespace {

// A scene's texture that names what is not there is refused with the place
// and the reason, as every other scene error.
TEST(GradientInputsRender, UnknownInputsItemsAndControlsAreSceneErrors) {
  const struct {
    std::string gradient, control, error;
  } cases[] = {
      {R"({"input": "Distance to Moon", "keys": [[0, 0]]})", "Ambient light gain",
       "has no gradient input \"Distance to Moon\"; its inputs: \"Bump\""},
      {R"({"input": "Distance to Light", "item": "Sun", "keys": [[0, 0]]})", "Ambient light gain",
       "/gradients/0/item: the scene has no item named \"Sun\""},
      {R"({"input": "Bump", "keys": [[0, 0]]})", "Radiosity type",
       "is neither an enveloped control nor a texture button"},
      {R"({"input": "Bump", "keys": [[1, 0], [0, 1]]})", "Ambient light gain",
       "expected keys in increasing position order"},
      // A texture-editor button opens a volumetric texture, whose inputs
      // are the volume list's.
      {R"({"input": "Bump", "keys": [[0, 0]]})", "Edit color texture",
       "has no gradient input \"Bump\"; its inputs: \"Distance to Camera\""},
  };
  zeltest::SceneRender render("gradient_inputs_errors");
  for (const auto &c : cases) {
    std::string text = scene(c.gradient, kQuad);
    const std::string from = "\"control\": \"Ambient light gain\"";
    text.replace(text.find(from), from.size(), "\"control\": \"" + c.control + "\"");
    try {
      render.render(text);
      ADD_FAILURE() << "no error for " << c.gradient;
    } catch (const std::exception &e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

// A volumetric texture set through its editor button takes the scene's
// gradients over the volume inputs.
TEST(GradientInputsRender, TextureButtonsOpenTheVolumetricTextures) {
  std::string text = scene(
      R"({"input": "Distance to Camera", "item": "Probe camera", "keys": [[0, 0], [10, 1]]})",
      kQuad);
  const std::string from = "\"control\": \"Ambient light gain\"";
  text.replace(text.find(from), from.size(), "\"control\": \"Edit opacity texture\"");
  zeltest::SceneRender render("gradient_inputs_volume");
  const RenderBuffers b = render.render(text);
  EXPECT_EQ(b.width(), 24);
}

}  // namespace
