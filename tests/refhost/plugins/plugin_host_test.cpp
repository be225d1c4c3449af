// Plug-in instances from the built module: a scene's shader values typed
// into the shader's panel appear in the instance, bad values are errors
// naming the place, and the lifecycle runs (host order and contexts are
// checked with the probe module in plugin_lifecycle_test.cpp).
#include "refhost/plugins/plugin_host.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/handler_records.h"
#include "refhost/anim/anim_services.h"
#include "refhost/anim/vparm_service.h"
#include "refhost/image/image_list_service.h"
#include "refhost/panel/panel.h"
#include "refhost/panel/xpanel_service.h"
#include "refhost/plugins/plugin_host_save.h"
#include "refhost/scene/scene_file.h"
#include "refhost/scene/scene_services.h"
#include "refhost/services/core_services.h"
#include "refhost/texture/texture.h"
#include "refhost/texture/texture_service.h"

namespace refhost {
namespace {

// `values` and `extra` are pasted in as raw JSON, unescaped and unchecked, so a test can pass an
// array of pairs, an object or an out-of-range number. `extra` lands after the objects array at
// the top level and must therefore bring its own leading comma. Paint comes first and carries the
// only shader, which is why expected error paths begin with /surfaces/0/shader.
std::string scene_text(const std::string &values, const std::string &extra = "") {
  // The text before `values` is 77 characters on one line. The 1e999 case in
  // BadPluginsNameThePlace depends on that: 23 more characters precede its number, which gives
  // column 101. Rewording this prefix moves the column.
  return R"({"surfaces": [{"name": "Paint", "shader": {"server": "ZEL_Vireon", "values": )" +
         values + R"(}}, {"name": "Plain"}],
    "objects": [{"name": "Ball", "mesh": {"primitive": "sphere", "segments": [8, 4]}, "surface": "Paint"},
                {"name": "Floor", "mesh": {"primitive": "plane"}, "surface": "Plain"}])" +
         extra + "}";
}

// The module is loaded once for the whole suite and shared through a static pointer, while each
// test builds its own scene and host. A test must therefore leave nothing behind in the services,
// which TearDown sees to.
class PluginHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    core_services_install();
    anim_services_install();
    texture_services_install();
    panel_services_install();
    image_services_install();
    scene_services_install();
    module_ = new LoadedModule(ZEL_MODULE_PATH);
  }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  void TearDown() override {
    // The host goes first, while the scene it was built on is still the current one; only then is
    // the scene withdrawn.
    host_.reset();
    scene_services_set_scene(nullptr);
  }

  // The returned reference lasts until the next successful load or a reset of host_. When the
  // PluginHost constructor throws, host_ keeps its former instance but scene_ already holds the
  // new scene, so tests call this again only when they are done with the earlier host's panels.
  PluginHost &load(const std::string &text) {
    scene_ = scene_parse(text, "scene.json");
    // This has to come before the host is built: the constructor throws std::logic_error when its
    // scene is not the current one, as SceneMustBeCurrent checks.
    scene_services_set_scene(&scene_);
    host_ = std::make_unique<PluginHost>(*module_, scene_);
    return *host_;
  }
  // Only SceneError becomes text; other exceptions pass through and fail the test. When loading
  // succeeds, the fixed "(no error)" makes the caller's comparison fail with a readable message.
  std::string error_of(const std::string &text) {
    try {
      load(text);
    } catch (const SceneError &e) {
      return e.what();
    }
    return "(no error)";
  }
  Panel &panel_of(PluginHost &host, SurfaceRef surface) {
    PluginInstance *pi = host.shader_instance(surface);
    EXPECT_NE(pi, nullptr);
    return Panel::from(pi->ui.panel);
  }

  static LoadedModule *module_;
  // Declared ahead of host_, so that member destruction, which runs in reverse order, never leaves
  // a host referring to a destroyed scene.
  Scene scene_;
  std::unique_ptr<PluginHost> host_;
};

LoadedModule *PluginHostTest::module_ = nullptr;

// Values are applied in the order listed, and a plain "Specular gain" goes to whichever layer was
// chosen last. The array form is needed because the same names occur twice: Layer-2 receives 0.5,
// then Layer-3 receives keys of 0.25 at time 0 and 0.75 at time 1.
TEST_F(PluginHostTest, ValuesTypedIntoThePanelReachTheInstance) {
  PluginHost &host = load(scene_text(R"([["Specular layer", "Layer-2"], ["Specular gain", 0.5],
                                         ["Specular layer", "Layer-3"], ["Specular gain", [[0, 0.25], [1, 0.75]]]])"));
  const Surface *paint = scene_find_surface(scene_, "Paint");
  ASSERT_NE(paint, nullptr);
  Panel &p = panel_of(host, paint->id);
  // Layer 3 is in front after the last choice; it holds the keyed gain.
  EXPECT_EQ(p.displayed_value("Specular-1/Specular layer").entry, "Layer-3");
  // Halfway between the keys the gain is 0.25 + 0.5 * (0.75 - 0.25) = 0.5. That equals Layer-2's
  // constant, so the second reading at time 0 is what shows that the keyed layer is the one being
  // read.
  p.set_time(0.5);
  EXPECT_NEAR(p.get_env("Specular gain")[0], 0.5, 1e-9);
  p.set_time(0.0);
  EXPECT_NEAR(p.get_env("Specular gain")[0], 0.25, 1e-9);
  // Layer 2 kept its own value; layer 1 its default (100 %).
  p.set_choice("Specular-1/Specular layer", "Layer-2");
  p.refresh();
  EXPECT_NEAR(p.get_env("Specular gain")[0], 0.5, 1e-9);
  p.set_choice("Specular-1/Specular layer", "Layer-1");
  p.refresh();
  EXPECT_NEAR(p.get_env("Specular gain")[0], 1.0, 1e-9);
}

TEST_F(PluginHostTest, ShaderSlotsPerSurface) {
  PluginHost &host = load(scene_text("[]"));
  const Surface *paint = scene_find_surface(scene_, "Paint");
  const Surface *plain = scene_find_surface(scene_, "Plain");
  ASSERT_EQ(host.surface_shaders(paint->id).size(), 1u);
  const ShaderSlot &slot = host.surface_shaders(paint->id)[0];
  EXPECT_NE(slot.evaluate, nullptr);
  EXPECT_NE(slot.instance, nullptr);
  EXPECT_EQ(slot.flags, 0x7FEu);
  EXPECT_TRUE(host.surface_shaders(plain->id).empty());
  // Ids that belong to no surface yield an empty list, not an error.
  EXPECT_TRUE(host.surface_shaders(0).empty());
  EXPECT_TRUE(host.surface_shaders(999).empty());
  EXPECT_TRUE(host.filters().empty());
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The other tests use the same idiom for error prefixes.
  EXPECT_EQ(host.shader_instance(paint->id)->description().rfind("ZEL_Vireon V1.30B", 0), 0u);
}

TEST_F(PluginHostTest, LifecycleRuns) {
  // The values are given here as a JSON object, the other accepted form. It suits settings whose
  // order does not matter and whose names do not repeat.
  PluginHost &host = load(scene_text(R"({"Specular gain": 0.5})"));
  host.init(HOST_INIT_RENDER);
  // Dividing by 30.0 keeps the time fractional: frame 1 is at 1/30 s and frame 2 at 2/30 s.
  for (int frame = 1; frame <= 2; ++frame) host.new_time(frame, frame / 30.0);
  host.cleanup();
  host.cleanup();  // a second cleanup does nothing
  for (const auto &p : host.instances()) EXPECT_FALSE(p->initialised);
}

TEST_F(PluginHostTest, DescribeShowsDescriptionAndValuesByTab) {
  PluginHost &host = load(scene_text(R"([["Specular gain", 0.5]])"));
  std::string d = describe_plugins(host);
  EXPECT_NE(d.find("shader \"ZEL_Vireon\" on surface \"Paint\" of object \"Ball\": ZEL_Vireon V1.30B"),
            std::string::npos)
      << d;
  EXPECT_NE(d.find("Specular gain"), std::string::npos) << d;
  EXPECT_NE(d.find("Specular-1"), std::string::npos) << d;
}

// Each expectation is a prefix, so whatever follows it, such as a list of candidates, is left
// open. The large numbers are chosen for what narrowing to 32 bits would do: 4294967297 is 2^32 +
// 1 and would become 1, a value inside both ranges, so a range check made after narrowing would
// accept it.
TEST_F(PluginHostTest, BadPluginsNameThePlace) {
  struct Case {
    std::string text, expect;
  } cases[] = {
      {scene_text(R"([["Specular gai", 0.5]])"),
       "scene.json: /surfaces/0/shader/values/0: panel \"Vireon\": no control is named \"Specular gai\""},
      {scene_text(R"([["Specular gain", "half"]])"),
       "scene.json: /surfaces/0/shader/values/0: \"Specular gain\" (percent-env) takes a number"},
      {scene_text(R"([["Specular layer", 2.5]])"),
       "scene.json: /surfaces/0/shader/values/0: \"Specular layer\" (iPopChoice) takes an entry"},
      {scene_text(R"([["Specular layer", "Layer-9"]])"),
       "scene.json: /surfaces/0/shader/values/0: panel \"Vireon\": \"Specular-1/Specular layer\" offers no single entry \"Layer-9\""},
      {scene_text(R"([["SSS uses this", true]])"),
       "scene.json: /surfaces/0/shader/values/0: panel \"Vireon\": "},
      {scene_text(R"([["Specular gain", [[1, 0.5], [0, 0.2]]]])"),
       "scene.json: /surfaces/0/shader/values/0: expected keys in increasing time order"},
      // Whole numbers are checked against the setting's range before they
      // are narrowed to its 32 bits.
      {scene_text(R"([["Radiosity quality", 4294967297]])"),
       "scene.json: /surfaces/0/shader/values/0: \"Radiosity quality\" (integer) takes a whole number "
       "from 0 to 16, got 4294967297"},
      {scene_text(R"([["Radiosity quality", 2147483648]])"),
       "scene.json: /surfaces/0/shader/values/0: \"Radiosity quality\" (integer) takes a whole number "
       "from 0 to 16, got 2147483648"},
      {scene_text(R"([["Radiosity quality", -2147483649]])"),
       "scene.json: /surfaces/0/shader/values/0: \"Radiosity quality\" (integer) takes a whole number "
       "from 0 to 16, got -2147483649"},
      {scene_text(R"([["Radiosity quality", 18446744073709551615]])"),
       "scene.json: /surfaces/0/shader/values/0: \"Radiosity quality\" (integer) takes a whole number "
       "from 0 to 16, got 18446744073709551615"},
      {scene_text(R"([["Radiosity quality", 17]])"),
       "scene.json: /surfaces/0/shader/values/0: \"Radiosity quality\" (integer) takes a whole number "
       "from 0 to 16, got 17"},
      {scene_text(R"([["Specular layer", 4294967297]])"),
       "scene.json: /surfaces/0/shader/values/0: \"Specular layer\" (iPopChoice) takes a whole number "
       "from 0 to 5, got 4294967297"},
      {scene_text(R"([["Radiosity quality", 1e999]])"),
       "scene.json: /surfaces/0/shader/values/0/1: line 1, column 101: expected a number a double can hold"},
      {scene_text("[]", R"(, "filters": [{"server": "ZEL_NoSuchFilter"}])"),
       "scene.json: /filters/0/server: the module has no PixelFilterHandler named \"ZEL_NoSuchFilter\""},
  };
  for (const Case &c : cases) {
    std::string e = error_of(c.text);
    EXPECT_EQ(e.rfind(c.expect, 0), 0u) << "got:    " << e << "\nwanted: " << c.expect;
  }
  // An unknown control lists candidates, an ambiguous one its qualified names.
  std::string unknown = error_of(scene_text(R"([["Specular gai", 0.5]])"));
  EXPECT_NE(unknown.find("candidates: \"Specular gain\""), std::string::npos) << unknown;
  // Several controls share the plain name "SSS uses this", so the message has to offer forms
  // qualified by their page.
  EXPECT_NE(error_of(scene_text(R"([["SSS uses this", true]])")).find("Caustics/SSS uses this"),
            std::string::npos);
}

// A "Layer-N/" prefix sends one edit to that layer without choosing it, and matches without regard
// to case. With Layer-2 chosen first, the edits leave Layer-4 at 0.25, Layer-5 at 0.75 and Layer-2
// at 0.5.
TEST_F(PluginHostTest, LayerAddressedControlsEditThatLayerAndLeaveTheChoice) {
  PluginHost &host = load(scene_text(R"([["Specular layer", "Layer-2"],
                                         ["Layer-4/Specular gain", 0.25],
                                         ["layer-5/SPECULAR GAIN", 0.75],
                                         ["Specular gain", 0.5]])"));
  Panel &panel = panel_of(host, scene_find_surface(scene_, "Paint")->id);
  // `layer` is the 0-based entry index, one less than the number in the label: gain_of(3) reads
  // Layer-4. Each call leaves the panel showing that layer.
  auto gain_of = [&](int layer) {
    panel.set_int("Specular-1/Specular layer", layer);
    panel.refresh();
    return panel.get_env("Specular gain")[0];
  };
  // Layer-2 stayed chosen between the addressed edits, so the last plain
  // edit went to it.
  EXPECT_DOUBLE_EQ(gain_of(1), 0.5);
  EXPECT_DOUBLE_EQ(gain_of(3), 0.25);
  EXPECT_DOUBLE_EQ(gain_of(4), 0.75);
  EXPECT_DOUBLE_EQ(gain_of(0), 1.0);  // layer 1 untouched
  // A bad name after the layer is reported as such, at its place.
  EXPECT_EQ(error_of(scene_text(R"([["Layer-3/Specular gai", 0.5]])"))
                .rfind("scene.json: /surfaces/0/shader/values/0: panel \"Vireon\": no control is "
                       "named \"Specular gai\"",
                       0),
            0u);
}

// "Recive" is how the panel's own label is spelled, and lookup goes by that label. The correctly
// spelled "Receive" is therefore a miss that must suggest the label as it stands.
TEST_F(PluginHostTest, NamesMatchWithoutCaseAndMissesListTheNearest) {
  PluginHost &host = load(scene_text(R"([["radiosity QUALITY", 3], ["recive object light", false]])"));
  Panel &panel = panel_of(host, scene_find_surface(scene_, "Paint")->id);
  EXPECT_EQ(panel.get_int("Radiosity quality"), 3);
  EXPECT_EQ(panel.get_int("Recive Object light"), 0);
  const struct {
    const char *typed;
    const char *nearest;
  } misses[] = {
      {"Radiosty quality", "nearest: \"Radiosity quality\""},
      {"Receive Object light", "nearest: \"Recive Object light\""},
      {"Radiosity qualities", "nearest: \"Radiosity quality\""},
  };
  for (const auto &m : misses) {
    const std::string e = error_of(scene_text(std::string("[[\"") + m.typed + "\", 1]]"));
    EXPECT_NE(e.find("no control is named"), std::string::npos) << e;
    EXPECT_NE(e.find(m.nearest), std::string::npos) << e;
    // Three names, no more.
    const size_t at = e.find("nearest:");
    ASSERT_NE(at, std::string::npos) << e;
    // Each suggested name is wrapped in two quotes, so three names make six. Counting starts at
    // "nearest:" because the message quotes the panel and the typed name before it.
    EXPECT_EQ(std::count(e.begin() + static_cast<long>(at), e.end(), '"'), 6) << e;
  }
}

// A shader entry with `values` and these `textures` (the whole list).
std::string textured_scene(const std::string &values, const std::string &textures) {
  // scene_text closes the shader object right after `values`, so text appended here becomes a
  // further member of that object, beside "values".
  return scene_text(values + R"(, "textures": )" + textures);
}

// A texture on `control` of one gradient that gives `value` everywhere.
std::string flat_texture(const std::string &control, double value) {
  // std::to_string writes six decimals, so 0.25 becomes "0.250000". The values used here survive
  // that exactly, which the EXPECT_DOUBLE_EQ comparisons rely on.
  const std::string v = std::to_string(value);
  return R"({"control": ")" + control + R"(", "gradients": [{"input": "Distance to Camera", "keys": [[0, )" +
         v + "], [1, " + v + "]]}]}";
}

// What the texture on layer `layer`'s (0-based) "Specular gain" gives: its
// first gradient's first key, or -1 when the layer's gain has no texture.
double layer_gain_texture(Panel &panel, int layer) {
  // The gain can only be read for the layer on show, so the current choice is remembered here and
  // put back before returning. Callers can then check the choice afterwards as if nothing had been
  // read.
  const int32_t shown = panel.get_int("Specular-1/Specular layer");
  panel.set_int("Specular-1/Specular layer", layer);
  panel.refresh();
  const HostVParmFuncs *vp = vparm_funcs();
  HostVParmID parm = panel.get_vparm("Specular gain");
  double value = -1.0;
  // The texture is asked for only once the state flag says there is one. The -1 stays in place if
  // any check fails, and cannot be mistaken for a real result because the test gradients use
  // positive values.
  if (parm && (vp->getState(parm) & HOST_VPSF_TEXTURE)) {
    const Texture *t = texture_from_id(vp->getTex(parm));
    if (t && t->layer_count() == 1 && !t->layer(0)->keys.empty()) value = t->layer(0)->keys[0].value[0];
  }
  panel.set_int("Specular-1/Specular layer", shown);
  panel.refresh();
  return value;
}

TEST_F(PluginHostTest, TexturesOnLayerAddressedControlsGoToThatLayer) {
  // Layer-4 is in front; each addressed texture goes to its own layer, the
  // plain one to the layer in front.
  PluginHost &host = load(textured_scene(
      R"([["Specular layer", "Layer-4"]])",
      "[" + flat_texture("Layer-2/Specular gain", 0.25) + ", " + flat_texture("layer-1/SPECULAR GAIN", 0.5) +
          ", " + flat_texture("Specular gain", 0.75) + "]"));
  Panel &panel = panel_of(host, scene_find_surface(scene_, "Paint")->id);
  // Indexed by 0-based layer: Layer-1 has 0.5, Layer-2 has 0.25 and Layer-4, the one in front, has
  // 0.75. The -1 entries demand that no texture leaked onto the other layers.
  const double want[6] = {0.5, 0.25, -1, 0.75, -1, -1};
  for (int layer = 0; layer < 6; ++layer)
    EXPECT_DOUBLE_EQ(layer_gain_texture(panel, layer), want[layer]) << "layer " << layer + 1;
  EXPECT_EQ(panel.get_int("Specular-1/Specular layer"), 3) << "the choice is left as it was";

  // A bad name after the layer is reported as such, with the nearest names.
  const std::string e = error_of(textured_scene("[]", "[" + flat_texture("Layer-2/Specular gian", 1) + "]"));
  EXPECT_EQ(e.rfind("scene.json: /surfaces/0/shader/textures/0/control: panel \"Vireon\": no control is "
                    "named \"Specular gian\"",
                    0),
            0u)
      << e;
  EXPECT_NE(e.find("nearest: \"Specular gain\""), std::string::npos) << e;
}

TEST_F(PluginHostTest, SavedTexturesReloadOntoTheirLayers) {
  // The plain name meant the layer in front at load, Layer-3. A user then
  // brings Layer-5 to the front, and the saved data keeps that choice, so
  // the saved name carries the layer the texture went to.
  const std::string text = textured_scene(
      R"([["Specular layer", "Layer-3"]])",
      "[" + flat_texture("Layer-2/Specular gain", 0.25) + ", " + flat_texture("Specular gain", 0.75) + "]");
  // Both encodings must give the same texture names and the same result after reloading.
  for (PluginDataEncoding encoding : {PluginDataEncoding::Text, PluginDataEncoding::Binary}) {
    SCOPED_TRACE(encoding == PluginDataEncoding::Text ? "text" : "binary");
    PluginHost &first = load(text);
    Panel &shown = panel_of(first, scene_find_surface(scene_, "Paint")->id);
    // Index 4 is Layer-5. Moving the choice after loading separates the layer in front when saving
    // from the one the plain name meant, so a save that wrote the plain name, or the front
    // layer's, would be caught.
    shown.set_int("Specular-1/Specular layer", 4);
    shown.refresh();
    const nlohmann::ordered_json saved = plugin_host_save_json(first, scene_, "/", encoding);
    // The saved form lists a surface's shaders in a "shaders" array, whereas scene_text writes a
    // single "shader" object; load accepts both.
    const nlohmann::ordered_json &textures = saved["surfaces"][0]["shaders"][0]["textures"];
    ASSERT_EQ(textures.size(), 2u) << saved.dump();
    EXPECT_EQ(textures[0]["control"], "Layer-2/Specular gain");
    EXPECT_EQ(textures[1]["control"], "Layer-3/Specular gain");
    const std::string again = saved.dump();
    // The first host is destroyed before the reload, so what the second one shows can only come
    // from the saved text.
    host_.reset();
    PluginHost &second = load(again);
    Panel &panel = panel_of(second, scene_find_surface(scene_, "Paint")->id);
    // The reloaded panel may show another layer: the textures stay put.
    for (int front : {0, 4}) {
      panel.set_int("Specular-1/Specular layer", front);
      panel.refresh();
      const double want[6] = {-1, 0.25, 0.75, -1, -1, -1};
      for (int layer = 0; layer < 6; ++layer)
        EXPECT_DOUBLE_EQ(layer_gain_texture(panel, layer), want[layer]) << "layer " << layer + 1;
    }
  }
}

TEST_F(PluginHostTest, DescribeShowsEverySpecularLayer) {
  // The edit addresses Layer-6 without choosing it, so Layer-1 stays in front and Layer-6 has to
  // be described under a heading of its own.
  PluginHost &host = load(scene_text(R"([["Layer-6/Number of beam", 11]])"));
  const std::string d = describe_plugins(host);
  for (int layer = 1; layer <= 6; ++layer) {
    if (layer == 1) continue;  // the layer shown: its pages carry no suffix
    const std::string heading = "[Group-2/Specular-2] Layer-" + std::to_string(layer);
    EXPECT_NE(d.find(heading), std::string::npos) << heading << "\n" << d;
  }
  const size_t six = d.find("[Group-2/Specular-2] Layer-6");
  ASSERT_NE(six, std::string::npos);
  EXPECT_NE(d.find("Number of beam = 11", six), std::string::npos) << d;
  // The first match in the whole text must be the same as the first match after Layer-6's heading,
  // which rules out 11 beams under any earlier heading.
  EXPECT_EQ(d.find("Number of beam = 11"), d.find("Number of beam = 11", six))
      << "only layer 6 has 11 beams";
  // Describing leaves the choice as it was.
  Panel &panel = panel_of(host, scene_find_surface(scene_, "Paint")->id);
  EXPECT_EQ(panel.get_int("Specular-1/Specular layer"), 0);
}

TEST_F(PluginHostTest, SceneMustBeCurrent) {
  // The scene is parsed directly instead of through load(), which would make it current and so
  // hide the condition under test.
  scene_ = scene_parse(scene_text("[]"), "scene.json");
  scene_services_set_scene(nullptr);
  EXPECT_THROW(PluginHost(*module_, scene_), std::logic_error);
}

}  // namespace
}  // namespace refhost
