// The plug-in host's calls as a module sees them: the probe module
// (probe_module.cpp) reports every operation, so these tests check host
// order, create contexts, panels and their values, and clean-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refhost/anim/anim_services.h"
#include "refhost/panel/panel.h"
#include "refhost/panel/xpanel_service.h"
#include "refhost/plugins/plugin_host.h"
#include "refhost/scene/scene_file.h"
#include "refhost/scene/scene_services.h"
#include "refhost/services/core_services.h"
#include "refhost/services/service_registry.h"

namespace refhost {
namespace {

// The log is global because the probe calls back through a plain function pointer, which carries
// no reference to a fixture. Lines stay in it across tests until something clears it.
std::vector<std::string> g_log;
void probe_log(const char *line) { g_log.push_back(line); }

// Ids follow the order in the text, counted from 1. Surface B uses the "shaders" list to carry two
// instances of one server, and the filters stand with 2 before 1 so that scene order can be told
// from order by name.
const char *kScene = R"({
  "surfaces": [
    {"name": "A", "shader": {"server": "Probe_Shader", "values": [["Count", 3], ["Gain", 0.5], ["Mode", "On"]]}},
    {"name": "B", "shaders": [{"server": "Probe_Shader"}, {"server": "Probe_Shader"}]}],
  "objects": [{"name": "O1", "mesh": {"primitive": "plane"}, "surface": "A"},
              {"name": "O2", "mesh": {"primitive": "plane"}, "surface": "B"}],
  "custom_objects": [{"server": "Probe_Object", "object": "O2"}],
  "filters": [{"server": "Probe_Filter2"}, {"server": "Probe_Filter1"}]
})";

class PluginLifecycleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    core_services_install();
    anim_services_install();
    panel_services_install();
    scene_services_install();
    // The log function is registered before the module is loaded and removed only after the module
    // is deleted, so the probe can find it for as long as it is loaded.
    ServiceRegistry::instance().add("Probe Log", reinterpret_cast<void *>(probe_log));
    module_ = new LoadedModule(std::string(ZEL_TEST_MODULE_DIR) + "/plugin_probe.so");
  }
  static void TearDownTestSuite() {
    delete module_;
    ServiceRegistry::instance().remove("Probe Log");
  }
  // The previous test's TearDown destroys its host and so writes lines of its own; without this
  // they would head the next test's log.
  void SetUp() override { g_log.clear(); }
  void TearDown() override {
    // Destroying the host runs the clean-up and destroy calls of its instances, so it comes before
    // the scene stops being current.
    host_.reset();
    scene_services_set_scene(nullptr);
  }

  PluginHost &load(const std::string &text) {
    scene_ = scene_parse(text, "probe.json");
    scene_services_set_scene(&scene_);
    host_ = std::make_unique<PluginHost>(*module_, scene_);
    return *host_;
  }
  std::string error_of(const std::string &text) {
    try {
      load(text);
    } catch (const SceneError &e) {
      return e.what();
    }
    return "(no error)";
  }
  // Returns the lines and empties the log, so each comparison sees just the calls made since the
  // last one.
  std::vector<std::string> take_log() {
    std::vector<std::string> l = g_log;
    g_log.clear();
    return l;
  }

  static LoadedModule *module_;
  Scene scene_;
  std::unique_ptr<PluginHost> host_;
};

LoadedModule *PluginLifecycleTest::module_ = nullptr;

using Lines = std::vector<std::string>;

TEST_F(PluginLifecycleTest, HostOrderContextsAndPanels) {
  // Building the host does all the creating: custom objects first, then shaders by surface, then
  // filters, although the text puts surfaces first. A's three values give "set 1" to "set 3"
  // straight after its panel opens; the shaders of B have no values, so their panels open and
  // nothing is set.
  PluginHost &host = load(kScene);
  // Contexts: the custom object gets its item (O2 is item 2), shaders their
  // surfaces (A is 1, B is 2), filters nothing. Values are typed in order.
  EXPECT_EQ(take_log(), (Lines{"create object 2", "create shader 1", "panel opened", "set 1",
                               "set 2", "set 3", "create shader 2", "panel opened",
                               "create shader 2", "panel opened", "create filter2 0",
                               "create filter1 0"}));
  PluginInstance *a = host.shader_instance(1);
  ASSERT_NE(a, nullptr);
  Panel &p = Panel::from(a->ui.panel);
  EXPECT_EQ(p.get_int("Count"), 3);
  EXPECT_DOUBLE_EQ(p.get_float("Gain"), 0.5);
  // "On" was typed as text and is read back as its index in the choice list, 1.
  EXPECT_EQ(p.get_int("Mode"), 1);
  EXPECT_EQ(host.surface_shaders(2).size(), 2u);
  // The second argument picks the shader within the surface, from 0, and agrees with the position
  // in surface_shaders. B has shaders 0 and 1, so asking for 2 gives null.
  EXPECT_EQ(host.surface_shaders(2)[1].instance, host.shader_instance(2, 1)->instance);
  EXPECT_EQ(host.shader_instance(2, 2), nullptr);
  ASSERT_EQ(host.filters().size(), 2u);
  EXPECT_EQ(host.filters()[0].flags, 15u);
  // Instances are kept in creation order: the object is 0, A's shader 1, B's two shaders 2 and 3,
  // so 4 is the first filter in the scene, Probe_Filter2.
  EXPECT_EQ(host.filters()[0].instance, host.instances()[4]->instance);  // scene order

  host.init(HOST_INIT_RENDER);
  EXPECT_EQ(take_log(), (Lines{"init object 1", "init shader 1", "init shader 1", "init shader 1",
                               "init filter2 1", "init filter1 1"}));
  // The probe reports the frame number it was handed, so a 5 on each line shows that every
  // instance got the same frame.
  host.new_time(5, 5 / 30.0);
  EXPECT_EQ(take_log(), (Lines{"newTime object 5", "newTime shader 5", "newTime shader 5",
                               "newTime shader 5", "newTime filter2 5", "newTime filter1 5"}));
  host.cleanup();
  EXPECT_EQ(take_log(), (Lines{"cleanup object", "cleanup shader", "cleanup shader",
                               "cleanup shader", "cleanup filter2", "cleanup filter1"}));
  // Panels close before any instance goes.
  host_.reset();
  EXPECT_EQ(take_log(), (Lines{"panel closed", "panel closed", "panel closed", "destroy object",
                               "destroy shader", "destroy shader", "destroy shader",
                               "destroy filter2", "destroy filter1"}));
}

TEST_F(PluginLifecycleTest, DestroyCleansUpAnUnfinishedRender) {
  // Destroyed without cleanup: the host cleans up what it initialised.
  load(kScene).init(HOST_INIT_PREVIEW);
  // Throws away the create and init lines so that only the destruction is counted below.
  take_log();
  host_.reset();
  Lines l = take_log();
  ASSERT_EQ(l.size(), 6u + 3u + 6u);
  EXPECT_EQ(l[0], "cleanup object");
  EXPECT_EQ(l[5], "cleanup filter1");
  EXPECT_EQ(l.back(), "destroy filter1");
}

TEST_F(PluginLifecycleTest, FailedNewTimeNamesTheInstance) {
  // A Count of 13 makes the probe refuse newTime. The load and the init still succeed, so the
  // failure comes from the frame alone.
  PluginHost &host = load(R"({"surfaces": [{"name": "A", "shader": {"server": "Probe_Shader", "values": {"Count": 13}}}],
    "objects": [{"name": "O1", "mesh": {"primitive": "plane"}, "surface": "A"}]})");
  host.init(HOST_INIT_RENDER);
  try {
    host.new_time(5, 0.0);
    ADD_FAILURE();
  } catch (const std::runtime_error &e) {
    // The whole message is compared: the server and where it sits, the frame, the call that failed
    // and the text the plug-in itself returned.
    EXPECT_STREQ(e.what(),
                 "Probe_Shader on surface \"A\" of object \"O1\": frame 5: newTime failed: Unlucky frame.");
  }
  host.cleanup();
}

TEST_F(PluginLifecycleTest, ErrorsNameThePlace) {
  // The shared objects part has no braces, so each case can put its own section before or after it
  // and close the scene itself.
  const std::string objects = R"("objects": [{"name": "O1", "mesh": {"primitive": "plane"}}])";
  // The place in the message follows the form of the values: an object gives the name, as in
  // /values/Size, and an array of pairs gives the index, as in /values/0. Whole messages are
  // compared here, so a change of wording in the host has to be made here too.
  struct Case {
    std::string text, expect;
  } cases[] = {
      {"{" + objects + R"(, "custom_objects": [{"server": "Probe_Object", "object": "O1", "values": {"Size": 1}}]})",
       R"(probe.json: /custom_objects/0/values/Size: "Probe_Object" has no CustomObjInterface server, so it takes no values)"},
      {"{" + objects + R"(, "filters": [{"server": "Probe_Filter1", "values": [["Size", 1]]}]})",
       R"(probe.json: /filters/0/values/0: "Probe_Filter1" has no PixelFilterInterface server, so it takes no values)"},
      {R"({"surfaces": [{"name": "Default", "shader": {"server": "Nope"}}], )" + objects + "}",
       R"(probe.json: /surfaces/0/shader/server: the module has no ShaderHandler named "Nope"; it has "Probe_Shader")"},
      {R"({"surfaces": [{"name": "Default", "shader": {"server": "Probe_Shader", "values": [["Count", 2.5]]}}], )" +
           objects + "}",
       R"(probe.json: /surfaces/0/shader/values/0: "Count" (integer) takes a whole number, got 2.5)"},
      {R"({"surfaces": [{"name": "Default", "shader": {"server": "Probe_Shader", "values": [["Mode", true]]}}], )" +
           objects + "}",
       R"(probe.json: /surfaces/0/shader/values/0: "Mode" (iPopChoice) takes an entry's text or its index, got true)"},
  };
  for (const Case &c : cases) {
    // Cleared for each case, so the count below covers this load alone.
    g_log.clear();
    std::string e = error_of(c.text);
    EXPECT_EQ(e, c.expect);
    // Whatever was made before the error is released again.
    int made = 0;
    // Adds one for each create line and takes one off for each destroy line, leaving other lines
    // out. A sum of 0 means that each instance made before the error was also destroyed, and it
    // holds as well when the error came before any was made.
    for (const std::string &l : g_log) made += l.rfind("create", 0) == 0 ? 1 : l.rfind("destroy", 0) == 0 ? -1 : 0;
    EXPECT_EQ(made, 0) << c.text;
  }
}

TEST_F(PluginLifecycleTest, DescribeListsEveryInstance) {
  PluginHost &host = load(kScene);
  // The probe's descriptions are short fixed words such as "object" or "filter2", so they can be
  // matched right after the colon. A server without a panel gets the line "(no panel)" in place of
  // values, and a filter, having no object, is placed by its position in the pass, counted from 1.
  std::string d = describe_plugins(host);
  EXPECT_NE(d.find("custom object \"Probe_Object\" on object \"O2\": object\n  (no panel)\n"),
            std::string::npos)
      << d;
  EXPECT_NE(d.find("shader \"Probe_Shader\" on surface \"A\" of object \"O1\": shader\n"), std::string::npos) << d;
  EXPECT_NE(d.find("Count = 3"), std::string::npos) << d;
  EXPECT_NE(d.find("pixel filter \"Probe_Filter2\" on position 1 of the filter pass: filter2"), std::string::npos) << d;
}

}  // namespace
}  // namespace refhost
