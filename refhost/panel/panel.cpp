/*
 * Keeps the host's model of plug-in panels: create turns an owner's control list into a panel
 * under a counted handle, and describe and hint then add value types, callbacks, groups and ranges
 * to those controls. Reads and writes first resolve a control by id or name, then use the form's
 * own storage or the owner's get and set on the bound instance; envelope values go on through the
 * host's parameter service. The typed setters store the value, notify the owner and, if the panel
 * survived that, read the control back into the displayed values. Mistakes in the owner's tables
 * are collected as problems, while wrong requests from a caller throw.
 */
#include "refhost/panel/panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "host/service_names.h"
#include "host/vparm_funcs.h"
#include "refhost/services/service_registry.h"

namespace refhost {

namespace {

// Owners' lists end with a null entry; one this long has lost its end.
constexpr size_t kMaxEntries = 4096;
// Deeper than any real layout: a parent chain this long is a cycle.
constexpr int kMaxDepth = 256;

// The mutex guards both the list and the counter. Panels are held by pointer, so their addresses
// stay the same when the list grows or an entry is erased. The counter starts at 1 because a null
// handle means no panel.
struct LivePanels {
  std::mutex mutex;
  std::vector<std::pair<HostXPanelID, std::unique_ptr<Panel>>> panels;
  uintptr_t next = 1;
};

// A function-local static is built on first use, under the language's own locking, so panels can
// be created whatever the order of static initialisation.
LivePanels &live_panels() {
  static LivePanels table;
  return table;
}

// Pads to four digits but never cuts: 1 gives "0x0001" and 0x12345 gives "0x12345". match reads
// this form back, so it also serves as a control's name of last resort.
std::string hex_id(unsigned id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", id);
  return text;
}

// Strips spaces only, not tabs or line ends. Text made of nothing but spaces becomes empty.
std::string trimmed(const std::string &text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Folds the ASCII letters alone, so the result does not depend on the locale and the bytes of
// multi-byte characters pass through unchanged.
std::string lowered(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Six significant digits, for messages and display only: 0.1234567 reads "0.123457" and 2.0 reads
// "2". Stored values are not rounded by it.
std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Gives the type a control starts with from its class; describe may replace it later. Code that
// reads or writes values must therefore go by the control's value_type and not by its kind.
ValueType value_type_of_kind(ControlKind kind) {
  switch (kind) {
    case ControlKind::PopChoice:
    case ControlKind::Choice:
    case ControlKind::Boolean:
    case ControlKind::Integer:
      return ValueType::Integer;
    case ControlKind::Float:
    case ControlKind::Percent:
      return ValueType::Float;
    case ControlKind::DistanceEnv:
    case ControlKind::PercentEnv:
    case ControlKind::AngleEnv:
    case ControlKind::FloatEnv:
    case ControlKind::ColorEnv:
      return ValueType::Envelope;
    case ControlKind::Button:
    case ControlKind::Unknown:
      break;
  }
  return ValueType::None;
}

// The value of such a control is an integer index into its list of entries.
bool is_list_kind(ControlKind kind) {
  return kind == ControlKind::PopChoice || kind == ControlKind::Choice;
}

// Worded to fit between "holds" and "value" in the message of resolve_for, which is why None gives
// "no".
const char *value_type_name(ValueType type) {
  switch (type) {
    case ValueType::Integer: return "an integer";
    case ValueType::Float: return "a float";
    case ValueType::Envelope: return "an envelope";
    case ValueType::None: break;
  }
  return "no";
}

// Asks the registry on each call, so a service registered or replaced after the panel was made is
// picked up. The result is null when there is none.
const HostVParmFuncs *vparm_funcs() {
  return static_cast<const HostVParmFuncs *>(
      ServiceRegistry::instance().find(HOST_VPARMFUNCS));
}

// The parameter service that changing an envelope control needs.
const HostVParmFuncs &vparm_funcs_to_change(const std::string &control) {
  // Both functions are demanded even when only a constant will be set. The setters call this
  // before they touch the parameter, so a missing service leaves it as it was.
  const HostVParmFuncs *funcs = vparm_funcs();
  if (!funcs || !funcs->setVal || !funcs->setKey)
    throw std::runtime_error("the host has no \"" HOST_VPARMFUNCS
                             "\" service to change \"" + control + "\" with");
  return *funcs;
}

// Degrees at the API, radians in the parameter.
double env_to_stored(ControlKind kind, double value) {
  // The range check comes before this conversion, so the bounds of an angle control are in
  // degrees. For an angle 180 becomes pi; other kinds pass through.
  return kind == ControlKind::AngleEnv ? value * std::numbers::pi / 180.0
                                       : value;
}

double env_to_shown(ControlKind kind, double value) {
  // The inverse of env_to_stored, applied to whatever getVal delivers.
  return kind == ControlKind::AngleEnv ? value * 180.0 / std::numbers::pi
                                       : value;
}

}  // namespace

ControlKind control_kind_from_class(const std::string &cls) {
  // Class names are compared exactly, letter case included. describe uses the same table to
  // recognise envelope types in its data entries.
  static const std::map<std::string, ControlKind> kinds = {
      {"iPopChoice", ControlKind::PopChoice},
      {"iChoice", ControlKind::Choice},
      {"iBoolean", ControlKind::Boolean},
      {"integer", ControlKind::Integer},
      {"float", ControlKind::Float},
      {"percent", ControlKind::Percent},
      {"vButton", ControlKind::Button},
      {"distance-env", ControlKind::DistanceEnv},
      {"percent-env", ControlKind::PercentEnv},
      {"angle-env", ControlKind::AngleEnv},
      {"float-env", ControlKind::FloatEnv},
      {"color-env", ControlKind::ColorEnv}};
  const auto it = kinds.find(cls);
  return it == kinds.end() ? ControlKind::Unknown : it->second;
}

bool control_kind_is_envelope(ControlKind kind) {
  return value_type_of_kind(kind) == ValueType::Envelope;
}

const Control &ControlRef::resolve(const Panel &panel) const {
  // The name path throws for an ambiguous name as well as for an unknown one. Either way the
  // result refers into the panel's own control list and is valid only while the panel lives.
  if (!by_id_) return panel.find(name_);
  const Control *control = panel.control(id_);
  if (!control)
    throw std::runtime_error("panel \"" + panel.title() + "\" has no control " +
                             hex_id(id_));
  return *control;
}

// ---------------------------------------------------------------- life

Panel::Panel(HostXPanelID id, int type) : id_(id), type_(type) {}

// The owner's destroy notification is sent by destroy and not from here, so panels still in the
// table when the process ends go without one.
Panel::~Panel() = default;

// The lock ends on return, so it protects the search and not the panel: the pointer is unowned and
// good until destroy is called for this handle. Callbacks can do that, so look the handle up again
// after running one.
Panel *Panel::lookup(HostXPanelID id) {
  if (!id) return nullptr;
  auto &table = live_panels();
  std::lock_guard lock(table.mutex);
  for (auto &[handle, panel] : table.panels)
    if (handle == id) return panel.get();
  return nullptr;
}

Panel &Panel::from(HostXPanelID id) {
  Panel *panel = lookup(id);
  if (!panel) throw std::runtime_error("no live panel behind this handle");
  return *panel;
}

// Returns a copy in creation order, so a caller may create or destroy panels while walking it.
std::vector<HostXPanelID> Panel::live() {
  auto &table = live_panels();
  std::lock_guard lock(table.mutex);
  std::vector<HostXPanelID> ids;
  for (auto &entry : table.panels) ids.push_back(entry.first);
  return ids;
}

HostXPanelID Panel::create(int type, const HostXPanelControl *controls) {
  // A refused type returns before the counter moves, so it uses up no handle.
  if (type != HOST_XPANEL_VIEW && type != HOST_XPANEL_FORM) return nullptr;
  auto &table = live_panels();
  HostXPanelID id;
  {
    // This lock covers only the counter. The panel is then built unlocked, and lookup cannot find
    // it until it joins the table at the end.
    std::lock_guard lock(table.mutex);
    // Handles are counted, never reused: a stale handle finds no panel.
    id = reinterpret_cast<HostXPanelID>(table.next++ * 16);
  }
  std::unique_ptr<Panel> panel(new Panel(id, type));
  // The list ends at id 0, and a null list makes a panel without controls. Since no control can
  // have id 0, parent_of can use 0 for "no parent".
  for (const HostXPanelControl *c = controls; c && c->id != 0; ++c) {
    // The first listing wins. Skipping the repeat keeps index_ and controls_ in step, one position
    // for each id.
    if (panel->index_.count(c->id)) {
      panel->add_problem("control " + hex_id(c->id) + " is listed twice");
      continue;
    }
    Control control;
    control.id = c->id;
    control.label = c->label ? c->label : "";
    control.cls = c->cls ? c->cls : "";
    control.kind = control_kind_from_class(control.cls);
    // The control is kept all the same, without a value type: it can still be named and laid out,
    // and it shows "(no value)" unless describe gives it a type.
    if (control.kind == ControlKind::Unknown)
      panel->add_problem("control " + hex_id(c->id) + " has the unknown class \"" +
                         control.cls + "\"");
    control.value_type = value_type_of_kind(control.kind);
    // The size before the push is the position the new control will get, 0 for the first.
    // Positions are stored rather than pointers because controls_ may move its elements as it
    // grows.
    panel->index_[c->id] = panel->controls_.size();
    panel->controls_.push_back(std::move(control));
  }
  std::lock_guard lock(table.mutex);
  table.panels.emplace_back(id, std::move(panel));
  return id;
}

// The panel is moved out under the lock, but the owner is told after the lock is released: a
// notification that called lookup, create or destroy would otherwise wait on a mutex its own
// thread holds. The panel itself is freed on return, after the notification.
void Panel::destroy(HostXPanelID id) {
  std::unique_ptr<Panel> panel;
  {
    auto &table = live_panels();
    std::lock_guard lock(table.mutex);
    auto it = std::find_if(table.panels.begin(), table.panels.end(),
                           [id](auto &entry) { return entry.first == id; });
    // An unknown, null or already destroyed handle is ignored.
    if (it == table.panels.end()) return;
    panel = std::move(it->second);
    table.panels.erase(it);
  }
  // The owner forgets the panel here; it is already out of the live table,
  // so a second destroy from inside the notification does nothing.
  if (panel->destroy_notify_) panel->destroy_notify_(panel->user_data_);
}

// ---------------------------------------------------------------- tables

void Panel::describe(const HostXPanelData *data, HostXPanelGetFunc get,
                     HostXPanelSetFunc set) {
  // Both callbacks are replaced on each call, even by null, while data entries from an earlier
  // call stay until an entry for the same control overwrites them.
  get_ = get;
  set_ = set;
  for (const HostXPanelData *d = data; d && d->id != 0; ++d) {
    const auto it = index_.find(d->id);
    if (it == index_.end()) {
      add_problem("data entry " + hex_id(d->id) + " names no control");
      continue;
    }
    Control &control = controls_[it->second];
    control.described = true;
    control.data_name = d->name ? d->name : "";
    control.data_type = d->type ? d->type : "";
    // The data type overrides the type taken from the class, but the kind stays. A "vButton"
    // described as "integer" thus holds an integer and still displays as a button. An entry
    // without a type makes the control valueless; an unknown type leaves the earlier value type in
    // force.
    if (control.data_type == "integer")
      control.value_type = ValueType::Integer;
    else if (control.data_type == "float")
      control.value_type = ValueType::Float;
    else if (control.data_type.empty())
      control.value_type = ValueType::None;
    else if (control_kind_is_envelope(control_kind_from_class(control.data_type)))
      control.value_type = ValueType::Envelope;
    else
      add_problem("data entry " + hex_id(d->id) + " has the unknown type \"" +
                  control.data_type + "\"");
  }
}

// Hints are applied in order and may come in several calls, so a later hint for the same thing
// replaces the earlier one. A faulty hint is recorded and skipped, and the rest still apply.
void Panel::hint(const HostXPanelHint *hints) {
  for (const HostXPanelHint *h = hints; h && h->tag != HOST_XH_END; ++h) {
    Control *control = nullptr;
    // Looked up for every tag: the group tags need this to fail, while the list, range and button
    // tags need it to succeed.
    if (const auto it = index_.find(h->id); it != index_.end())
      control = &controls_[it->second];
    switch (h->tag) {
      case HOST_XH_TITLE:
        title_ = h->label ? h->label : "";
        break;
      case HOST_XH_GROUP:
      case HOST_XH_TABS: {
        const bool tabs = h->tag == HOST_XH_TABS;
        // Controls and groups share one set of ids, because member lists and parent_ hold bare ids
        // with nothing to tell the two apart.
        if (control || h->id == 0) {
          add_problem(std::string(tabs ? "tab row " : "group ") + hex_id(h->id) +
                      (h->id == 0 ? " has no id" : " has the id of a control"));
          break;
        }
        PanelGroup &group = groups_[h->id];
        // A group just made by the lookup above has no id yet, so each group enters the order
        // once, at its first hint, and keeps that place when hinted again.
        if (group.id == 0) group_order_.push_back(h->id);
        // A group hinted again replaces its members.
        for (unsigned old : group.members)
          if (parent_of(old) == h->id) parent_.erase(old);
        group.id = h->id;
        group.is_tabs = tabs;
        group.label.reset();
        if (h->label) group.label = h->label;
        group.members.clear();
        for (const unsigned *m = h->ids; m && *m != 0; ++m) {
          group.members.push_back(*m);
          // The last placement wins in parent_, though the earlier group still lists the member.
          // If group 0x10 and then group 0x11 list control 5, parent_of(5) is 0x11 and a problem
          // is recorded. Hence the check above, which clears a parent entry only if it still
          // points to this group.
          const unsigned before = parent_of(*m);
          if (before != 0 && before != h->id)
            add_problem(hex_id(*m) + " is placed in both " + hex_id(before) +
                        " and " + hex_id(h->id));
          parent_[*m] = h->id;
        }
        break;
      }
      case HOST_XH_STRLIST:
        if (!control) {
          add_problem("a list hint names no control (" + hex_id(h->id) + ")");
          break;
        }
        // Only the owner's pointer is kept. The strings are read anew at each display, so the
        // owner may change the list in place but must keep it alive as long as the panel uses it.
        control->strings = h->strings;
        break;
      case HOST_XH_RANGE:
        if (!control) {
          add_problem("a range hint names no control (" + hex_id(h->id) + ")");
          break;
        }
        // A refused range leaves the previous one in force. Equal bounds are accepted.
        if (h->min > h->max) {
          add_problem("the range of " + hex_id(h->id) + " has its minimum above its maximum");
          break;
        }
        control->has_range = true;
        control->min = h->min;
        control->max = h->max;
        // Bounds given alone keep the step given before.
        if (h->step != 0.0) control->step = h->step;
        break;
      case HOST_XH_BUTTON:
        if (!control) {
          add_problem("a button hint names no control (" + hex_id(h->id) + ")");
          break;
        }
        // Stored for press; a null function takes the hook away, and press then throws.
        control->button = reinterpret_cast<HostXPanelButtonFunc>(h->func);
        break;
      case HOST_XH_CHGNOTIFY:
        // There is one change hook for the whole panel, so the id of the hint plays no part. Null
        // switches notification off.
        change_ = reinterpret_cast<HostXPanelChangeFunc>(h->func);
        break;
      case HOST_XH_DESTROYNOTIFY:
        destroy_notify_ = reinterpret_cast<HostXPanelDestroyFunc>(h->func);
        break;
      default:
        add_problem("unknown hint tag " + std::to_string(h->tag));
        break;
    }
  }
}

void Panel::add_problem(std::string text) { problems_.push_back(std::move(text)); }

// Adds the layout checks to the recorded problems on a copy, afresh at each call. They cannot be
// made inside hint, because a group may list members that a later hint defines.
std::vector<std::string> Panel::problems() const {
  std::vector<std::string> all = problems_;
  for (unsigned gid : group_order_) {
    const PanelGroup &g = groups_.at(gid);
    for (unsigned m : g.members) {
      const PanelGroup *inner = group(m);
      if (!control(m) && !inner)
        all.push_back(hex_id(gid) + " lists " + hex_id(m) +
                      ", which is neither a control nor a group");
      else if (g.is_tabs && (!inner || inner->is_tabs || !inner->label))
        all.push_back("tab row " + hex_id(gid) + " has " + hex_id(m) +
                      " as a page, which is not a labelled group");
    }
    unsigned p = parent_of(gid);
    // Climbs the parents from this group. If A lies in B and B in A, the climb from A meets B and
    // then A again, and A is reported. A group that merely hangs below a circle never meets
    // itself, so the depth limit stops it.
    for (int depth = 0; p != 0; ++depth, p = parent_of(p))
      if (p == gid || depth > kMaxDepth) {
        all.push_back("the layout runs in a circle through " + hex_id(gid));
        break;
      }
  }
  return all;
}

// ---------------------------------------------------------------- layout

const Control *Panel::control(unsigned id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &controls_[it->second];
}

const PanelGroup *Panel::group(unsigned id) const {
  const auto it = groups_.find(id);
  return it == groups_.end() ? nullptr : &it->second;
}

// Returns 0 both for a root and for an id that was never placed.
unsigned Panel::parent_of(unsigned id) const {
  const auto it = parent_.find(id);
  return it == parent_.end() ? 0 : it->second;
}

// Groups that lie on a circle all have a parent, so none of them appears here; layout_order still
// picks up their controls at its end.
std::vector<unsigned> Panel::roots() const {
  std::vector<unsigned> ids;
  for (unsigned gid : group_order_)
    if (parent_of(gid) == 0) ids.push_back(gid);
  return ids;
}

// Walks the groups depth first from the roots, then appends the controls no root reached, in
// creation order. Each control comes out exactly once. Ordinals such as "Size#2" count in this
// order, so changing it changes what those names mean.
std::vector<const Control *> Panel::layout_order() const {
  std::vector<const Control *> order;
  std::set<unsigned> seen;
  // The lambda receives itself as a parameter because it cannot refer to its own auto variable
  // while that is being initialised.
  auto walk = [&](auto &self, unsigned id) -> void {
    if (!seen.insert(id).second) return;  // placed twice, or a cycle
    if (const Control *c = control(id)) {
      order.push_back(c);
      return;
    }
    if (const PanelGroup *g = group(id))
      for (unsigned m : g->members) self(self, m);
  };
  for (unsigned root : roots()) walk(walk, root);
  for (const Control &c : controls_)
    if (!seen.count(c.id)) order.push_back(&c);
  return order;
}

// Climbs from the control and inserts at the front, so the outermost label comes first. Tab rows
// and unlabelled groups are passed over: a control in an unlabelled group on page "Basic", in a
// tab row inside group "Main", gives {"Main", "Basic"}. The depth limit ends the climb when the
// layout is circular.
std::vector<std::string> Panel::tab_path(const Control &c) const {
  std::vector<std::string> path;
  unsigned p = parent_of(c.id);
  for (int depth = 0; p != 0 && depth <= kMaxDepth; ++depth, p = parent_of(p)) {
    const PanelGroup *g = group(p);
    if (g && !g->is_tabs && g->label) path.insert(path.begin(), *g->label);
  }
  return path;
}

// The innermost labelled group around the control, or an empty string if there is none.
std::string Panel::tab_of(ControlRef ref) const {
  const auto path = tab_path(ref.resolve(*this));
  return path.empty() ? std::string() : path.back();
}

std::vector<const Control *> Panel::match(const std::string &name) const {
  // An id written as hexadecimal names that control.
  if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X') &&
      name.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos) {
    // An id that belongs to no control falls through, so a label that happens to look like a
    // hexadecimal number can still be found.
    const Control *c = control(static_cast<unsigned>(std::stoul(name, nullptr, 16)));
    if (c) return {c};
  }
  // Letter case decides only between labels that differ in nothing else.
  auto found = match_labels(name, false);
  // With labels "Size" and "size", the name "Size" finds one control and "SIZE" finds both. The
  // folded search runs only when the exact one is empty, so it never adds to exact matches.
  return found.empty() ? match_labels(name, true) : found;
}

std::vector<const Control *> Panel::match_labels(const std::string &name, bool fold) const {
  auto same = [fold](const std::string &a, const std::string &b) {
    return fold ? lowered(a) == lowered(b) : a == b;
  };
  const auto order = layout_order();
  std::vector<const Control *> found;
  // The whole name is tried as a plain label first, so a label that itself contains "/" or "#" can
  // be found before those characters are taken as separators.
  for (const Control *c : order)
    if (same(c->label, name)) found.push_back(c);
  if (!found.empty()) return found;

  // "Outer/Inner/Label#n".
  std::string rest = name;
  size_t ordinal = 0;
  // Only digits running from the last "#" to the end count as an ordinal: "Key#2" is split into
  // "Key" and 2, while "Key#" and "C# scale" stay whole.
  if (const auto hash = rest.rfind('#'); hash != std::string::npos &&
      hash + 1 < rest.size() &&
      rest.find_first_not_of("0123456789", hash + 1) == std::string::npos) {
    try {
      // Throws when the digits exceed the range of the type; no control can have such an ordinal,
      // so the name matches nothing.
      ordinal = std::stoul(rest.substr(hash + 1));
    } catch (const std::exception &) {
      return {};
    }
    rest.resize(hash);
    // Ordinals start at 1. Zero marks "none given" further down, so a written "#0" has to be
    // turned away here.
    if (ordinal == 0) return {};
  }
  std::vector<std::string> qualifiers;
  // "Main/Basic/Size" leaves the qualifiers {"Main", "Basic"} and the label "Size".
  for (size_t slash; (slash = rest.find('/')) != std::string::npos;) {
    qualifiers.push_back(rest.substr(0, slash));
    rest.erase(0, slash + 1);
  }
  const std::string label = rest;
  auto qualified = [&](const Control &c) {
    // The qualifiers appear among the labelled groups around the control,
    // outermost first; groups may be skipped.
    const auto path = tab_path(c);
    // This position only moves forward, which enforces the order. For the path {"Main", "Basic",
    // "Edge"}, "Main/Edge" matches at 0, skips 1 and matches at 2; "Edge/Main" uses up the path
    // looking for "Main" and fails.
    size_t at = 0;
    for (const std::string &q : qualifiers) {
      while (at < path.size() && !same(path[at], q)) ++at;
      if (at == path.size()) return false;
      ++at;
    }
    return true;
  };
  for (const Control *c : order)
    if (same(c->label, label) && qualified(*c)) found.push_back(c);
  // Outer spaces are forgiven only when no label matches exactly, so " Size" and "Size" in one
  // panel stay distinct names. Group names are not trimmed.
  if (found.empty())
    for (const Control *c : order)
      if (same(trimmed(c->label), trimmed(label)) && qualified(*c)) found.push_back(c);
  if (ordinal != 0) {
    // The ordinal counts the matches in layout order after the qualifiers have been applied; one
    // past the last match finds nothing.
    if (ordinal > found.size()) return {};
    return {found[ordinal - 1]};
  }
  return found;
}

std::vector<std::string> Panel::nearest_names(const std::string &name, size_t count) const {
  // Edit distance between the lowered name and each control's shortest
  // name (and its bare label, so a missing tab costs nothing).
  auto distance = [](const std::string &a, const std::string &b) {
    // One row of the edit distance table, updated in place: after pass i, row[j] is the cost of
    // turning the first i characters of a into the first j of b. The diagonal variable saves the
    // value from the previous pass that the update overwrites. "sise" against "size" gives 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= b.size(); ++j) {
        const size_t up = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
        diagonal = up;
      }
    }
    return row[b.size()];
  };
  const std::string wanted = lowered(trimmed(name));
  std::vector<std::pair<size_t, std::string>> scored;
  for (const Control *c : layout_order()) {
    if (c->kind == ControlKind::Button && c->value_type == ValueType::None) continue;
    const std::string q = qualified_name(*c);
    const size_t d = std::min(distance(wanted, lowered(q)),
                              distance(wanted, lowered(trimmed(c->label))));
    scored.emplace_back(d, q);
  }
  // A stable sort keeps equally distant names in layout order, so the suggestions come out the
  // same each time.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto &[d, q] : scored) {
    if (out.size() == count) break;
    if (std::find(out.begin(), out.end(), q) == out.end()) out.push_back(q);
  }
  return out;
}

// Accepts exactly one match. Otherwise the exception lists the matches of an ambiguous name or,
// for an unknown one, controls whose label contains its last part, followed by the nearest
// spellings.
const Control &Panel::find(const std::string &name) const {
  const auto found = match(name);
  if (found.size() == 1) return *found.front();
  std::string message = "panel \"" + title_ + "\": ";
  std::vector<const Control *> candidates = found;
  if (found.empty()) {
    message += "no control is named \"" + name + "\"";
    // Offer the controls whose label holds the name's last part.
    std::string wanted = name.substr(name.rfind('/') + 1);
    // Without a slash, rfind gives npos and adding 1 wraps it to 0, so the whole name was kept.
    // Any "#n" is dropped here because labels are searched without ordinals.
    if (const auto hash = wanted.rfind('#'); hash != std::string::npos)
      wanted.resize(hash);
    // If nothing remains after trimming, the loop below adds no candidates: an empty string would
    // be found in every label.
    wanted = lowered(trimmed(wanted));
    for (const Control *c : layout_order())
      if (!wanted.empty() && lowered(c->label).find(wanted) != std::string::npos)
        candidates.push_back(c);
  } else {
    message += "\"" + name + "\" names more than one control";
  }
  if (!candidates.empty()) {
    message += "; candidates:";
    for (const Control *c : candidates)
      message += " \"" + qualified_name(*c) + "\" (" + hex_id(c->id) + ")";
  }
  if (found.empty()) {
    const auto nearest = nearest_names(name, 3);
    if (!nearest.empty()) {
      message += "; nearest:";
      for (size_t i = 0; i < nearest.size(); ++i)
        message += (i ? ", \"" : " \"") + nearest[i] + "\"";
    }
  }
  throw std::runtime_error(message);
}

// Proposes names from short to long and returns the first that match resolves to this control
// alone. Testing with match itself means the result can be passed back to find. Names depend on
// the other controls and the layout, so they may change after a hint.
std::string Panel::qualified_name(const Control &c) const {
  auto names_it = [&](const std::string &name) {
    const auto found = match(name);
    return found.size() == 1 && found.front() == &c;
  };
  // Outer spaces are left off wherever the name still finds the control.
  std::vector<std::string> tries;
  const std::string bare = trimmed(c.label);
  tries.push_back(bare);
  if (bare != c.label) tries.push_back(c.label);
  const auto path = tab_path(c);
  if (!path.empty()) {
    tries.push_back(path.back() + "/" + bare);
    std::string full;
    for (const std::string &p : path) full += p + "/";
    tries.push_back(full + bare);
  }
  for (const std::string &name : tries)
    if (names_it(name)) return name;
  // Repeated inside its page: its ordinal there.
  const std::string base = path.empty() ? bare : path.back() + "/" + bare;
  // With two "Size" controls on page "Basic", the names become "Basic/Size#1" and "Basic/Size#2".
  // Trying as many ordinals as there are controls is enough, since no name has more matches than
  // that.
  for (size_t n = 1; n <= controls_.size(); ++n) {
    const std::string name = base + "#" + std::to_string(n);
    if (names_it(name)) return name;
  }
  return hex_id(c.id);
}

// ---------------------------------------------------------------- values

const Control &Panel::resolve_for(ControlRef ref, ValueType type,
                                  const char *what) const {
  // The type check lets the callers cast the untyped pointer from read_value. A mismatch reads
  // like: "Size" (integer) holds an integer value, not a float.
  const Control &c = ref.resolve(*this);
  if (c.value_type != type)
    throw std::runtime_error("panel \"" + title_ + "\": \"" + qualified_name(c) +
                             "\" (" + c.cls + ") holds " +
                             value_type_name(c.value_type) + " value, not " + what);
  return c;
}

// What the result points to follows from value_type: an int32_t, a double or, for an envelope, the
// parameter handle itself. Null means there is no value to read.
void *Panel::read_value(const Control &c) {
  if (is_form()) {
    // Indexing creates the entry, so a form field that was never set reads as 0. Forms have no
    // storage for envelopes.
    if (c.value_type == ValueType::Integer) return &form_ints_[c.id];
    if (c.value_type == ValueType::Float) return &form_floats_[c.id];
    return nullptr;
  }
  // An unbound view shows nothing and asks nothing.
  if (!get_ || !instance_) return nullptr;
  return get_(instance_, c.id);
}

// Unlike set_int and set_float, this applies no range and sends no change notification. Unknown
// ids, null values and panels that are not forms are ignored. The value must point to the type the
// control holds, since it is cast accordingly.
void Panel::form_set(unsigned cid, const void *value) {
  const Control *c = control(cid);
  if (!c || !value || !is_form()) return;
  if (c->value_type == ValueType::Integer)
    form_ints_[cid] = *static_cast<const int32_t *>(value);
  else if (c->value_type == ValueType::Float)
    form_floats_[cid] = *static_cast<const double *>(value);
  display(*c);
}

// Gives null for a view, an unknown id and a control without an integer or float value. The
// pointer leads into the form's own storage.
void *Panel::form_get(unsigned cid) {
  const Control *c = control(cid);
  if (!c || !is_form()) return nullptr;
  return read_value(*c);
}

// Asks for the current value and not the displayed one, so the two can differ until the next
// refresh.
int32_t Panel::get_int(ControlRef ref) {
  const Control &c = resolve_for(ref, ValueType::Integer, "an integer");
  const void *value = read_value(c);
  if (!value)
    throw std::runtime_error("panel \"" + title_ + "\": get gave no value for \"" +
                             qualified_name(c) + "\"");
  return *static_cast<const int32_t *>(value);
}

double Panel::get_float(ControlRef ref) {
  const Control &c = resolve_for(ref, ValueType::Float, "a float");
  const void *value = read_value(c);
  if (!value)
    throw std::runtime_error("panel \"" + title_ + "\": get gave no value for \"" +
                             qualified_name(c) + "\"");
  return *static_cast<const double *>(value);
}

// The pointer from get is the parameter handle, not the address of one. On a form this throws,
// because read_value has no envelope there.
HostVParmID Panel::get_vparm(ControlRef ref) {
  const Control &c = resolve_for(ref, ValueType::Envelope, "an envelope");
  auto parm = static_cast<HostVParmID>(read_value(c));
  if (!parm)
    throw std::runtime_error("panel \"" + title_ + "\": get gave no parameter for \"" +
                             qualified_name(c) + "\"");
  return parm;
}

std::array<double, 3> Panel::get_env(ControlRef ref) {
  const Control &c = resolve_for(ref, ValueType::Envelope, "an envelope");
  const HostVParmID parm = get_vparm(c);
  const HostVParmFuncs *funcs = vparm_funcs();
  if (!funcs || !funcs->getVal)
    throw std::runtime_error("the host has no \"" HOST_VPARMFUNCS "\" service");
  // Starts from zero, so any component the service does not write reads as 0. Values are taken at
  // the panel's current time and angles are turned into degrees.
  std::array<double, 3> value{0.0, 0.0, 0.0};
  funcs->getVal(parm, time_, nullptr, value.data());
  for (double &v : value) v = env_to_shown(c.kind, v);
  return value;
}

// The bounds themselves are allowed. With a range of 0 to 10, the value 12 stays 12 under Ignore,
// throws under Refuse and becomes 10 otherwise. The step plays no part. Setters call this before
// they store, so a refused value changes nothing.
double Panel::held_to_range(const Control &c, double value) const {
  if (!c.has_range || range_policy_ == RangePolicy::Ignore) return value;
  if (value >= c.min && value <= c.max) return value;
  if (range_policy_ == RangePolicy::Refuse)
    throw std::runtime_error("panel \"" + title_ + "\": " + number_text(value) +
                             " is outside the range of \"" + qualified_name(c) +
                             "\" (" + number_text(c.min) + " to " +
                             number_text(c.max) + ")");
  return std::clamp(value, c.min, c.max);
}

// The owner may destroy the panel from inside its hook, so the handle is copied first and looked
// up afterwards. On false this object is gone, and the caller must not touch a member or a control
// again.
bool Panel::notify(unsigned cid) {
  if (!change_) return true;
  const HostXPanelID self = id_;
  change_(self, cid, cid, HOST_XPEVENT_VALUE);
  return lookup(self) == this;
}

int Panel::set_int(ControlRef ref, int32_t value) {
  const Control &c = resolve_for(ref, ValueType::Integer, "an integer");
  auto held = static_cast<int32_t>(std::lround(held_to_range(c, value)));
  int result = 1;
  if (is_form()) {
    form_ints_[c.id] = held;
  } else {
    if (!set_ || !instance_)
      throw std::runtime_error("panel \"" + title_ + "\" shows no instance to set \"" +
                               qualified_name(c) + "\" on");
    result = set_(instance_, c.id, &held);
  }
  // The control is read back through get instead of showing the number passed in, so an adjustment
  // or refusal by the owner becomes visible, whatever set returned. The result is a local and can
  // be returned even when the panel is gone.
  if (notify(c.id)) display(c);
  return result;
}

// The same sequence as set_int, with the double passed on unrounded. A form reports 1; a view
// reports what the owner's set returned.
int Panel::set_float(ControlRef ref, double value) {
  const Control &c = resolve_for(ref, ValueType::Float, "a float");
  double held = held_to_range(c, value);
  int result = 1;
  if (is_form()) {
    form_floats_[c.id] = held;
  } else {
    if (!set_ || !instance_)
      throw std::runtime_error("panel \"" + title_ + "\" shows no instance to set \"" +
                               qualified_name(c) + "\" on");
    result = set_(instance_, c.id, &held);
  }
  if (notify(c.id)) display(c);
  return result;
}

int Panel::set_choice(ControlRef ref, const std::string &entry) {
  const Control &c = ref.resolve(*this);
  const auto list = entries(c);
  int index = -1;
  // An exact entry wins, and the first one if several are equal. Only without one are outer spaces
  // ignored, and then the entry must be unique: " Add" and "Add " together make "Add" ambiguous.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == entry) {
      index = static_cast<int>(i);
      break;
    }
  if (index < 0) {
    int count = 0;
    for (size_t i = 0; i < list.size(); ++i)
      if (trimmed(list[i]) == trimmed(entry)) {
        index = static_cast<int>(i);
        ++count;
      }
    if (count != 1) {
      std::string message = "panel \"" + title_ + "\": \"" + qualified_name(c) +
                            "\" offers no single entry \"" + entry + "\"; it offers:";
      for (const std::string &e : list) message += " \"" + e + "\"";
      throw std::runtime_error(message);
    }
  }
  // Going through set_int applies the value type, the range policy and the notification to choices
  // as well.
  return set_int(c, index);
}

int Panel::set_choice(ControlRef ref, int index) {
  const Control &c = ref.resolve(*this);
  const auto list = entries(c);
  // The index is checked against the entries just read, so a list the owner shortened is
  // respected.
  if (index < 0 || static_cast<size_t>(index) >= list.size())
    throw std::runtime_error("panel \"" + title_ + "\": \"" + qualified_name(c) +
                             "\" has no entry " + std::to_string(index) + " (it has " +
                             std::to_string(list.size()) + ")");
  return set_int(c, index);
}

void Panel::set_env(ControlRef ref, double value) {
  const Control &c = resolve_for(ref, ValueType::Envelope, "an envelope");
  if (c.kind == ControlKind::ColorEnv)
    throw std::runtime_error("panel \"" + title_ + "\": \"" + qualified_name(c) +
                             "\" is a colour; give three components");
  const HostVParmFuncs &funcs = vparm_funcs_to_change(qualified_name(c));
  const HostVParmID parm = get_vparm(c);
  // Range first, then units: 90 on an angle control clamped to 0 to 45 becomes 45 and is stored as
  // about 0.785398. setVal takes a vector of three, so the unused components are zero.
  const double stored[3] = {env_to_stored(c.kind, held_to_range(c, value)), 0.0, 0.0};
  funcs.setVal(parm, stored);
  if (notify(c.id)) display(c);
}

void Panel::set_env(ControlRef ref, const std::array<double, 3> &rgb) {
  const Control &c = resolve_for(ref, ValueType::Envelope, "an envelope");
  if (c.kind != ControlKind::ColorEnv)
    throw std::runtime_error("panel \"" + title_ + "\": \"" + qualified_name(c) +
                             "\" is not a colour; give one value");
  const HostVParmFuncs &funcs = vparm_funcs_to_change(qualified_name(c));
  const HostVParmID parm = get_vparm(c);
  // Each component is held to the range separately, and all three are ready before setVal runs, so
  // a refusal leaves the parameter alone.
  const double stored[3] = {held_to_range(c, rgb[0]), held_to_range(c, rgb[1]),
                            held_to_range(c, rgb[2])};
  funcs.setVal(parm, stored);
  if (notify(c.id)) display(c);
}

// Replaces the whole envelope. Keys are passed on in the order given, without sorting or merging
// equal times, and the owner is notified once at the end rather than for each key.
void Panel::set_env_keys(ControlRef ref, const std::vector<EnvKey> &keys) {
  const Control &c = resolve_for(ref, ValueType::Envelope, "an envelope");
  const HostVParmFuncs &funcs = vparm_funcs_to_change(qualified_name(c));
  // Turned away before the parameter is fetched, because the first key supplies the constant set
  // below.
  if (keys.empty())
    throw std::runtime_error("panel \"" + title_ + "\": no keys given for \"" +
                             qualified_name(c) + "\"");
  const HostVParmID parm = get_vparm(c);
  const int components = c.kind == ControlKind::ColorEnv ? 3 : 1;
  auto stored = [&](const EnvKey &key, int k) {
    return env_to_stored(c.kind, held_to_range(c, key.value[k]));
  };
  // A constant first clears the old keys.
  double first[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < components; ++k) first[k] = stored(keys.front(), k);
  funcs.setVal(parm, first);
  for (const EnvKey &key : keys)
    for (int k = 0; k < components; ++k)
      funcs.setKey(parm, k, key.time, stored(key, k), key.stepped ? 1 : 0);
  if (notify(c.id)) display(c);
}

void Panel::press(ControlRef ref) {
  const Control &c = ref.resolve(*this);
  if (!c.button)
    throw std::runtime_error("panel \"" + title_ + "\": \"" + qualified_name(c) +
                             "\" has no button hook");
  // Nothing follows this call, so the hook may destroy the panel. No change notification or
  // redisplay is made here.
  c.button(id_, c.id);
}

namespace {

// A finite number that fills the text (outer spaces aside), or nothing.
std::optional<double> parse_number(const std::string &text) {
  const std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  size_t used = 0;
  double value = 0.0;
  try {
    value = std::stod(t, &used);
  } catch (const std::exception &) {
    return std::nullopt;
  }
  // stod stops at the first character it cannot use: "1.5x" uses 3 of 4 characters and is
  // rejected. It also reads "inf" and "nan", hence the test for a finite value.
  if (used != t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Accepts a whole number however it is written, so "3.0" gives 3 and "2.5" gives nothing. The
// limits are tested on the double because converting a value outside them to int32_t is undefined.
std::optional<int32_t> parse_integer(const std::string &text) {
  const auto value = parse_number(text);
  if (!value || *value != std::floor(*value) || *value < -2147483648.0 ||
      *value > 2147483647.0)
    return std::nullopt;
  return static_cast<int32_t>(*value);
}

}  // namespace

void Panel::set_text(ControlRef ref, const std::string &text) {
  const Control &c = ref.resolve(*this);
  // Throws every time, so the code after a call to it runs only with a parsed value.
  auto refuse = [&](const char *wanted) {
    throw std::runtime_error("panel \"" + title_ + "\": \"" + qualified_name(c) +
                             "\" takes " + wanted + ", not \"" + text + "\"");
  };
  if (is_list_kind(c.kind)) {
    const auto list = entries(c);
    const bool named = std::any_of(list.begin(), list.end(), [&](const std::string &e) {
      return e == text || trimmed(e) == trimmed(text);
    });
    const auto index = parse_integer(text);
    // The text of an entry takes precedence over its position: with entries "1", "2" and "4", the
    // text "4" picks the third entry. Only a number that matches no entry is used as an index.
    // Text that is neither goes to set_choice, whose message lists what is offered.
    if (!named && index) {
      set_choice(c, static_cast<int>(*index));
      return;
    }
    set_choice(c, text);
    return;
  }
  switch (c.value_type) {
    case ValueType::Integer: {
      // Other text falls through to the integer path, so "0" and "1" work too.
      if (c.kind == ControlKind::Boolean) {
        const std::string t = lowered(trimmed(text));
        if (t == "on" || t == "true") {
          set_int(c, 1);
          return;
        }
        if (t == "off" || t == "false") {
          set_int(c, 0);
          return;
        }
      }
      const auto value = parse_integer(text);
      if (!value) refuse("a whole number");
      set_int(c, *value);
      return;
    }
    case ValueType::Float: {
      const auto value = parse_number(text);
      if (!value) refuse("a number");
      set_float(c, *value);
      return;
    }
    case ValueType::Envelope: {
      if (c.kind != ControlKind::ColorEnv) {
        const auto value = parse_number(text);
        if (!value) refuse("a number");
        set_env(c, *value);
        return;
      }
      std::string spaced = text;
      // Commas and spaces both separate components, in any mixture: "0.5, 0.2 1" gives 0.5, 0.2
      // and 1.
      std::replace(spaced.begin(), spaced.end(), ',', ' ');
      std::vector<double> parts;
      for (size_t at = 0; at < spaced.size();) {
        const size_t start = spaced.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        // The last number has no space after it; the minimum turns npos into the end of the text,
        // which also ends the loop.
        const size_t end = std::min(spaced.find(' ', start), spaced.size());
        const auto value = parse_number(spaced.substr(start, end - start));
        if (!value) refuse("three numbers");
        parts.push_back(*value);
        at = end;
      }
      if (parts.size() != 3) refuse("three numbers");
      set_env(c, std::array<double, 3>{parts[0], parts[1], parts[2]});
      return;
    }
    case ValueType::None:
      break;
  }
  refuse("no value");
}

// ---------------------------------------------------------------- display

std::vector<std::string> Panel::read_entries(const Control &c) {
  std::vector<std::string> list;
  if (!c.strings) return list;
  for (const char *const *s = c.strings; *s; ++s) {
    if (list.size() == kMaxEntries) {
      add_problem("the list of " + hex_id(c.id) + " has no end within " +
                  std::to_string(kMaxEntries) + " entries");
      break;
    }
    list.emplace_back(*s);
  }
  return list;
}

// Builds the complete value first and then replaces the stored one, so nothing from an earlier
// display is left over. The get callback runs only after the button and no-value cases have been
// dealt with.
void Panel::display(const Control &c) {
  DisplayValue shown;
  if (c.kind == ControlKind::Button) {
    shown.kind = DisplayValue::Kind::Button;
    shown.text = "(button)";
    shown_[c.id] = std::move(shown);
    return;
  }
  if (c.value_type == ValueType::None) {
    shown.text = "(no value)";
    shown_[c.id] = std::move(shown);
    return;
  }
  void *value = read_value(c);
  // Owners rebuild dynamic lists in get, so the list is read after it.
  if (is_list_kind(c.kind)) shown.entries = read_entries(c);
  // The entries are kept even without a value, so set_choice can still pick from the list when the
  // current choice is unknown.
  if (!value) {
    shown.text = "(no value)";
    shown_[c.id] = std::move(shown);
    return;
  }
  switch (c.value_type) {
    case ValueType::Integer: {
      shown.kind = DisplayValue::Kind::Integer;
      shown.integer = *static_cast<const int32_t *>(value);
      shown.number = shown.integer;
      shown.text = std::to_string(shown.integer);
      if (is_list_kind(c.kind)) {
        // An index outside the list leaves the entry empty, and the text then reads like "7 (no
        // entry)".
        if (shown.integer >= 0 &&
            static_cast<size_t>(shown.integer) < shown.entries.size())
          shown.entry = shown.entries[static_cast<size_t>(shown.integer)];
        shown.text += " (" + (shown.entry.empty() ? std::string("no entry") : shown.entry) + ")";
      } else if (c.kind == ControlKind::Boolean && (shown.integer == 0 || shown.integer == 1)) {
        // A boolean holding something other than 0 or 1 keeps its number as text, so the odd value
        // can be seen.
        shown.text = shown.integer ? "on" : "off";
      }
      break;
    }
    case ValueType::Float:
      shown.kind = DisplayValue::Kind::Float;
      shown.number = *static_cast<const double *>(value);
      shown.text = number_text(shown.number);
      // The stored value is a fraction: 0.25 reads "0.25 (25 %)".
      if (c.kind == ControlKind::Percent)
        shown.text += " (" + number_text(shown.number * 100.0) + " %)";
      break;
    case ValueType::Envelope: {
      shown.kind = DisplayValue::Kind::Envelope;
      shown.parm = static_cast<HostVParmID>(value);
      shown.components = c.kind == ControlKind::ColorEnv ? 3 : 1;
      // A refresh asks the registry once for all its controls.
      const HostVParmFuncs *funcs = refresh_vparm_;
      // A separate flag records that the lookup was made, so a missing service is not searched for
      // again at each control. Outside a refresh the cache is ignored and the registry asked anew.
      if (!in_refresh_ || !refresh_vparm_looked_up_) {
        funcs = vparm_funcs();
        if (in_refresh_) {
          refresh_vparm_ = funcs;
          refresh_vparm_looked_up_ = true;
        }
      }
      if (!funcs || !funcs->getVal) {
        shown.text = "(parameter; the host has no \"" HOST_VPARMFUNCS "\")";
        break;
      }
      double v[3] = {0.0, 0.0, 0.0};
      funcs->getVal(shown.parm, time_, nullptr, v);
      for (int k = 0; k < 3; ++k) shown.vec[k] = env_to_shown(c.kind, v[k]);
      shown.number = shown.vec[0];
      // getState is optional, unlike getVal: a service without it still gives values.
      if (funcs->getState) shown.state = funcs->getState(shown.parm);
      switch (c.kind) {
        case ControlKind::ColorEnv:
          shown.text = number_text(shown.vec[0]) + " " + number_text(shown.vec[1]) +
                       " " + number_text(shown.vec[2]);
          break;
        case ControlKind::PercentEnv:
          shown.text = number_text(shown.number) + " (" +
                       number_text(shown.number * 100.0) + " %)";
          break;
        case ControlKind::AngleEnv:
          shown.text = number_text(shown.number) + " deg";
          break;
        case ControlKind::DistanceEnv:
          shown.text = number_text(shown.number) + " m";
          break;
        // Covers plain float envelopes and also controls whose data entry made them envelopes
        // though their class is another kind; these get no unit.
        default:
          shown.text = number_text(shown.number);
          break;
      }
      // Both marks can apply at once, as in "0.5 m [enveloped] [textured]".
      if (shown.state & HOST_VPSF_ENVEL) shown.text += " [enveloped]";
      if (shown.state & HOST_VPSF_TEXTURE) shown.text += " [textured]";
      break;
    }
    case ValueType::None:
      break;
  }
  shown_[c.id] = std::move(shown);
}

void Panel::refresh() {
  ++refresh_count_;
  // Copied because the panel may be gone when the handle is needed for the check inside the loop.
  const HostXPanelID self = id_;
  in_refresh_ = true;
  refresh_vparm_looked_up_ = false;
  refresh_vparm_ = nullptr;
  for (const Control &c : controls_) {
    display(c);
    // An owner may destroy the panel from inside get; stop reading then.
    if (lookup(self) != this) return;
  }
  // Reached only while the panel is alive; the early return above leaves the flags alone because
  // they went with the panel.
  in_refresh_ = false;
  refresh_vparm_looked_up_ = false;
}

// Reports what the last display stored and never calls the owner. A control not displayed so far
// gives one shared "(not shown)" value.
const DisplayValue &Panel::displayed_value(ControlRef ref) const {
  static const DisplayValue not_shown = [] {
    DisplayValue v;
    v.text = "(not shown)";
    return v;
  }();
  const auto it = shown_.find(ref.resolve(*this).id);
  return it == shown_.end() ? not_shown : it->second;
}

std::vector<std::string> Panel::entries(ControlRef ref) {
  const Control &c = ref.resolve(*this);
  if (!is_list_kind(c.kind))
    throw std::runtime_error("panel \"" + title_ + "\": \"" + qualified_name(c) +
                             "\" is not a pop-up or choice");
  // Runs get before the list is read, so entries the owner builds on demand are current. As a side
  // effect, the displayed value of the control is updated too.
  display(c);
  return shown_[c.id].entries;
}

}  // namespace refhost
