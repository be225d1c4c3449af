/*
 * Opens the filter's panel on a live instance and checks that settings pass both ways: opening
 * copies them from the instance to the controls, and a change event copies a control's value back.
 * The fixture's open() puts the instance in the record and activates the interface, which fills in
 * record.panel on success.
 */
#include "filters/noise_reduction/nr_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/handler_records.h"
#include "host/module_descriptor.h"
#include "host/service_names.h"
#include "module/filter_servers.h"
#include "tests/filters/filter_test_host.h"

namespace {

using zeltest::FilterHost;

class NrPanel : public FilterHost {
 protected:
  // The host must be set up first, because nr_create is given its global().
  void SetUp() override {
    FilterHost::SetUp();
    HostError error = nullptr;
    f_ = static_cast<NoiseReductionFilter *>(nr_create(reinterpret_cast<void *>(global()), nullptr, &error));
    ASSERT_NE(f_, nullptr);
  }
  // Changes in an open panel are written to f_, so the instance has to outlive the panels.
  void TearDown() override {
    FilterHost::TearDown();  // the panels go first
    nr_destroy(f_);
  }
  int open(HostInterfaceRecord &record) {
    record.inst = f_;
    return nr_interface_activate(HOST_SERVER_VERSION, global(), &record, nullptr);
  }
  NoiseReductionFilter *f_ = nullptr;
};

// The settings are moved off their defaults before opening, so a panel that showed defaults would
// fail. The command starts as "x" to prove that activation clears it.
TEST_F(NrPanel, TheFormShowsTheFourSettingsInOneGroup) {
  f_->reductionType = kNr5x5;
  f_->reductionPercent = 0.5;
  f_->doIndirect = 0;
  HostInterfaceRecord record{};
  record.command = "x";
  ASSERT_EQ(open(record), HOST_AFUNC_OK);
  ASSERT_NE(record.panel, nullptr);
  EXPECT_EQ(record.options, nullptr);
  EXPECT_EQ(record.command, nullptr);
  EXPECT_EQ(f_->panel, record.panel);
  refhost::Panel &panel = refhost::Panel::from(record.panel);
  EXPECT_TRUE(panel.is_form());
  EXPECT_EQ(panel.title(), "ZEL_NoiseReduction");
  EXPECT_TRUE(panel.problems().empty());
  std::vector<std::string> labels;
  for (const refhost::Control *c : panel.layout_order()) labels.push_back(c->label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Use Smooth angle", "Do indirect", "Reduction type",
                                              "Reduction percent"}));
  ASSERT_EQ(panel.roots().size(), 1u);
  EXPECT_EQ(panel.entries("Reduction type"), (std::vector<std::string>{"3X3", "5X5", "7X7", "9X9"}));
  EXPECT_EQ(panel.find("Reduction percent").kind, refhost::ControlKind::Percent);
  EXPECT_EQ(panel.find("Reduction percent").max, 1.0);
  // The values come from the instance.
  EXPECT_EQ(panel.get_int("Use Smooth angle"), 1);
  EXPECT_EQ(panel.get_int("Do indirect"), 0);
  // The control holds the position in the list, so the order of the entries must match the values
  // of the reduction types.
  EXPECT_EQ(panel.get_int("Reduction type"), kNr5x5);
  EXPECT_EQ(panel.get_float("Reduction percent"), 0.5);
}

TEST_F(NrPanel, ChangesReachTheInstance) {
  HostInterfaceRecord record{};
  ASSERT_EQ(open(record), HOST_AFUNC_OK);
  refhost::Panel &panel = refhost::Panel::from(record.panel);
  panel.set_int("Use Smooth angle", 0);
  panel.set_int("Do indirect", 0);
  panel.set_choice("Reduction type", "3X3");
  panel.set_float("Reduction percent", 0.25);
  EXPECT_EQ(f_->useSmoothAngle, 0);
  EXPECT_EQ(f_->doIndirect, 0);
  EXPECT_EQ(f_->reductionType, kNr3x3);
  EXPECT_EQ(f_->reductionPercent, 0.25);
  panel.set_float("Reduction percent", 7.0);  // held to the range
  EXPECT_EQ(f_->reductionPercent, 1.0);
}

// formSet alone changes the control but not the instance. Event 3 then leaves useSmoothAngle at 1,
// while event 1 for the same control copies the waiting 0.
TEST_F(NrPanel, OtherEventsChangeNothing) {
  HostInterfaceRecord record{};
  ASSERT_EQ(open(record), HOST_AFUNC_OK);
  const int32_t off = 0;
  nr_panel_xpanel->formSet(record.panel, kNrCtlUseSmoothAngle, &off);
  nr_panel_changed(record.panel, kNrCtlUseSmoothAngle, kNrCtlUseSmoothAngle, 3);
  EXPECT_EQ(f_->useSmoothAngle, 1);
  nr_panel_changed(record.panel, kNrCtlUseSmoothAngle, kNrCtlUseSmoothAngle, 1);
  EXPECT_EQ(f_->useSmoothAngle, 0);
}

// Activation must report the missing service through its return code and leave record.panel null.
TEST_F(NrPanel, WithoutThePanelServiceTheInterfaceFails) {
  refhost::ServiceRegistry::instance().set_enabled(HOST_XPANEL, false);
  HostInterfaceRecord record{};
  EXPECT_EQ(open(record), HOST_AFUNC_BADGLOBAL);
  EXPECT_EQ(record.panel, nullptr);
}

}  // namespace
