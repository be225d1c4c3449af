// Every setting of every plug-in panel at both ends of its range, one at a
// time, through the whole renderer: no pixel of any buffer may become NaN
// or infinite. The scene lights its shader surfaces head-on (a distant
// light exactly along the back wall's normal), from behind (a spot behind
// the translucent ball) and through a glass ball, with radiosity,
// caustics, inside diffuse, soft reflection and refraction, object and
// vertex lights and both pixel filters switched on, so that each setting
// reaches the code it drives.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "refhost/panel/panel.h"
#include "refhost/plugins/plugin_host.h"
#include "refhost/render/render_session.h"
#include "tests/support/scene_render.h"

namespace refhost {
namespace {

const char *kScene = R"({
  "render": {"width": 12, "height": 10, "samples": 1, "recursion_limit": 4},
  "camera": {"position": [0, 1, -4], "hfov": 50},
  "ambient": {"intensity": 0.1},
  "backdrop": {"color": [0.2, 0.3, 0.4]},
  "lights": [
    {"name": "Head-on", "type": "distant", "rotation": [0, 0, 0], "intensity": 0.8},
    {"name": "Behind", "type": "spot", "position": [0.8, 1.4, 2.5], "rotation": [180, 10, 0],
     "intensity": 0.8, "cone_angle": 40}],
  "surfaces": [
    {"name": "Wall", "color": [0.8, 0.7, 0.6], "diffuse": 1, "specular": 0.4,
     "translucency": 0.5, "reflection": 0.2, "glossiness": 0.5,
     "shader": {"server": "ZEL_Vireon", "values": [
       ["Radiosity quality", 1], ["Radiosity addition", 1.0], ["Caustics quality", 1],
       ["Soft reflection quality", 1]]}},
    {"name": "Wax", "color": [0.9, 0.5, 0.3], "diffuse": 1, "specular": 0.5, "sidedness": "both",
     "translucency": 0.6, "transparency": 0.4, "refraction_index": 1.3,
     "shader": {"server": "ZEL_Vireon", "values": [
       ["Inside diffuse quality", 1], ["Inside diffuse depth", 0.2],
       ["Inside diffuse mixing", 0.8], ["Soft refraction quality", 1], ["Caustics quality", 1]]}},
    {"name": "Glass", "color": [1, 1, 1], "diffuse": 0, "transparency": 0.9,
     "refraction_index": 1.5, "refraction_options": 1},
    {"name": "Glow", "color": [1, 0.9, 0.7], "luminosity": 1}
  ],
  "objects": [
    {"name": "Floor", "mesh": {"primitive": "plane", "size": [8, 8], "segments": [1, 1],
                               "surface": "Wall"}},
    {"name": "Back", "position": [0, 1, 2],
     "mesh": {"primitive": "box", "size": [8, 4, 0.2], "segments": [1, 1, 1], "surface": "Wall"}},
    {"name": "Ball", "position": [-0.6, 0.5, 0.5],
     "mesh": {"primitive": "sphere", "radius": 0.5, "segments": [16, 8], "surface": "Wax"}},
    {"name": "Glass ball", "position": [0.7, 0.4, 0],
     "mesh": {"primitive": "sphere", "radius": 0.4, "segments": [16, 8], "surface": "Glass"}},
    {"name": "Panel", "position": [1.2, 1.6, 0.8],
     "mesh": {"primitive": "box", "size": [0.6, 0.6, 0.05], "segments": [1, 1, 1],
              "surface": "Glow"}}
  ],
  "custom_objects": [{"server": "ZEL_Sorvik", "object": "Panel",
     "values": [["Object light/Light intensity", 0.5], ["Object light/Quality", 1],
                ["Vertex light/Light intensity", 0.3]]}],
  "filters": [{"server": "ZEL_NoiseReduction"}, {"server": "ZEL_BufferRecover"}]
})";

// One end of one control's range.
struct Extreme {
  std::string name;
  double value;
};

// A control's ends, in the units its panel takes: the range the panel
// was given; 0 and the last entry of a pop-up; off and on; black and white
// for a colour without a range; far beyond either side for an envelope
// without one. Buttons and unranged plain numbers have none.
std::vector<double> ends(Panel &panel, const Control &c) {
  switch (c.kind) {
    case ControlKind::PopChoice:
    case ControlKind::Choice: {
      const size_t n = panel.entries(ControlRef(c)).size();
      if (n < 2) return {};
      return {0.0, static_cast<double>(n - 1)};
    }
    case ControlKind::Boolean: return {0.0, 1.0};
    case ControlKind::ColorEnv:
      if (!c.has_range) return {0.0, 1.0};
      return {c.min, c.max};
    case ControlKind::Integer:
    case ControlKind::Float:
    case ControlKind::Percent:
      if (!c.has_range) return {};
      return {c.min, c.max};
    case ControlKind::DistanceEnv:
    case ControlKind::PercentEnv:
    case ControlKind::AngleEnv:
    case ControlKind::FloatEnv:
      // An envelope without a panel range takes any number typed.
      if (!c.has_range) return {-1e6, 0.0, 1e6};
      return {c.min, c.max};
    default: return {};
  }
}

// A control's value as it was before an edit.
struct Held {
  int32_t integer = 0;
  double number = 0.0;
  std::array<double, 3> rgb{0.0, 0.0, 0.0};
};

Held hold(Panel &panel, const Control &c) {
  ControlRef ref(c);
  Held h;
  switch (c.kind) {
    case ControlKind::PopChoice:
    case ControlKind::Choice:
    case ControlKind::Boolean:
    case ControlKind::Integer: h.integer = panel.get_int(ref); break;
    case ControlKind::Float:
    case ControlKind::Percent: h.number = panel.get_float(ref); break;
    default: h.rgb = panel.get_env(ref); break;
  }
  return h;
}

void type_value(Panel &panel, const Control &c, double v, const Held *back = nullptr) {
  ControlRef ref(c);
  switch (c.kind) {
    case ControlKind::PopChoice:
    case ControlKind::Choice:
      panel.set_choice(ref, back ? back->integer : static_cast<int>(v));
      break;
    case ControlKind::Boolean:
    case ControlKind::Integer:
      panel.set_int(ref, back ? back->integer : static_cast<int32_t>(v));
      break;
    case ControlKind::Float:
    case ControlKind::Percent: panel.set_float(ref, back ? back->number : v); break;
    case ControlKind::ColorEnv:
      panel.set_env(ref, back ? back->rgb : std::array<double, 3>{v, v, v});
      break;
    default: panel.set_env(ref, back ? back->rgb[0] : v); break;
  }
  panel.refresh();
}

// Where the first NaN or infinite value of a render lies, or "".
std::string first_bad_pixel(const RenderBuffers &b) {
  const int n = b.width() * b.height();
  for (int plane = 0; plane < kBufferPlanes; ++plane)
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(b.plane(plane)[i]))
        return "plane " + std::to_string(plane) + " pixel " + std::to_string(i) + " = " +
               std::to_string(b.plane(plane)[i]);
  return "";
}

TEST(PanelExtremes, NoSettingAtEitherEndOfItsRangePutsNaNOrInfinityInAPixel) {
  zeltest::SceneRender folder("panel_extremes");
  const std::filesystem::path file = folder.folder() / "scene.json";
  std::ofstream(file) << kScene;
  RenderSession session(file.string(), ZEL_MODULE_PATH);
  auto render = [&] {
    RenderBuffers out;
    RenderJob job = session.job(session.options(2, 0), 1, 1);
    job.on_frame = [&](int, const RenderBuffers &b) { out = b; };
    render_run(job);
    return out;
  };
  const RenderBuffers base = render();
  ASSERT_EQ(base.width(), 12);
  ASSERT_EQ(first_bad_pixel(base), "") << "with the scene's own settings";

  int tried = 0;
  std::vector<std::string> servers;
  for (const auto &instance : session.plugins().instances()) {
    Panel *panel = instance->ui.panel ? Panel::lookup(instance->ui.panel) : nullptr;
    if (!panel) continue;
    servers.push_back(instance->server);
    panel->refresh();
    for (const Control &c : panel->controls()) {
      const std::string name = instance->server + " on " + instance->owner + ": " +
                               panel->qualified_name(c);
      for (double v : ends(*panel, c)) {
        const Held before = hold(*panel, c);
        type_value(*panel, c, v);
        const RenderBuffers b = render();
        ++tried;
        EXPECT_EQ(first_bad_pixel(b), "") << name << " = " << v;
        type_value(*panel, c, 0.0, &before);
      }
    }
  }
  EXPECT_EQ(servers.size(), 5u) << "two shaders, the extra-light object, two filters";
  EXPECT_GT(tried, 200);
}

}  // namespace
}  // namespace refhost
