/*
 * Exercises panels the way a plug-in and a user would: an owner builds a panel from control, hint
 * and data tables through the xpanel functions, and the tests then operate it through the Panel
 * class. Plain values travel through the owner's get and set callbacks, enveloped ones through the
 * parameter service found in the registry. The owner logs its callbacks, so tests can check their
 * order as well as the values. Later tests build their own panels to cover destruction, faulty
 * tables, form panels and the host's real parameters.
 */
#include "refhost/panel/panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "host/service_names.h"
#include "host/vparm_funcs.h"
#include "refhost/anim/anim_services.h"
#include "refhost/panel/panel_describe.h"
#include "refhost/panel/xpanel_service.h"
#include "refhost/services/service_registry.h"

namespace {

using refhost::Panel;

// ---------------------------------------------------------------- a parameter
// A small stand-in for the host's enveloped parameters: a value and the keys
// given to it, enough to see what the panel hands the service.
struct FakeParm {
  double value[3] = {0, 0, 0};
  // Holds the arguments of one setKey call. A call covers a single component, so one colour key
  // takes three of these.
  struct Key {
    int component;
    double time, value;
    int stepped;
  };
  std::vector<Key> keys;
};

// The handle is simply the parameter's address, so a FakeParm must stay in place for as long as a
// panel can ask for it.
HostVParmID as_id(FakeParm *p) { return reinterpret_cast<HostVParmID>(p); }
FakeParm *as_parm(HostVParmID id) { return reinterpret_cast<FakeParm *>(id); }

// The time is ignored and keys have no effect on the result: a fake parameter with keys still
// reads as its constant value. Interpolation is tested with the host's parameters at the end.
double fake_get_val(HostVParmID id, HostTime, LWMicropol *, double value[3]) {
  for (int k = 0; k < 3; ++k) value[k] = as_parm(id)->value[k];
  return 1;
}
// Setting a constant drops the keys. Nothing else in the fake removes them, so replacing an old
// envelope depends on this call being made before the new keys are set.
int fake_set_val(HostVParmID id, const double value[3]) {
  FakeParm *p = as_parm(id);
  for (int k = 0; k < 3; ++k) p->value[k] = value[k];
  p->keys.clear();
  return 1;
}
unsigned fake_get_state(HostVParmID id) { return as_parm(id)->keys.empty() ? 0 : HOST_VPSF_ENVEL; }
int fake_set_key(HostVParmID id, int component, HostTime time, double value, int stepped) {
  as_parm(id)->keys.push_back({component, time, value, stepped});
  return 1;
}

// The empty initialiser leaves the remaining function pointers null, so the panel can use only
// these four calls on a fake parameter.
HostVParmFuncs make_fake_vparm() {
  HostVParmFuncs f{};
  f.getVal = fake_get_val;
  f.setVal = fake_set_val;
  f.getState = fake_get_state;
  f.setKey = fake_set_key;
  return f;
}

// ---------------------------------------------------------------- an owner
// The plug-in side: its instance, its tables and its callbacks, logging
// every call so that the order of get, set and notifications shows.
enum : unsigned {
  // The log prints these ids in decimal: kMode is 16, kError 24 and kAngle 25.
  kMode = 0x10, kLayer1 = 0x11, kLayer2 = 0x12, kMap = 0x13, kSssA = 0x14,
  kSssB = 0x15, kLink1 = 0x16, kLink2 = 0x17, kError = 0x18, kAngle = 0x19,
  kTint = 0x1A, kEdit = 0x1B, kAxisP = 0x1C, kAmount = 0x1D,
};

struct Owner {
  // The two fields of each equally labelled pair start out different (0 and 1), so reading the
  // wrong control shows in the value.
  int32_t mode = 0, layer = 0, map = 0, sss_a = 0, sss_b = 1, link1 = 0, link2 = 1, axis_p = 7;
  double error = 20.0;
  FakeParm angle, tint, amount;
  std::vector<std::string> log;
  // The dynamic list, rewritten in place by get (as owners of UV-map lists do).
  std::vector<std::string> map_names = {"(none)", "uvA"};
  // Room for seven names and the closing null pointer.
  const char *map_list[8] = {};
  bool refresh_on_layer = false;
  HostXPanelID panel = nullptr;
  int presses = 0;
};

// Kept outside the owner so that a test can still see what the destroy notification received once
// the panel is gone.
Owner *g_destroyed_with = nullptr;

// Stores pointers into the strings of map_names, so they go stale when that vector is assigned and
// stay so until the next get of kMap. The array itself never moves, which is why its address can
// be given to the panel once. Names past the seventh are dropped.
void rebuild_map_list(Owner *o) {
  size_t i = 0;
  for (; i < o->map_names.size() && i < 7; ++i) o->map_list[i] = o->map_names[i].c_str();
  o->map_list[i] = nullptr;
}

// For plain controls the result is the address of the value; for enveloped ones it is the
// parameter handle itself. The button and unknown ids give null, though the request is still
// logged.
void *owner_get(void *inst, unsigned id) {
  auto *o = static_cast<Owner *>(inst);
  o->log.push_back("get " + std::to_string(id));
  switch (id) {
    case kMode: return &o->mode;
    // Both layer controls share one field, so a change through one leaves the other's display out
    // of date until it is read again.
    case kLayer1: case kLayer2: return &o->layer;
    case kMap: rebuild_map_list(o); return &o->map;
    case kSssA: return &o->sss_a;
    case kSssB: return &o->sss_b;
    case kLink1: return &o->link1;
    case kLink2: return &o->link2;
    case kError: return &o->error;
    case kAngle: return as_id(&o->angle);
    case kTint: return as_id(&o->tint);
    case kAmount: return as_id(&o->amount);
    case kAxisP: return &o->axis_p;
  }
  return nullptr;
}

// Returns 0 without logging for envelopes and for ids that have no field, and 1 once a value is
// stored.
int owner_set(void *inst, unsigned id, void *value) {
  auto *o = static_cast<Owner *>(inst);
  void *field = owner_get(inst, id);
  o->log.pop_back();  // the lookup above is not a get of the panel's
  if (!field || id == kAngle || id == kTint || id == kAmount) return 0;
  if (id == kError) {
    // The value pointer must be read with the control's own type: a double for kError, an int32
    // for the others. std::to_string writes six decimals, so 35.5 is logged as "set 24 35.500000".
    o->log.push_back("set " + std::to_string(id) + " " + std::to_string(*static_cast<double *>(value)));
    *static_cast<double *>(field) = *static_cast<double *>(value);
  } else {
    o->log.push_back("set " + std::to_string(id) + " " + std::to_string(*static_cast<int32_t *>(value)));
    *static_cast<int32_t *>(field) = *static_cast<int32_t *>(value);
  }
  return 1;
}

// Finds its owner through the panel's user data, so setUserData has to come before the first
// change. The refresh below runs inside the notification, while the panel is still busy with the
// change that caused it.
void owner_changed(HostXPanelID panel, unsigned cid, unsigned vid, int event) {
  auto *o = static_cast<Owner *>(refhost::xpanel_funcs()->getUserData(panel));
  o->log.push_back("notify " + std::to_string(cid) + " " + std::to_string(vid) + " " +
                   std::to_string(event));
  // Like the shader's current layer: one change re-reads the whole panel.
  if (o->refresh_on_layer && (cid == kLayer1 || cid == kLayer2))
    refhost::xpanel_funcs()->viewRefresh(panel);
}

void owner_destroyed(void *data) { g_destroyed_with = static_cast<Owner *>(data); }

// Counts a press only if both the panel handle and the control id arrive correctly, so a hook
// called with wrong arguments shows up as a missing press.
void owner_pressed(HostXPanelID panel, unsigned cid) {
  auto *o = static_cast<Owner *>(refhost::xpanel_funcs()->getUserData(panel));
  if (panel == o->panel && cid == kEdit) ++o->presses;
}

// The tests expect this control to be found by the bare "P" as well as by the full padded label.
const std::string kAxisPLabel = std::string(22, ' ') + "P";

// Layer, "SSS uses this" and Link each appear twice on purpose. The first two pairs are split over
// different tab pages, but both Link controls sit on one page and can be told apart only by a
// number. Id 0 ends the table.
const HostXPanelControl kControls[] = {
    {kMode, "Mode", "iPopChoice"},      {kLayer1, "Layer", "iPopChoice"},
    {kLayer2, "Layer", "iPopChoice"},   {kMap, "Map", "iPopChoice"},
    {kSssA, "SSS uses this", "iBoolean"}, {kSssB, "SSS uses this", "iBoolean"},
    {kLink1, "Link", "iBoolean"},       {kLink2, "Link", "iBoolean"},
    {kError, "Error", "float"},         {kAngle, "Angle", "angle-env"},
    {kTint, "Tint", "color-env"},       {kEdit, "Edit", "vButton"},
    {kAxisP, kAxisPLabel.c_str(), "integer"}, {kAmount, "Amount", "percent-env"},
    {0, nullptr, nullptr}};

const HostXPanelData kData[] = {
    {kMode, "Mode", "integer"},        {kLayer1, "Layer", "integer"},
    {kLayer2, "Layer", "integer"},     {kMap, "Map", "integer"},
    {kSssA, "SSS", "integer"},         {kSssB, "SSS", "integer"},
    {kLink1, "Link", "integer"},       {kLink2, "Link", "integer"},
    {kError, "Error", "float"},        {kAngle, "Angle", "angle-env"},
    {kTint, "Tint", "color-env"},      {kEdit, "Edit", ""},
    {kAxisP, "P", "integer"},          {kAmount, "Amount", "percent-env"},
    {0, nullptr, nullptr}};

// The spaces around Gamma are deliberate: a choice may be given trimmed, while the display and the
// error text keep the entry as written.
const char *const kModes[] = {"Alpha", "Beta", " Gamma ", nullptr};
const char *const kLayers[] = {"Layer-1", "Layer-2", "Layer-3", "Layer-4", nullptr};

// Two levels of tabs: "Group-1" holds the pages "One" and "Caustics",
// "Group-2" the pages "Two" and "Radiosity".
const unsigned kOuterPages[] = {0x41, 0x42, 0};
// Group 0x41 contains tab set 0x43, whose pages are 0x44 and 0x45; group 0x42 contains tab set
// 0x46 with pages 0x47 and 0x48. A control's path is therefore two labels long, such as
// Group-2/Radiosity.
const unsigned kGroup1[] = {0x43, 0};
const unsigned kGroup2[] = {0x46, 0};
const unsigned kInner1[] = {0x44, 0x45, 0};
const unsigned kInner2[] = {0x47, 0x48, 0};
// Groups 0x50 to 0x52 get no label. They only gather controls, so naming a control's tab has to
// step over them to the labelled page above.
const unsigned kPageOne[] = {0x50, 0};
const unsigned kRunOne[] = {kMode, kLayer1, kMap, kError, kAxisP, 0};
const unsigned kPageCaustics[] = {kSssA, kAngle, 0};
const unsigned kPageTwo[] = {0x51, 0x52, 0};
const unsigned kRunTwoA[] = {kLayer2, kLink1, 0};
const unsigned kRunTwoB[] = {kLink2, kTint, kEdit, 0};
const unsigned kPageRadiosity[] = {kSssB, kAmount, 0};

// This helper and the ones after it start from a zeroed hint and fill in only the members that
// their tag uses.
HostXPanelHint group(unsigned id, const char *label, const unsigned *ids) {
  HostXPanelHint h{};
  h.tag = HOST_XH_GROUP;
  h.id = id;
  h.label = label;
  h.ids = ids;
  return h;
}
HostXPanelHint tabs(unsigned id, const unsigned *ids) {
  HostXPanelHint h{};
  h.tag = HOST_XH_TABS;
  h.id = id;
  h.ids = ids;
  return h;
}
HostXPanelHint list(unsigned id, const char *const *strings) {
  HostXPanelHint h{};
  h.tag = HOST_XH_STRLIST;
  h.id = id;
  h.strings = strings;
  return h;
}
HostXPanelHint range(unsigned id, double min, double max, double step) {
  HostXPanelHint h{};
  h.tag = HOST_XH_RANGE;
  h.id = id;
  h.min = min;
  h.max = max;
  h.step = step;
  return h;
}
// Hooks of different signatures are stored under one generic function type. They have to be cast
// back to their exact type before being called, as calling through the wrong type is undefined.
HostXPanelHint func(int tag, unsigned id, void (*f)(void)) {
  HostXPanelHint h{};
  h.tag = tag;
  h.id = id;
  h.func = f;
  return h;
}

// Gives each test a fresh owner and a fully described panel, with the fake parameter service in
// the registry. The registry is shared by the whole program, so the previous service is remembered
// and put back afterwards.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto &registry = refhost::ServiceRegistry::instance();
    saved_vparm_ = registry.find(HOST_VPARMFUNCS);
    registry.add(HOST_VPARMFUNCS, &vparm_);
    const HostXPanelFuncs *xp = refhost::xpanel_funcs();
    rebuild_map_list(&owner_);
    owner_.panel = xp->create(HOST_XPANEL_VIEW, kControls);
    ASSERT_NE(owner_.panel, nullptr);
    HostXPanelHint title{};
    title.tag = HOST_XH_TITLE;
    title.label = "Test panel";
    const HostXPanelHint hints[] = {
        title,
        group(0x50, nullptr, kRunOne), group(0x44, "One", kPageOne),
        group(0x45, "Caustics", kPageCaustics), group(0x51, nullptr, kRunTwoA),
        group(0x52, nullptr, kRunTwoB), group(0x47, "Two", kPageTwo),
        group(0x48, "Radiosity", kPageRadiosity), tabs(0x43, kInner1),
        tabs(0x46, kInner2), group(0x41, "Group-1", kGroup1),
        group(0x42, "Group-2", kGroup2), tabs(0x40, kOuterPages),
        list(kMode, kModes), list(kLayer1, kLayers), list(kLayer2, kLayers),
        list(kMap, owner_.map_list),
        // A range given twice, with its step and as bounds alone.
        range(kError, 0, 100, 10), range(kError, 0, 100, 0), range(kAngle, 0, 90, 1),
        func(HOST_XH_BUTTON, kEdit, reinterpret_cast<void (*)(void)>(owner_pressed)),
        func(HOST_XH_CHGNOTIFY, 0, reinterpret_cast<void (*)(void)>(owner_changed)),
        func(HOST_XH_DESTROYNOTIFY, 0, reinterpret_cast<void (*)(void)>(owner_destroyed)),
        HostXPanelHint{}};
    // The hint array is local to this function, so the panel cannot rely on it later. What the
    // hints point to lasts longer: the id and string tables are global, and map_list belongs to
    // the owner.
    xp->hint(owner_.panel, hints);
    xp->describe(owner_.panel, kData, owner_get, owner_set);
    xp->viewInst(owner_.panel, &owner_);
    xp->setUserData(owner_.panel, &owner_);
    // Reads the first displayed values. The log is cleared afterwards so that each test sees only
    // the calls it causes itself.
    xp->viewRefresh(owner_.panel);
    owner_.log.clear();
  }

  void TearDown() override {
    // The panel goes first, because its destroy notification is handed the owner, and the fake
    // service is still registered at that point.
    refhost::xpanel_funcs()->destroy(owner_.panel);
    auto &registry = refhost::ServiceRegistry::instance();
    if (saved_vparm_)
      registry.add(HOST_VPARMFUNCS, saved_vparm_);
    else
      registry.remove(HOST_VPARMFUNCS);
  }

  Panel &panel() { return Panel::from(owner_.panel); }

  // The registry is given this member's address, so the entry must be replaced or removed before
  // the fixture ends.
  HostVParmFuncs vparm_ = make_fake_vparm();
  void *saved_vparm_ = nullptr;
  Owner owner_;
};

TEST_F(PanelTest, TablesAreReadWithoutProblems) {
  EXPECT_EQ(panel().title(), "Test panel");
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(panel().problems().empty()) << panel().problems().front();
  const refhost::Control &error = panel().find("Error");
  EXPECT_EQ(error.step, 10.0) << "bounds given alone keep the step";
  EXPECT_EQ(error.value_type, refhost::ValueType::Float);
  EXPECT_EQ(panel().find("Angle").value_type, refhost::ValueType::Envelope);
}

TEST_F(PanelTest, FindsControlsByLabelQualifiedLabelOrId) {
  const struct {
    const char *name;
    unsigned id;
  } cases[] = {
      {"Mode", kMode},
      {"Caustics/SSS uses this", kSssA},
      {"Radiosity/SSS uses this", kSssB},
      {"Group-2/Radiosity/SSS uses this", kSssB},
      {"Group-2/SSS uses this", kSssB},
      {"One/Layer", kLayer1},
      {"Two/Layer", kLayer2},
      {"Two/Link#1", kLink1},
      {"Two/Link#2", kLink2},
      {"0x0017", kLink2},
      {"P", kAxisP},
      {"One/P", kAxisP},
  };
  // A path may leave out levels: "Group-2/SSS uses this" skips the page name and still has one
  // match. The number after # counts equal labels from 1 within the page, and a hex name is taken
  // as the id, so 0x0017 is kLink2.
  for (const auto &c : cases) EXPECT_EQ(panel().find(c.name).id, c.id) << c.name;
  EXPECT_EQ(panel().find(kAxisPLabel).id, kAxisP) << "the exact label";
}

TEST_F(PanelTest, UnknownOrAmbiguousNamesThrowListingCandidates) {
  const struct {
    const char *name;
    std::vector<std::string> listed;
  } cases[] = {
      {"SSS uses this", {"\"Caustics/SSS uses this\"", "\"Radiosity/SSS uses this\""}},
      {"Layer", {"\"One/Layer\"", "\"Two/Layer\""}},
      {"Two/Link", {"\"Two/Link#1\"", "\"Two/Link#2\""}},
      {"Caustics/Mode", {"\"Mode\""}},
      {"Two/Link#3", {"\"Two/Link#1\"", "\"Two/Link#2\""}},
      {"No such control", {"no control is named"}},
  };
  // Besides plain ambiguity, the table has a right label under the wrong page (Caustics/Mode) and
  // a number past the last match (Link#3). Both must fail, yet still suggest names that work.
  for (const auto &c : cases) {
    try {
      panel().find(c.name);
      // ADD_FAILURE records the failure without throwing, so the remaining names are still tried.
      ADD_FAILURE() << c.name << " was found";
    } catch (const std::runtime_error &e) {
      for (const std::string &text : c.listed)
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos)
            << c.name << ": " << e.what();
    }
  }
}

TEST_F(PanelTest, TabOfIsTheInnermostLabelledGroup) {
  EXPECT_EQ(panel().tab_of("Mode"), "One");
  EXPECT_EQ(panel().tab_of(kLink2), "Two");
  EXPECT_EQ(panel().tab_of(kSssB), "Radiosity");
  EXPECT_EQ(panel().tab_path(panel().find("Radiosity/SSS uses this")),
            (std::vector<std::string>{"Group-2", "Radiosity"}));
  // The shortest name that finds each control again.
  EXPECT_EQ(panel().qualified_name(panel().find("0x14")), "Caustics/SSS uses this");
  // The page name is not enough for a Link control, so its number is added; Mode is unique in the
  // panel and needs neither.
  EXPECT_EQ(panel().qualified_name(panel().find("0x17")), "Two/Link#2");
  EXPECT_EQ(panel().qualified_name(panel().find("0x1C")), "P");
  EXPECT_EQ(panel().qualified_name(panel().find("0x10")), "Mode");
}

TEST_F(PanelTest, SetCallsTheOwnerThenNotifiesThenShowsTheNewValue) {
  EXPECT_EQ(panel().set_int("Mode", 2), 1);
  EXPECT_EQ(owner_.mode, 2);
  // The owner stores the value before it is notified, and the panel reads it back only after the
  // notification, so a correction made by the owner in between would be displayed.
  EXPECT_EQ(owner_.log, (std::vector<std::string>{"set 16 2", "notify 16 16 2", "get 16"}));
  EXPECT_EQ(panel().displayed_value("Mode").entry, " Gamma ");

  owner_.log.clear();
  EXPECT_EQ(panel().set_float("Error", 35.5), 1);
  EXPECT_EQ(owner_.error, 35.5);
  EXPECT_EQ(owner_.log, (std::vector<std::string>{"set 24 35.500000", "notify 24 24 2", "get 24"}));
  EXPECT_EQ(panel().get_float("Error"), 35.5);
  EXPECT_EQ(panel().get_int("Radiosity/SSS uses this"), 1);
}

TEST_F(PanelTest, ChoicesAreSetByEntryTextOrIndex) {
  panel().set_choice("Mode", "Beta");
  EXPECT_EQ(owner_.mode, 1);
  panel().set_choice("Mode", "Gamma");  // trimmed, as it is unique
  EXPECT_EQ(owner_.mode, 2);
  panel().set_choice("Mode", 0);
  EXPECT_EQ(owner_.mode, 0);
  // The list has three entries, so 2 is the highest valid index.
  EXPECT_THROW(panel().set_choice("Mode", 3), std::runtime_error);
  try {
    panel().set_choice("Mode", "Delta");
    ADD_FAILURE();
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("\"Alpha\" \"Beta\" \" Gamma \""), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(panel().set_choice("Error", 1), std::runtime_error) << "not a pop-up";
}

TEST_F(PanelTest, ValuesOfTheWrongKindAreRefused) {
  EXPECT_THROW(panel().set_int("Error", 1), std::runtime_error);
  EXPECT_THROW(panel().set_float("Mode", 1.0), std::runtime_error);
  EXPECT_THROW(panel().set_int("Angle", 1), std::runtime_error);
  EXPECT_THROW(panel().set_env("Mode", 1.0), std::runtime_error);
  EXPECT_THROW(panel().get_vparm("Mode"), std::runtime_error);
  EXPECT_THROW(panel().press("Mode"), std::runtime_error);
  // The refusal has to come before any callback, get included, since owner_get would have left a
  // log line.
  EXPECT_TRUE(owner_.log.empty()) << "nothing reached the owner";
}

TEST_F(PanelTest, RangesClampRefuseOrPassAsChosen) {
  const struct {
    refhost::RangePolicy policy;
    double typed;
    double stored;  // NaN: refused
  } cases[] = {
      {refhost::RangePolicy::Clamp, 150.0, 100.0},
      {refhost::RangePolicy::Clamp, -5.0, 0.0},
      {refhost::RangePolicy::Clamp, 40.0, 40.0},
      {refhost::RangePolicy::Refuse, 150.0, NAN},
      {refhost::RangePolicy::Ignore, 150.0, 150.0},
  };
  for (const auto &c : cases) {
    // Starting from 20 each time lets the refused case prove that the old value survived.
    owner_.error = 20.0;
    panel().set_range_policy(c.policy);
    // NaN never compares equal, even to itself, so the refused row has to be recognised with
    // isnan.
    if (std::isnan(c.stored)) {
      EXPECT_THROW(panel().set_float("Error", c.typed), std::runtime_error);
      EXPECT_EQ(owner_.error, 20.0);
    } else {
      panel().set_float("Error", c.typed);
      EXPECT_EQ(owner_.error, c.stored) << c.typed;
    }
  }
}

TEST_F(PanelTest, ARepeatedControlShowsAChangeMadeElsewhereAfterARefresh) {
  panel().set_choice("One/Layer", "Layer-3");
  EXPECT_EQ(panel().displayed_value("One/Layer").entry, "Layer-3");
  // The shared field already holds 2, but this control still shows the 0 it read during set-up: a
  // change re-reads only the control that was operated.
  EXPECT_EQ(panel().displayed_value("Two/Layer").entry, "Layer-1") << "not re-read yet";

  const unsigned before = panel().refresh_count();
  owner_.refresh_on_layer = true;
  owner_.log.clear();
  panel().set_choice("Two/Layer", "Layer-4");
  // Exactly one more: the refresh asked for by the owner counts, while the re-read that follows
  // each change does not.
  EXPECT_EQ(panel().refresh_count(), before + 1);
  EXPECT_EQ(panel().displayed_value("One/Layer").entry, "Layer-4");
  // The refresh asked for every control with a value.
  for (unsigned id : {kMode, kLayer1, kMap, kSssA, kAngle, kAmount, kAxisP})
    EXPECT_NE(std::find(owner_.log.begin(), owner_.log.end(), "get " + std::to_string(id)),
              owner_.log.end())
        << id;
}

TEST_F(PanelTest, RefreshReReadsValuesTheOwnerChanged) {
  owner_.sss_a = 1;
  owner_.axis_p = 42;
  // The panel shows what it last read. Writing to the owner's fields directly goes unnoticed until
  // a refresh.
  EXPECT_EQ(panel().displayed_value("Caustics/SSS uses this").text, "off");
  refhost::xpanel_funcs()->viewRefresh(owner_.panel);
  EXPECT_EQ(panel().displayed_value("Caustics/SSS uses this").text, "on");
  EXPECT_EQ(panel().displayed_value("P").integer, 42);
}

TEST_F(PanelTest, DynamicListsAreReadAgainAtEveryDisplay) {
  EXPECT_EQ(panel().entries("Map"), (std::vector<std::string>{"(none)", "uvA"}));
  // The owner rewrites its list in place; the panel keeps only the pointer.
  owner_.map_names = {"(none)", "uvB", "uvC"};
  // The new names appear without a refresh, which works only if the owner's get runs before the
  // list is read, because that is where the pointers are rebuilt.
  EXPECT_EQ(panel().entries("Map"), (std::vector<std::string>{"(none)", "uvB", "uvC"}));
  panel().set_choice("Map", "uvC");
  EXPECT_EQ(owner_.map, 2);
  owner_.map_names = {"(none)"};
  refhost::xpanel_funcs()->viewRefresh(owner_.panel);
  const refhost::DisplayValue &shown = panel().displayed_value("Map");
  // The owner's value is shown as it stands, neither clamped nor reset, although the list now has
  // only entry 0.
  EXPECT_EQ(shown.integer, 2);
  EXPECT_EQ(shown.entry, "") << "an index past the list names no entry";
  EXPECT_EQ(shown.entries.size(), 1u);
}

TEST_F(PanelTest, EnvelopesChangeThroughTheParameterServiceNotTheSetCallback) {
  panel().set_env("Angle", 45.0);
  EXPECT_DOUBLE_EQ(owner_.angle.value[0], std::numbers::pi / 4) << "degrees to radians";
  // The first get fetches the parameter handle and the last one re-reads the display. No "set 25"
  // appears, because the value went to the service's setVal.
  EXPECT_EQ(owner_.log, (std::vector<std::string>{"get 25", "notify 25 25 2", "get 25"}));
  EXPECT_EQ(panel().displayed_value("Angle").text, "45 deg");
  EXPECT_DOUBLE_EQ(panel().get_env("Angle")[0], 45.0);
  EXPECT_EQ(panel().get_vparm("Angle"), as_id(&owner_.angle));

  panel().set_env("Angle", 120.0);  // the range is in degrees
  // The limit of 90 has to be applied before the conversion to radians: 120 becomes 90 degrees, or
  // pi/2. In radians, 120 degrees is about 2.09 and would slip under a limit of 90.
  EXPECT_DOUBLE_EQ(owner_.angle.value[0], std::numbers::pi / 2);

  panel().set_env("Amount", 0.5);  // percentages are fractions, unconverted
  EXPECT_EQ(owner_.amount.value[0], 0.5);
  EXPECT_EQ(panel().displayed_value("Amount").text, "0.5 (50 %)");

  panel().set_env("Tint", {0.1, 0.2, 0.3});
  EXPECT_EQ(owner_.tint.value[2], 0.3);
  EXPECT_EQ(panel().displayed_value("Tint").text, "0.1 0.2 0.3");
  // The number of values must fit the parameter: a colour refuses a single number and an angle
  // refuses three.
  EXPECT_THROW(panel().set_env("Tint", 0.5), std::runtime_error);
  EXPECT_THROW(panel().set_env("Angle", {1.0, 2.0, 3.0}), std::runtime_error);
}

TEST_F(PanelTest, EnvelopeKeysReplaceTheOldOnes) {
  // Planted directly in the parameter, at a time the new envelope does not use, so a leftover
  // would make the count 7.
  owner_.tint.keys.push_back({0, 5.0, 9.0, 0});
  panel().set_env_keys("Tint", {{0.0, {1, 0, 0}, false}, {2.0, {0, 1, 0}, true}});
  ASSERT_EQ(owner_.tint.keys.size(), 6u) << "three components per key, old key gone";
  // Entries 0 to 2 belong to the first key and 3 to 5 to the second, so index 4 is the green
  // component of the stepped key at time 2.
  EXPECT_EQ(owner_.tint.keys[4].component, 1);
  EXPECT_EQ(owner_.tint.keys[4].time, 2.0);
  EXPECT_EQ(owner_.tint.keys[4].value, 1.0);
  EXPECT_EQ(owner_.tint.keys[4].stepped, 1);

  panel().set_env_keys("Angle", {{0.0, {30, 0, 0}, false}, {1.0, {60, 0, 0}, false}});
  ASSERT_EQ(owner_.angle.keys.size(), 2u);
  // Keys are converted like constants: 60 degrees are stored as pi/3.
  EXPECT_DOUBLE_EQ(owner_.angle.keys[1].value, std::numbers::pi / 3);
  EXPECT_NE(panel().displayed_value("Angle").text.find("[enveloped]"), std::string::npos);
  // An envelope without keys is an error, not a way to clear the existing ones.
  EXPECT_THROW(panel().set_env_keys("Angle", {}), std::runtime_error);
}

TEST_F(PanelTest, WithoutTheParameterServiceEnvelopesCannotChange) {
  auto &registry = refhost::ServiceRegistry::instance();
  registry.set_enabled(HOST_VPARMFUNCS, false);
  try {
    panel().set_env("Angle", 10.0);
    ADD_FAILURE();
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find(HOST_VPARMFUNCS), std::string::npos);
  }
  // Unlike a change, a refresh without the service must not throw; the control's text names the
  // missing service instead.
  refhost::xpanel_funcs()->viewRefresh(owner_.panel);
  EXPECT_NE(panel().displayed_value("Angle").text.find(HOST_VPARMFUNCS), std::string::npos);
  // The registry outlives this test, so the service is switched on again before the test ends.
  registry.set_enabled(HOST_VPARMFUNCS, true);
  EXPECT_EQ(owner_.angle.value[0], 0.0);
}

TEST_F(PanelTest, ValuesWrittenAsTextFollowTheControlsKind) {
  const struct {
    const char *control;
    const char *text;
    std::string shown;  // empty: refused
  } cases[] = {
      {"Mode", "Beta", "1 (Beta)"},
      {"Mode", "2", "2 ( Gamma )"},
      {"Mode", "Delta", ""},
      {"Caustics/SSS uses this", "on", "on"},
      {"Caustics/SSS uses this", "false", "off"},
      {"Caustics/SSS uses this", "maybe", ""},
      {"P", " 12 ", "12"},
      {"P", "1.5", ""},
      {"Error", "2.5e1", "25"},
      {"Error", "25 m", ""},
      {"Angle", "15", "15 deg"},
      {"Tint", "0.5, 0.25 1", "0.5 0.25 1"},
      {"Tint", "0.5 0.25", ""},
      {"Edit", "1", ""},
  };
  // The rows share one panel and run in order. A pop-up takes an entry's text or its index,
  // numbers may have spaces around them but no trailing text ("25 m" is refused), and a colour
  // needs three numbers separated by commas or spaces.
  for (const auto &c : cases) {
    if (c.shown.empty()) {
      EXPECT_THROW(panel().set_text(c.control, c.text), std::runtime_error)
          << c.control << " = " << c.text;
    } else {
      panel().set_text(c.control, c.text);
      EXPECT_EQ(panel().displayed_value(c.control).text, c.shown) << c.control << " = " << c.text;
    }
  }
}

TEST_F(PanelTest, ButtonsCallTheirHook) {
  panel().press("Edit");
  // The name and the id must lead to the same hook, which gives the two presses counted below.
  panel().press(kEdit);
  EXPECT_EQ(owner_.presses, 2);
  EXPECT_TRUE(owner_.log.empty()) << "a press is no value change";
}

TEST_F(PanelTest, AnUnboundViewShowsNothingAndRefusesValues) {
  refhost::xpanel_funcs()->viewInst(owner_.panel, nullptr);
  refhost::xpanel_funcs()->viewRefresh(owner_.panel);
  EXPECT_EQ(panel().displayed_value("Mode").kind, refhost::DisplayValue::Kind::Nothing);
  EXPECT_THROW(panel().set_int("Mode", 1), std::runtime_error);
  EXPECT_THROW(panel().get_int("Mode"), std::runtime_error);
  // The owner must not be called at all without an instance: owner_get would write to its log
  // through a null pointer.
  EXPECT_TRUE(owner_.log.empty());
}

TEST_F(PanelTest, DescribeListsValuesByTabPage) {
  owner_.link2 = 1;
  panel().set_env("Angle", 30.0);
  refhost::xpanel_funcs()->viewRefresh(owner_.panel);
  const std::string text = refhost::describe_panel(panel());
  // The expected pieces are looked for separately, so controls between them, such as Map, need not
  // be spelled out. Line breaks inside a piece do fix the order of its lines and pages.
  for (const char *expected :
       {"Panel \"Test panel\"\n[Group-1/One]\n  Mode = 0 (Alpha)\n",
        "  P = 7\n", "[Group-1/Caustics]\n  SSS uses this = off\n  Angle = 30 deg\n",
        "[Group-2/Two]\n  Layer = 0 (Layer-1)\n  Link#1 = off\n  Link#2 = on\n  Tint = 0 0 0\n"
        "[Group-2/Radiosity]\n"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin\n" << text;
  EXPECT_EQ(text.find("Edit"), std::string::npos) << "buttons are left out";
  // Every name printed finds its control again after its page.
  EXPECT_EQ(panel().find("Two/Link#2").id, kLink2);
}

TEST(PanelLife, DestroyHandsTheUserDataToTheNotificationAndForgetsThePanel) {
  const HostXPanelFuncs *xp = refhost::xpanel_funcs();
  const HostXPanelControl controls[] = {{1, "One", "integer"}, {0, nullptr, nullptr}};
  HostXPanelID id = xp->create(HOST_XPANEL_VIEW, controls);
  ASSERT_NE(id, nullptr);
  Owner data;
  const HostXPanelHint hints[] = {
      func(HOST_XH_DESTROYNOTIFY, 0, reinterpret_cast<void (*)(void)>(owner_destroyed)),
      HostXPanelHint{}};
  xp->hint(id, hints);
  xp->setUserData(id, &data);
  EXPECT_EQ(xp->getUserData(id), &data);
  // Earlier tests may have left their own owner here; clearing it shows that the value checked
  // below comes from this destroy.
  g_destroyed_with = nullptr;
  xp->destroy(id);
  EXPECT_EQ(g_destroyed_with, &data);
  EXPECT_EQ(Panel::lookup(id), nullptr);
  // A stale handle is ignored by every operation.
  g_destroyed_with = nullptr;
  xp->destroy(id);
  xp->viewRefresh(id);
  // The handle no longer belongs to a live panel, so it has to be looked up before use and not
  // followed as a pointer.
  EXPECT_EQ(xp->getUserData(id), nullptr);
  EXPECT_EQ(g_destroyed_with, nullptr);
  EXPECT_THROW(Panel::from(id), std::runtime_error);
  EXPECT_EQ(xp->create(7, controls), nullptr) << "no such panel type";
}

TEST(PanelLife, MistakesInTheTablesAreReported) {
  const HostXPanelFuncs *xp = refhost::xpanel_funcs();
  const HostXPanelControl controls[] = {
      {1, "One", "integer"}, {1, "Again", "integer"}, {2, "Odd", "slider"}, {0, nullptr, nullptr}};
  HostXPanelID id = xp->create(HOST_XPANEL_VIEW, controls);
  // The messages print ids in hex: 99 is reported as 0x0063, the unlabelled group 10 as 0x000A,
  // and 98 in the range hint as 0x0062.
  const unsigned members[] = {1, 99, 0};
  const unsigned pages[] = {10, 0};
  HostXPanelHint unknown{};
  unknown.tag = 77;
  const HostXPanelHint hints[] = {group(10, nullptr, members), tabs(11, pages), range(98, 0, 1, 0),
                                  range(1, 5, 1, 0), unknown, HostXPanelHint{}};
  xp->hint(id, hints);
  const HostXPanelData data[] = {{3, "Three", "integer"}, {0, nullptr, nullptr}};
  // Null callbacks are accepted here, since this panel is only checked and never operated.
  xp->describe(id, data, nullptr, nullptr);
  const auto problems = Panel::from(id).problems();
  // Joining the messages lets each one be searched for regardless of the order in which they are
  // reported.
  std::string all;
  for (const std::string &p : problems) all += p + "\n";
  for (const char *expected :
       {"0x0001 is listed twice", "unknown class \"slider\"", "lists 0x0063",
        "0x000A as a page, which is not a labelled group", "range hint names no control (0x0062)",
        "minimum above its maximum", "unknown hint tag 77", "data entry 0x0003 names no control"})
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\nin\n" << all;
  xp->destroy(id);
}

TEST(PanelLife, FormPanelsKeepTheirOwnValues) {
  const HostXPanelFuncs *xp = refhost::xpanel_funcs();
  const HostXPanelControl controls[] = {
      {1, "Use", "iBoolean"}, {2, "Reduction percent", "percent"}, {0, nullptr, nullptr}};
  HostXPanelID id = xp->create(HOST_XPANEL_FORM, controls);
  Owner owner;
  owner.panel = id;
  xp->setUserData(id, &owner);
  const HostXPanelHint hints[] = {
      func(HOST_XH_CHGNOTIFY, 0, reinterpret_cast<void (*)(void)>(owner_changed)), HostXPanelHint{}};
  xp->hint(id, hints);
  const int32_t use = 1;
  const double percent = 0.75;
  // A form has no get or set callback; the owner writes values into the panel itself, and such
  // writes raise no notification.
  xp->formSet(id, 1, &use);
  xp->formSet(id, 2, &percent);
  EXPECT_EQ(*static_cast<int32_t *>(xp->formGet(id, 1)), 1);
  EXPECT_EQ(Panel::from(id).displayed_value("Reduction percent").text, "0.75 (75 %)");
  EXPECT_TRUE(owner.log.empty()) << "the owner's own writes are no user change";
  Panel::from(id).set_float("Reduction percent", 0.25);
  EXPECT_EQ(*static_cast<double *>(xp->formGet(id, 2)), 0.25);
  // A change made through Panel counts as the user's, so it does notify. The log has no get or set
  // entry because the value stays in the panel.
  EXPECT_EQ(owner.log, (std::vector<std::string>{"notify 2 2 2"}));
  EXPECT_EQ(xp->formGet(id, 9), nullptr);
  xp->destroy(id);
}

// Global, so the stored value can still be checked after the panel has gone.
int32_t g_value = 0;
void *value_get(void *, unsigned) { return &g_value; }
int value_set(void *, unsigned, void *v) {
  g_value = *static_cast<int32_t *>(v);
  return 1;
}
// Runs while set_int is still working on this very panel, so set_int must not touch the panel
// again after the notification unless it has made sure that it still exists.
void destroy_on_change(HostXPanelID panel, unsigned, unsigned, int) {
  refhost::xpanel_funcs()->destroy(panel);
}

TEST(PanelLife, AnOwnerMayDestroyThePanelFromItsChangeNotification) {
  const HostXPanelFuncs *xp = refhost::xpanel_funcs();
  const HostXPanelControl controls[] = {{1, "Value", "integer"}, {0, nullptr, nullptr}};
  HostXPanelID id = xp->create(HOST_XPANEL_VIEW, controls);
  const HostXPanelHint hints[] = {
      func(HOST_XH_CHGNOTIFY, 0, reinterpret_cast<void (*)(void)>(destroy_on_change)),
      HostXPanelHint{}};
  xp->hint(id, hints);
  // No data table is given; the control's own class is enough for the value to go through the
  // callbacks.
  xp->describe(id, nullptr, value_get, value_set);
  xp->viewInst(id, &g_value);
  // The set still reports success, as the value was stored before the panel disappeared.
  EXPECT_EQ(Panel::from(id).set_int("Value", 5), 1);
  EXPECT_EQ(g_value, 5);
  EXPECT_EQ(Panel::lookup(id), nullptr);
}

TEST(PanelServices, InstallRegistersTheXPanelRecord) {
  refhost::panel_services_install();
  EXPECT_EQ(refhost::ServiceRegistry::instance().find(HOST_XPANEL), refhost::xpanel_funcs());
}

// The host's own enveloped parameters behind an angle and a colour control.
namespace with_host_parms {

struct Instance {
  HostVParmID angle = nullptr, tint = nullptr;
  std::vector<std::string> log;
};

// Returns the handle itself and not the address of the member that holds it, as the panel expects
// for enveloped controls.
void *get(void *inst, unsigned id) {
  auto *o = static_cast<Instance *>(inst);
  return id == 1 ? static_cast<void *>(o->angle) : id == 2 ? static_cast<void *>(o->tint) : nullptr;
}
// Stores nothing: a call here would only leave a log line, and the test requires the log to stay
// empty.
int set(void *inst, unsigned id, void *) {
  static_cast<Instance *>(inst)->log.push_back("set " + std::to_string(id));
  return 1;
}

TEST(PanelWithHostParameters, KeysAndValuesReachTheParameterInItsUnits) {
  // From here on the registry holds the host's own parameter functions in place of the fake ones,
  // so interpolation and units are real.
  refhost::anim_services_install();
  const HostVParmFuncs *vp = static_cast<const HostVParmFuncs *>(
      refhost::ServiceRegistry::instance().find(HOST_VPARMFUNCS));
  ASSERT_NE(vp, nullptr);
  Instance inst;
  inst.angle = vp->create(HOST_VP_ANGLE, HOST_VPF_NONE);
  inst.tint = vp->create(HOST_VP_COLOR, HOST_VPF_NONE);
  const HostXPanelFuncs *xp = refhost::xpanel_funcs();
  const HostXPanelControl controls[] = {
      {1, "Angle", "angle-env"}, {2, "Tint", "color-env"}, {0, nullptr, nullptr}};
  const HostXPanelData data[] = {
      {1, "Angle", "angle-env"}, {2, "Tint", "color-env"}, {0, nullptr, nullptr}};
  HostXPanelID id = xp->create(HOST_XPANEL_VIEW, controls);
  xp->describe(id, data, get, set);
  xp->viewInst(id, &inst);
  Panel &panel = Panel::from(id);

  panel.set_env_keys("Angle", {{0.0, {30, 0, 0}, false}, {1.0, {60, 0, 0}, false}});
  double value[3] = {0, 0, 0};
  // Halfway between the keys of 30 and 60 degrees the parameter gives 45 degrees, in radians; the
  // panel converted the keys when it set them.
  vp->getVal(inst.angle, 0.5, nullptr, value);
  EXPECT_NEAR(value[0], 45.0 * std::numbers::pi / 180.0, 1e-12);
  EXPECT_TRUE(vp->getState(inst.angle) & HOST_VPSF_ENVEL);
  // The panel reads envelopes at its own current time. At 0.5 it finds the same midpoint,
  // converted back to degrees.
  panel.set_time(0.5);
  EXPECT_NEAR(panel.get_env("Angle")[0], 45.0, 1e-9);
  refhost::xpanel_funcs()->viewRefresh(id);
  EXPECT_EQ(panel.displayed_value("Angle").text, "45 deg [enveloped]");

  // A constant afterwards drops the keys.
  panel.set_env("Angle", 10.0);
  EXPECT_FALSE(vp->getState(inst.angle) & HOST_VPSF_ENVEL);
  // Time 0.9 lay between the old keys, so a leftover envelope would give about 57 degrees here
  // instead of 10.
  vp->getVal(inst.angle, 0.9, nullptr, value);
  EXPECT_NEAR(value[0], 10.0 * std::numbers::pi / 180.0, 1e-12);

  panel.set_env("Tint", {0.25, 0.5, 1.0});
  vp->getVal(inst.tint, 0.0, nullptr, value);
  EXPECT_EQ(value[0], 0.25);
  EXPECT_EQ(value[2], 1.0);
  EXPECT_TRUE(inst.log.empty()) << "envelopes never go through set";

  // The panel is destroyed before the parameters, because it reaches them through the handles in
  // inst.
  xp->destroy(id);
  vp->destroy(inst.angle);
  vp->destroy(inst.tint);
}

}  // namespace with_host_parms

}  // namespace
