// The control listing of every plug-in: each listed name, typed into a
// scene with a value of the listed kind and range, is accepted by the
// plug-in's panel, per layer too; unknown servers name the known ones.
#include "refhost/plugins/control_listing.h"

#include <gtest/gtest.h>

#include "refhost/plugins/plugin_host.h"
#include "refhost/render/render_session.h"
#include "refhost/scene/scene_file.h"
#include "refhost/scene/scene_services.h"

namespace refhost {
namespace {

using J = nlohmann::ordered_json;

// A value inside what the listing says the control takes.
J value_for(const J &c) {
  // A choice list is tested before the type, so a control that lists choices is answered from them
  // whatever its type says.
  const std::string type = c["type"].get<std::string>();
  if (c.contains("choices")) {
    // The last entry, by its text where that is plain ASCII, else its index.
    const std::string last = c["choices"].back().get<std::string>();
    // Bytes are read as unsigned char because a plain char may be signed, and then a byte of 0x80
    // or more would compare as negative and pass for ASCII.
    for (unsigned char ch : last)
      if (ch >= 0x80) return J(c["choices"].size() - 1);
    return J(last);
  }
  if (type == "check box") return true;
  if (type == "colour") return J::array({0.5, 0.25, 0.125});
  if (type == "button") return J();
  if (c.contains("min")) {
    const double lo = c["min"].get<double>(), hi = c["max"].get<double>();
    // The value is the middle of the range, with the range cut to 10 above its minimum: 0 to 16
    // gives 5, 0 to 1 gives 0.5. Rounding down for a whole number cannot fall below a whole
    // minimum.
    const double mid = lo + (std::min(hi, lo + 10.0) - lo) / 2.0;
    return type == "whole number" ? J(static_cast<int>(std::floor(mid))) : J(mid);
  }
  return type == "whole number" ? J(1) : J(0.5);
}

// Builds the smallest scene that gives the server a place to run: one surface, one plane wearing
// it, and the plug-in attached where its kind belongs. A server not named in the branches is taken
// for a pixel filter.
std::string scene_for(const std::string &server, const J &values) {
  J plugin = {{"server", server}, {"values", values}};
  J scene = {{"surfaces", J::array({{{"name", "S"}}})},
             {"objects", J::array({{{"name", "O"}, {"surface", "S"},
                                    {"mesh", {{"primitive", "plane"}}}}})}};
  if (server == "ZEL_Vireon") scene["surfaces"][0]["shader"] = plugin;
  else if (server == "ZEL_Sorvik") {
    plugin["object"] = "O";
    scene["custom_objects"] = J::array({plugin});
  } else {
    scene["filters"] = J::array({plugin});
  }
  return scene.dump();
}

class ControlListing : public ::testing::TestWithParam<const char *> {};

TEST_P(ControlListing, EveryListedNameTakesAValueOfItsKind) {
  const std::string server = GetParam();
  const J listing = list_controls_json(ZEL_MODULE_PATH, server);
  EXPECT_EQ(listing["server"], server);
  // An array of pairs rather than an object, so the values are typed in listing order and a name
  // found on two pages keeps both entries.
  J values = J::array();
  size_t listed = 0;
  for (const J &page : listing["pages"])
    for (const J &c : page["controls"]) {
      ++listed;
      ASSERT_TRUE(c.contains("name") && c.contains("type") && c.contains("id")) << c.dump();
      const std::string type = c["type"].get<std::string>();
      ASSERT_NE(type, "unknown") << c.dump();
      // Buttons count as listed but take no value, so they are left out of what is typed.
      if (type == "button") continue;
      values.push_back(J::array({c["name"], value_for(c)}));
      // The last layer is addressed as well, in the form "Layer-6/Specular gain", which shows that
      // the prefix works beyond the layer in front.
      if (c.contains("per"))
        values.push_back(J::array({c["per"].back().get<std::string>() + "/" +
                                       c["name"].get<std::string>(),
                                   value_for(c)}));
    }
  if (server == "ZEL_BufferRecover") {
    // A filter without a panel: listed as such, nothing to type.
    EXPECT_TRUE(listing["panel"].is_null());
    EXPECT_NE(list_controls_text(listing).find("no panel"), std::string::npos);
    return;
  }
  EXPECT_GT(listed, 0u);
  EXPECT_NE(list_controls_text(listing).find("[" + listing["pages"][0]["page"].get<std::string>()),
            std::string::npos);

  render_services_install();
  Scene scene = scene_parse(scene_for(server, values), "listed.json");
  // The scene has to be current before the host is built, since the PluginHost constructor throws
  // otherwise.
  scene_services_set_scene(&scene);
  // The catch lets the reset below run even when a value is refused, so the services don't keep a
  // pointer to this local scene. On leaving the block the host goes first, then the module.
  try {
    const LoadedModule module(ZEL_MODULE_PATH);
    PluginHost host(module, scene);
  } catch (const std::exception &e) {
    ADD_FAILURE() << e.what();
  }
  scene_services_set_scene(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Servers, ControlListing,
                         ::testing::Values("ZEL_Vireon", "ZEL_Sorvik", "ZEL_NoiseReduction",
                                           "ZEL_BufferRecover"));

TEST(ControlListingErrors, UnknownServerNamesTheModulesPlugins) {
  try {
    list_controls_json(ZEL_MODULE_PATH, "ZEL_Vireo");
    ADD_FAILURE() << "listed";
  } catch (const std::runtime_error &e) {
    // The quotes are part of the search: the mistyped name echoed in the message is one letter
    // short and can't match.
    EXPECT_NE(std::string(e.what()).find("\"ZEL_Vireon\""), std::string::npos) << e.what();
  }
}

TEST(ControlListingLayers, MarksPerLayerControls) {
  const J listing = list_controls_json(ZEL_MODULE_PATH, "ZEL_Vireon");
  // Both start false, so a control missing from the listing fails the test just as a wrongly
  // marked one does.
  bool gain = false, radiosity = false;
  for (const J &page : listing["pages"])
    for (const J &c : page["controls"]) {
      if (c["name"] == "Specular gain") gain = c.contains("per") && c["per"].size() == 6;
      if (c["name"] == "Radiosity quality") radiosity = !c.contains("per");
    }
  EXPECT_TRUE(gain);
  EXPECT_TRUE(radiosity);
}

}  // namespace
}  // namespace refhost
