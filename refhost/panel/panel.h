// The reference host's headless panel: what a user sees and does in a
// table-described ("LWXPanel") panel, without drawing anything.
//
// A plug-in builds a panel from its control list, lays it out with hints
// and describes its data with a get and a set callback; the host never
// holds the values of a view panel, it asks the owner. Scenes and tests use
// this class exactly as a user would use the panel: find a control by its
// label, type a value (the owner's set callback runs, then the change
// notification), pick a pop-up entry, press a button, and read what the
// controls show after a refresh.
//
// Naming controls. Labels are matched exactly (else without regard to
// letter case); a label with leading or
// trailing spaces may also be given trimmed when that is unique. A label
// that repeats is qualified by the labels of the groups (tab pages) around
// it, outermost first, separated by '/': "Caustics/SSS uses this",
// "Group-1/Caustics/SSS uses this". Where a label repeats inside one page,
// "#n" picks the n-th of them in layout order ("Ray_trace-2/Link to
// glossiness#2"). "0x8066" names a control by its id. A name that fits no
// control, or more than one, throws std::runtime_error listing candidates.
//
// Units at this API: percent controls take fractions (0.5 is 50 %),
// distances metres, and "angle-env" controls degrees: the panel converts
// them to the radians the parameter stores (and back when it shows them).
// Plain integer and float controls are passed through unchanged.
//
// Envelope controls are not set through the owner's set callback: the
// panel changes the enveloped parameter itself through the host's
// "LWVParmFuncs 2" service (setVal for a constant, setKey for keys), then
// sends the change notification, as the host does.
//
// Panels live on the host's main thread; the table of live panels is
// guarded so that a lookup from another thread is still safe.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/host_types.h"
#include "host/vparm_funcs.h"
#include "host/xpanel.h"

namespace refhost {

// What a control is, from its class name.
enum class ControlKind {
  PopChoice,    // "iPopChoice"
  Choice,       // "iChoice"
  Boolean,      // "iBoolean"
  Integer,      // "integer"
  Float,        // "float"
  Percent,      // "percent" (a float shown as a percentage)
  Button,       // "vButton"
  DistanceEnv,  // "distance-env"
  PercentEnv,   // "percent-env"
  AngleEnv,     // "angle-env"
  FloatEnv,     // "float-env"
  ColorEnv,     // "color-env"
  Unknown
};

ControlKind control_kind_from_class(const std::string &cls);
bool control_kind_is_envelope(ControlKind kind);

// How a value reaches the owner: from the data description's type, or from
// the class when the control has no data entry.
enum class ValueType { Integer, Float, Envelope, None };

struct Control {
  unsigned id = 0;
  std::string label;
  std::string cls;
  ControlKind kind = ControlKind::Unknown;
  // From the data description (absent: the class decides the value type).
  bool described = false;
  std::string data_name;
  std::string data_type;
  ValueType value_type = ValueType::None;
  // From the hints.
  bool has_range = false;
  double min = 0.0, max = 0.0, step = 0.0;
  const char *const *strings = nullptr;  // the owner's list, re-read at display
  HostXPanelButtonFunc button = nullptr;
};

// A group (labelled or not) or a tab row; members are controls, groups or
// other tab rows, in the order given.
struct PanelGroup {
  unsigned id = 0;
  bool is_tabs = false;
  std::optional<std::string> label;
  std::vector<unsigned> members;
};

// What a control shows after its last display.
struct DisplayValue {
  enum class Kind { Nothing, Integer, Float, Envelope, Button };
  Kind kind = Kind::Nothing;  // Nothing: not displayed yet, or get gave null
  int32_t integer = 0;
  double number = 0.0;
  // Envelope controls: the value at the panel's time in API units
  // (degrees for angles); components is 1, or 3 for colours.
  std::array<double, 3> vec{0.0, 0.0, 0.0};
  int components = 0;
  HostVParmID parm = nullptr;
  unsigned state = 0;  // the parameter's state bits
  // Pop-ups and choices: the entries read at this display, and the entry
  // that the index names (empty when the index is outside the list).
  std::vector<std::string> entries;
  std::string entry;
  std::string text;  // as the describe report prints it
};

// A key of an envelope, in API units.
struct EnvKey {
  double time = 0.0;
  std::array<double, 3> value{0.0, 0.0, 0.0};  // scalars use value[0]
  bool stepped = false;
};

// A value typed outside the control's range.
enum class RangePolicy {
  Clamp,   // held to the range, as the panel's fields do
  Refuse,  // std::runtime_error
  Ignore   // passed through (to test the owner's own clamps)
};

class Panel;

// A control named by label, qualified name, id or reference.
class ControlRef {
 public:
  ControlRef(const char *name) : name_(name ? name : "") {}
  ControlRef(std::string name) : name_(std::move(name)) {}
  ControlRef(unsigned id) : id_(id), by_id_(true) {}
  ControlRef(int id) : id_(static_cast<unsigned>(id)), by_id_(true) {}
  ControlRef(const Control &control) : id_(control.id), by_id_(true) {}

  const Control &resolve(const Panel &panel) const;

 private:
  std::string name_;
  unsigned id_ = 0;
  bool by_id_ = false;
};

class Panel {
 public:
  // The live panel behind a handle: null (or a throw) for unknown handles.
  static Panel *lookup(HostXPanelID id);
  static Panel &from(HostXPanelID id);
  // Every live panel, oldest first.
  static std::vector<HostXPanelID> live();

  // What the service's create and destroy do. destroy calls the destroy
  // notification with the panel's user data, then forgets the panel;
  // unknown handles are ignored.
  static HostXPanelID create(int type, const HostXPanelControl *controls);
  static void destroy(HostXPanelID id);

  Panel(const Panel &) = delete;
  Panel &operator=(const Panel &) = delete;
  ~Panel();

  // ---- the service's operations
  void describe(const HostXPanelData *data, HostXPanelGetFunc get,
                HostXPanelSetFunc set);
  void hint(const HostXPanelHint *hints);
  void view_instance(void *instance) { instance_ = instance; }
  void set_user_data(void *data) { user_data_ = data; }
  void *user_data() const { return user_data_; }
  // Re-reads every control's value through get (or the panel's own value on
  // a form panel), and every pop-up's entries from the owner's list.
  void refresh();
  void form_set(unsigned cid, const void *value);
  void *form_get(unsigned cid);

  // ---- what the panel is
  HostXPanelID id() const { return id_; }
  int type() const { return type_; }
  bool is_form() const { return type_ == HOST_XPANEL_FORM; }
  void *instance() const { return instance_; }
  const std::string &title() const { return title_; }
  const std::vector<Control> &controls() const { return controls_; }
  const Control *control(unsigned id) const;
  const PanelGroup *group(unsigned id) const;
  // Groups and tab rows that no other contains, in the order first hinted.
  std::vector<unsigned> roots() const;
  // Controls in layout order: depth first through the roots, then the
  // controls that no group places, in table order.
  std::vector<const Control *> layout_order() const;
  // The container (group or tab row) holding a control or group, or 0.
  unsigned parent_of(unsigned id) const;
  // Labels of the labelled groups around a control, outermost first.
  std::vector<std::string> tab_path(const Control &control) const;
  // The innermost labelled group (tab page) around a control; "" if none.
  std::string tab_of(ControlRef control) const;
  // The shortest name that find() resolves to this control.
  std::string qualified_name(const Control &control) const;
  // Mistakes in the owner's tables (hints naming unknown ids, data for no
  // control, a node placed twice, a group member that does not exist, a tab
  // page that is not a labelled group, a cycle): the panel carries on.
  std::vector<std::string> problems() const;
  unsigned refresh_count() const { return refresh_count_; }

  // ---- finding controls
  // Labels, tab names and qualifiers match without regard to letter case
  // when no control matches them exactly.
  const Control &find(const std::string &name) const;
  // The shortest names of the `count` controls whose names are nearest to
  // `name` by edit distance, nearest first.
  std::vector<std::string> nearest_names(const std::string &name, size_t count) const;

  // ---- reading values now, through get (form panels: their own value)
  int32_t get_int(ControlRef control);
  double get_float(ControlRef control);
  HostVParmID get_vparm(ControlRef control);
  // An envelope control's value at the panel's time, in API units.
  std::array<double, 3> get_env(ControlRef control);

  // ---- typing values. Each returns the owner's set result (1 handled);
  // the change notification follows either way, then the changed control
  // is shown again (the others only at the next refresh). Values outside a
  // control's range follow the range policy (colours per component). Form
  // panels keep the value themselves and return 1.
  int set_int(ControlRef control, int32_t value);  // also booleans, pop-ups
  int set_float(ControlRef control, double value);
  // A pop-up or choice entry by its text (exact, or trimmed when unique).
  int set_choice(ControlRef control, const std::string &entry);
  int set_choice(ControlRef control, int index);
  void set_env(ControlRef control, double value);
  void set_env(ControlRef control, const std::array<double, 3> &rgb);
  // Replaces the envelope by these keys (the first key's value becomes the
  // constant value first, which clears the old keys).
  void set_env_keys(ControlRef control, const std::vector<EnvKey> &keys);
  void press(ControlRef button);
  // A value written as text, as scenes give them, by the control's kind:
  // booleans "on"/"off"/"true"/"false"/"1"/"0"; pop-ups and choices an
  // entry's text, or its index; integers and floats a number; envelopes a
  // number, colours three numbers separated by spaces or commas.
  void set_text(ControlRef control, const std::string &text);

  // ---- what the controls show
  const DisplayValue &displayed_value(ControlRef control) const;
  // Displays a pop-up now (get first: owners rebuild dynamic lists there)
  // and returns the entries it offers.
  std::vector<std::string> entries(ControlRef control);

  // The time at which envelope values are shown and read.
  void set_time(HostTime time) { time_ = time; }
  HostTime time() const { return time_; }
  void set_range_policy(RangePolicy policy) { range_policy_ = policy; }

 private:
  Panel(HostXPanelID id, int type);

  // Re-reads one control's value (and entries) into its display.
  void display(const Control &control);
  void *read_value(const Control &control);
  double held_to_range(const Control &control, double value) const;
  // Sends the change notification; false when the owner destroyed the
  // panel from inside it (this object is gone then).
  bool notify(unsigned cid);
  std::vector<const Control *> match(const std::string &name) const;
  std::vector<const Control *> match_labels(const std::string &name, bool fold) const;
  const Control &resolve_for(ControlRef ref, ValueType type,
                             const char *what) const;
  std::vector<std::string> read_entries(const Control &control);
  void add_problem(std::string text);

  HostXPanelID id_;
  int type_;
  std::string title_;
  std::vector<Control> controls_;
  std::map<unsigned, size_t> index_;  // control id -> controls_ position
  std::map<unsigned, PanelGroup> groups_;
  std::vector<unsigned> group_order_;  // as first hinted
  std::map<unsigned, unsigned> parent_;
  std::map<unsigned, DisplayValue> shown_;
  // Form panels: the values themselves.
  std::map<unsigned, int32_t> form_ints_;
  std::map<unsigned, double> form_floats_;
  HostXPanelGetFunc get_ = nullptr;
  HostXPanelSetFunc set_ = nullptr;
  HostXPanelChangeFunc change_ = nullptr;
  HostXPanelDestroyFunc destroy_notify_ = nullptr;
  void *instance_ = nullptr;
  void *user_data_ = nullptr;
  HostTime time_ = 0.0;
  RangePolicy range_policy_ = RangePolicy::Clamp;
  unsigned refresh_count_ = 0;
  // The parameter service as looked up once by the running refresh.
  bool in_refresh_ = false;
  bool refresh_vparm_looked_up_ = false;
  const HostVParmFuncs *refresh_vparm_ = nullptr;
  std::vector<std::string> problems_;
};

}  // namespace refhost
