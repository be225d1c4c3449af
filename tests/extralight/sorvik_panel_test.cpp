/*
 * Opens the settings panel for objects with points, particles or both, and checks what it shows
 * and what reaches the instance. The fixture fills the scene, each test creates an instance on one
 * of its items, and all but the last open a panel on it. Typed values are then compared with the
 * instance's fields. The vertex map is stored by name, and its list index is worked out from the
 * maps of the scene.
 */
#include "extralight/sorvik_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/service_names.h"
#include "tests/extralight/sorvik_test_host.h"

namespace {

using zeltest::SorvikHost;

class SorvikPanel : public SorvikHost {
 protected:
  // "Lamp" has points, "Emitter" points and particles, "Spray" only particles.
  void SetUp() override {
    SorvikHost::SetUp();
    // One particle is enough for an object to count as having particles; Spray has no points at
    // all, which leaves it only the particle page.
    refhost::ParticleSystem ps;
    ps.position = {{0, 0, 0}};
    ps.velocity = {{0, 0, 0}};
    ps.size = {0.1f};
    ps.age = {0};
    ps.alive = {1};
    refhost::Object &lamp = zeltest::sorvik_add_object(scene_, "Lamp", {{0, 0, 0}, {1, 1, 1}});
    for (int i = 0; i < maps_; ++i)
      lamp.mesh.vmaps.push_back(zeltest::sorvik_colour_map("Paint" + std::to_string(i), 3, 2, {1, 0, 0}));
    zeltest::sorvik_add_object(scene_, "Emitter", {{0, 0, 0}}).particles.push_back(ps);
    zeltest::sorvik_add_object(scene_, "Spray", {}).particles.push_back(ps);
    use_scene();
  }
  // Reads the tab labels in the order of the row's members; a panel without a tab row gives an
  // empty list, and a group without a label gives "?".
  std::vector<std::string> tabs(refhost::Panel &panel) {
    std::vector<std::string> out;
    const refhost::PanelGroup *row = panel.group(kSorvikGroupTabs);
    if (!row) return out;
    for (unsigned id : row->members) out.push_back(panel.group(id)->label.value_or("?"));
    return out;
  }
  // More than the 62 names the vertex colour list can show, so that its limit is reached.
  int maps_ = 70;
};

TEST_F(SorvikPanel, TheObjectChoosesTheVariant) {
  struct Case {
    const char *object;
    std::vector<std::string> tabs;
    // Emitter has ten controls more than Lamp, and the particle page is the only tab it adds.
    size_t controls;
  } cases[] = {
      {"Spray", {"Particle light"}, 11},
      {"Lamp", {"Object light", "Vertex light"}, 23},
      {"Emitter", {"Object light", "Vertex light", "Particle light"}, 33},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.object);
    ExtraLightObject *inst = create(item(c.object));
    HostXPanelID id = open_panel(inst);
    ASSERT_NE(id, nullptr);
    refhost::Panel &panel = refhost::Panel::from(id);
    EXPECT_EQ(panel.title(), "Sorvik");
    EXPECT_EQ(panel.problems(), std::vector<std::string>{});
    EXPECT_EQ(panel.controls().size(), c.controls);
    EXPECT_EQ(tabs(panel), c.tabs);
    EXPECT_EQ(panel.roots(), std::vector<unsigned>{kSorvikGroupOuter});
    EXPECT_EQ(panel.layout_order().front()->label, "Enable");
    // The tab prefix picks one control where several pages share a label; the last tab is Vertex
    // light for Lamp and Particle light for the other two.
    EXPECT_EQ(panel.entries(c.tabs.back() + "/Falloff type"),
              (std::vector<std::string>{"Off", "Linear", "1/distnce", "1/distance ^ 2"}));
  }
}

TEST_F(SorvikPanel, ThePagesShowTheirControlsInOrder) {
  ExtraLightObject *inst = create(item("Emitter"));
  refhost::Panel &panel = refhost::Panel::from(open_panel(inst));
  std::vector<std::string> vertex;
  // Labels such as "SSS" occur on more than one page, so the filter on the tab keeps only the
  // controls of this one.
  for (const refhost::Control *c : panel.layout_order())
    if (panel.tab_of(*c) == "Vertex light") vertex.push_back(c->label);
  EXPECT_EQ(vertex, (std::vector<std::string>{"Light color", "Light intensity", "Vertex color",
                                              "Vertex color level", "Density", "Falloff type",
                                              "Range", "Fuzzy angle", "Diffuse", "Specular",
                                              "Shadow", "Caustics", "Volumetrics texture", "SSS"}));
  EXPECT_EQ(panel.entries("Type"), (std::vector<std::string>{"Spider net", "Adaptive Spider net",
                                                             "Random", "Adaptive random"}));
  EXPECT_EQ(panel.find("Quality").max, 16.0);
  EXPECT_EQ(panel.find("Fuzzy angle").max, 180.0);
}

// Values typed into the panel land in the instance (enveloped ones in their
// parameter) and tell the host that the instance changed.
TEST_F(SorvikPanel, TypedValuesReachTheInstance) {
  ExtraLightObject *inst = create(item("Emitter"));
  refhost::Panel &panel = refhost::Panel::from(open_panel(inst));
  panel.refresh();
  EXPECT_EQ(panel.get_int("Enable"), 1);
  EXPECT_EQ(panel.get_int("Quality"), 4);
  EXPECT_EQ(panel.displayed_value("Type").entry, "Adaptive random");
  // Updates reported up to here are dropped, so that the count below covers only the six sets that
  // follow.
  refhost::instance_updates_clear();
  panel.set_int("Enable", 0);
  // A choice is stored as its zero-based place in the list: "Off" is 0 and this fourth entry is 3.
  panel.set_choice("Vertex light/Falloff type", "1/distance ^ 2");
  panel.set_float("Density", 0.25);
  panel.set_int("Particle light/SSS", 1);
  panel.set_env("Object light/Light intensity", 0.5);
  // The angle is typed in degrees and kept in radians: 90 becomes pi / 2, about 1.5708.
  panel.set_env("Fuzzy angle", 90.0);
  EXPECT_EQ(inst->enable, 0);
  EXPECT_EQ(inst->vertexFalloff, 3);
  EXPECT_EQ(inst->vertexDensity, 0.25);
  EXPECT_EQ(inst->particleSSS, 1);
  EXPECT_EQ(panel.get_vparm("Object light/Light intensity"), inst->objectIntensity.parm);
  double v[3] = {0, 0, 0};
  sorvik_services.vparm_funcs->getVal(inst->vertexFuzzy.parm, 0.0, nullptr, v);
  EXPECT_NEAR(v[0], 1.5707963267948966, 1e-12);
  const auto updates = refhost::instance_updates();
  ASSERT_EQ(updates.size(), 6u);
  EXPECT_EQ(updates[0].className, "CustomObjHandler");
  EXPECT_EQ(updates[0].instance, inst);
  // Ids outside the panel's are refused.
  int32_t one = 1;
  EXPECT_EQ(sorvik_panel_set(inst, 0x8005, &one), 0);
  EXPECT_EQ(sorvik_panel_set(inst, 0x8027, &one), 0);
  EXPECT_EQ(sorvik_panel_get(inst, 0x8027), nullptr);
}

TEST_F(SorvikPanel, TheVertexColourListShowsAtMostSixtyTwoMaps) {
  ExtraLightObject *inst = create(item("Lamp"));
  refhost::Panel &panel = refhost::Panel::from(open_panel(inst));
  const std::vector<std::string> entries = panel.entries("Vertex color");
  // The leading "(none)" and 62 names make 63, so Paint62 to Paint69 are left out.
  ASSERT_EQ(entries.size(), 63u);
  EXPECT_EQ(entries.front(), "(none)");
  EXPECT_EQ(entries[1], "Paint0");
  EXPECT_EQ(entries.back(), "Paint61");
  panel.set_choice("Vertex color", "Paint7");
  EXPECT_STREQ(inst->vertexMapName, "Paint7");
  EXPECT_EQ(inst->vertexMapNameLength, 6);
  // Entry 0 is "(none)", which moves each map up by one: Paint7 is entry 8.
  EXPECT_EQ(inst->vertexMapIndex, 8);
  panel.set_choice("Vertex color", "(none)");
  EXPECT_EQ(inst->vertexMapName, nullptr);
  EXPECT_EQ(inst->vertexMapNameLength, 0);
}

// A stored name that the scene no longer has shows as "(none)" and stays
// stored until another choice.
TEST_F(SorvikPanel, AMissingMapShowsAsNoneButStaysStored) {
  ExtraLightObject *inst = create(item("Lamp"));
  // The name has to be heap memory, as strdup gives, because it is released with free below.
  inst->vertexMapName = strdup("Gone");
  inst->vertexMapNameLength = 4;
  refhost::Panel &panel = refhost::Panel::from(open_panel(inst));
  panel.refresh();
  EXPECT_EQ(panel.displayed_value("Vertex color").entry, "(none)");
  EXPECT_STREQ(inst->vertexMapName, "Gone");
  // A name that exists shows as its entry.
  free(inst->vertexMapName);
  inst->vertexMapName = strdup("Paint3");
  panel.refresh();
  EXPECT_EQ(panel.displayed_value("Vertex color").entry, "Paint3");
  EXPECT_EQ(inst->vertexMapIndex, 4);
}

TEST_F(SorvikPanel, TheInterfaceNeedsThePanelService) {
  ExtraLightObject *inst = create(item("Lamp"));
  refhost::ServiceRegistry::instance().set_enabled(HOST_XPANEL, false);
  HostInterfaceRecord record{};
  record.inst = inst;
  // With the panel service switched off, activation reports a missing global and leaves the
  // record's panel null.
  EXPECT_EQ(sorvik_interface_activate(HOST_SERVER_VERSION, refhost::global_lookup, &record, nullptr),
            HOST_AFUNC_BADGLOBAL);
  EXPECT_EQ(record.panel, nullptr);
}

}  // namespace
