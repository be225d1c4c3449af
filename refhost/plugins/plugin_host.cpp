// Plug-in instances of a scene: activation, creation, values typed into
// their panels, and the render lifecycle in host order.
#include "refhost/plugins/plugin_host.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <utility>

#include "host/module_descriptor.h"
#include "refhost/io/base64_text.h"
#include "refhost/io/binary_state.h"
#include "refhost/io/load_reader.h"
#include "refhost/io/text_state.h"
#include "refhost/panel/panel.h"
#include "refhost/panel/panel_describe.h"
#include "refhost/plugins/panel_choices.h"
#include "refhost/plugins/plugin_textures.h"
#include "refhost/scene/scene_file.h"
#include "refhost/scene/scene_services.h"

namespace refhost {

namespace {

using J = nlohmann::ordered_json;

// The class whose activation fills in the callbacks an instance renders with. It is paired by kind
// with interface_class, which names the class that supplies the panel; a server may have the first
// without the second.
const char *handler_class(PluginKind k) {
  switch (k) {
    case PluginKind::CustomObject: return HOST_CLASS_CUSTOMOBJ_HANDLER;
    case PluginKind::Shader: return HOST_CLASS_SHADER_HANDLER;
    case PluginKind::PixelFilter: return HOST_CLASS_PIXELFILTER_HANDLER;
  }
  return "";
}

const char *interface_class(PluginKind k) {
  switch (k) {
    case PluginKind::CustomObject: return HOST_CLASS_CUSTOMOBJ_INTERFACE;
    case PluginKind::Shader: return HOST_CLASS_SHADER_INTERFACE;
    case PluginKind::PixelFilter: return HOST_CLASS_PIXELFILTER_INTERFACE;
  }
  return "";
}

// Quotes the offending value in an error message, cut after 60 bytes of its JSON text so that a
// long key list does not swamp the message.
std::string got(const J &j) {
  std::string s = j.dump();
  if (s.size() > 60) s = s.substr(0, 60) + "...";
  return "got " + s;
}

bool is_rgb(const J &j) {
  return j.is_array() && j.size() == 3 && j[0].is_number() && j[1].is_number() &&
         j[2].is_number();
}

// What a control of each kind accepts, for messages.
std::string expected_for(const Control &c) {
  switch (c.kind) {
    case ControlKind::PopChoice:
    case ControlKind::Choice: return "an entry's text or its index";
    case ControlKind::Boolean: return "true or false";
    case ControlKind::Integer: return "a whole number";
    case ControlKind::Float: return "a number";
    case ControlKind::Percent: return "a number (a fraction: 0.5 is 50 %)";
    case ControlKind::Button: return "true (to press it)";
    case ControlKind::ColorEnv: return "[r, g, b] or a list of keys [[time, [r, g, b]], ...]";
    case ControlKind::PercentEnv:
      return "a number (a fraction: 0.5 is 50 %) or a list of keys [[time, value], ...]";
    case ControlKind::AngleEnv: return "a number of degrees or a list of keys [[time, value], ...]";
    case ControlKind::DistanceEnv: return "a number of metres or a list of keys [[time, value], ...]";
    default: return "a number or a list of keys [[time, value], ...]";
  }
}

// Raised for a value that does not suit its control. It carries no position in the scene;
// apply_values catches it as a std::runtime_error and adds the setting's place.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Converts a JSON key list such as [[0, 0.2], [1.5, 0.8, "stepped"]]. A colour control takes three
// numbers per key, other envelopes take one, which goes into the first component. The list is
// checked in full before the caller hands it to the panel, so a bad key leaves the control
// untouched.
std::vector<EnvKey> env_keys(const Control &c, const J &list) {
  std::vector<EnvKey> keys;
  for (const J &k : list) {
    if (!k.is_array() || k.size() < 2 || k.size() > 3 || !k[0].is_number())
      throw ValueError("expected a key [time, value] or [time, value, \"stepped\"], " + got(k));
    EnvKey key;
    key.time = k[0].get<double>();
    if (c.kind == ControlKind::ColorEnv) {
      if (!is_rgb(k[1])) throw ValueError("expected a key value [r, g, b], " + got(k[1]));
      for (int i = 0; i < 3; ++i) key.value[i] = k[1][i].get<double>();
    } else {
      if (!k[1].is_number()) throw ValueError("expected a key value number, " + got(k[1]));
      key.value[0] = k[1].get<double>();
    }
    // The third element is optional; "linear" is accepted and means the same as leaving it out.
    if (k.size() == 3) {
      if (k[2] == "stepped")
        key.stepped = true;
      else if (k[2] != "linear")
        throw ValueError("expected \"linear\" or \"stepped\" after a key's value, " + got(k[2]));
    }
    // Strictly increasing, so two keys at one time are refused as well.
    if (!keys.empty() && !(key.time > keys.back().time))
      throw ValueError("expected keys in increasing time order");
    keys.push_back(key);
  }
  if (keys.empty()) throw ValueError("expected at least one key");
  return keys;
}

// A whole-number value checked against its setting's range before it is
// narrowed to the 32 bits the setting holds, so that 2^32 + 1 is refused
// rather than read as 1.
int32_t whole_in_range(const Control &c, const J &v, long long lo, long long hi) {
  // The unsigned case is compared as unsigned because a number above the signed 64-bit maximum
  // would turn negative when read as long long: 2^64 - 1 would read as -1.
  const bool fits = v.is_number_unsigned()
                        ? v.get<unsigned long long>() <= static_cast<unsigned long long>(hi)
                        : v.get<long long>() >= lo && v.get<long long>() <= hi;
  if (!fits)
    throw ValueError("\"" + c.label + "\" (" + c.cls + ") takes a whole number from " +
                     std::to_string(lo) + " to " + std::to_string(hi) + ", " + got(v));
  return static_cast<int32_t>(v.get<long long>());
}

// The range of an integer setting: its panel's when it shows one, else
// what 32 bits hold.
std::pair<long long, long long> integer_range(const Control &c) {
  long long lo = INT32_MIN, hi = INT32_MAX;
  // A range that is infinite, NaN or inverted is ignored and the 32-bit limits stand.
  if (c.has_range && std::isfinite(c.min) && std::isfinite(c.max) && c.min <= c.max) {
    // Rounds inwards to whole numbers the range really contains: 0.5 to 9.7 becomes 1 to 9. The
    // limits are clamped as doubles first, because converting a double too large for long long is
    // undefined.
    lo = std::max(lo, static_cast<long long>(std::ceil(std::max(c.min, -2147483648.0))));
    hi = std::min(hi, static_cast<long long>(std::floor(std::min(c.max, 2147483647.0))));
  }
  return {lo, hi};
}

// Types one value into one control as a user would.
void set_control(Panel &panel, const Control &c, const J &v) {
  // Builds the error without throwing it, so each case keeps a visible throw.
  auto mismatch = [&]() -> ValueError {
    return ValueError("\"" + c.label + "\" (" + c.cls + ") takes " + expected_for(c) + ", " +
                      got(v));
  };
  ControlRef ref(c);
  switch (c.kind) {
    case ControlKind::PopChoice:
    case ControlKind::Choice:
      if (v.is_string()) {
        panel.set_choice(ref, v.get<std::string>());
      } else if (v.is_number_integer()) {
        // With five entries the last index is 4, so 5 is refused here with the valid range in the
        // message. A choice given as text is left to the panel to match.
        const long long last = static_cast<long long>(panel.entries(ref).size()) - 1;
        panel.set_choice(ref, whole_in_range(c, v, 0, std::max(last, 0LL)));
      } else {
        throw mismatch();
      }
      return;
    case ControlKind::Boolean:
      if (!v.is_boolean()) throw mismatch();
      panel.set_int(ref, v.get<bool>() ? 1 : 0);
      return;
    case ControlKind::Integer:
      // 3.0 is a floating-point number in JSON and is refused along with 3.5; 3 is accepted.
      if (!v.is_number_integer()) throw mismatch();
      {
        const auto [lo, hi] = integer_range(c);
        panel.set_int(ref, whole_in_range(c, v, lo, hi));
      }
      return;
    case ControlKind::Float:
    case ControlKind::Percent:
      if (!v.is_number()) throw mismatch();
      panel.set_float(ref, v.get<double>());
      return;
    case ControlKind::Button:
      // False is refused too, since a button has no state that false could set.
      if (v != true) throw mismatch();
      panel.press(ref);
      return;
    case ControlKind::ColorEnv:
      // Three plain numbers are one constant colour. A list of exactly three keys also has size 3,
      // but its first element is an array, so it falls through to the key branch.
      if (is_rgb(v)) {
        panel.set_env(ref, std::array<double, 3>{v[0].get<double>(), v[1].get<double>(),
                                                 v[2].get<double>()});
        return;
      }
      if (v.is_array() && !v.empty() && v[0].is_array()) {
        panel.set_env_keys(ref, env_keys(c, v));
        return;
      }
      throw mismatch();
    case ControlKind::DistanceEnv:
    case ControlKind::PercentEnv:
    case ControlKind::AngleEnv:
    case ControlKind::FloatEnv:
      // A single number sets the envelope's value; a list whose first element is itself a list is
      // read as keys. A flat list such as [0, 1] is neither and is refused.
      if (v.is_number()) {
        panel.set_env(ref, v.get<double>());
        return;
      }
      if (v.is_array() && !v.empty() && v[0].is_array()) {
        panel.set_env_keys(ref, env_keys(c, v));
        return;
      }
      throw mismatch();
    default:
      throw ValueError("\"" + c.label + "\" is a control of class \"" + c.cls +
                       "\", which takes no value");
  }
}

// Returned by reference for surfaces outside the table, so it has to outlive the calls.
const std::vector<ShaderSlot> kNoShaders;

}  // namespace

const LWRenderFuncs *PluginInstance::render_funcs() const { return &rend; }
const LWInstanceFuncs *PluginInstance::instance_funcs() const { return &inst; }

// Both a plug-in without the callback and one that returns null yield an empty text.
std::string PluginInstance::description() const {
  if (!instance || !inst.descln) return {};
  const char *d = inst.descln(instance);
  return d ? d : "";
}

// Creates the instances in a fixed order: custom objects, then shaders surface by surface, then
// pixel filters. init and new_time walk the same list, so this is also the order in which plug-ins
// see the render begin.
PluginHost::PluginHost(const LoadedModule &module, const Scene &scene)
    : module_(module), scene_(scene) {
  // Plug-ins can ask the scene services questions from the moment they are activated, and those
  // answer for the current scene, so a mismatch is stopped before any plug-in code runs.
  if (scene_services_scene() != &scene)
    throw std::logic_error("PluginHost: make the scene current (scene_services_set_scene) first");
  // The table is indexed directly by surface id. The extra slot gives an id equal to the number of
  // surfaces a place as well.
  by_surface_.resize(scene.surfaces.size() + 1);
  try {
    for (size_t i = 0; i < scene.custom_objects.size(); ++i) {
      const CustomObject &co = scene.custom_objects[i];
      const Item *it = scene_item(scene, co.object);
      make(PluginKind::CustomObject, co.plugin, item_handle(co.object),
           "object \"" + (it ? it->name : std::string("?")) + "\"", 0, co.object);
    }
    for (const Surface &s : scene.surfaces)
      for (const PluginRef &p : s.shaders) {
        const Item *o = scene_item(scene, s.object);
        make(PluginKind::Shader, p, surface_handle(s.id),
             "surface \"" + s.name + "\"" + (o ? " of object \"" + o->name + "\"" : ""), s.id, 0);
      }
    for (size_t i = 0; i < scene.filters.size(); ++i)
      make(PluginKind::PixelFilter, scene.filters[i], nullptr,
           "position " + std::to_string(i + 1) + " of the filter pass", 0, 0);
  } catch (...) {
    // A destructor does not run for an object whose constructor threw, so instances made before
    // the failure have to be taken down here.
    destroy();
    throw;
  }
}

PluginHost::~PluginHost() { destroy(); }

// Throws in every case; callers rely on it not returning. The message names the scene's source, or
// its filename when no source is set.
void PluginHost::fail(const std::string &place, const std::string &what) const {
  throw SceneError(
      scene_error_text(scene_.source.empty() ? scene_.filename : scene_.source, place, what));
}

// Takes one plug-in from reference to render slot: activate the handler, create the instance, load
// its data, open its panel, type in the values, apply the textures, then record the callbacks.
// Data comes before values, so typed values land on top of the loaded state. A failing step throws
// with its place in the scene.
void PluginHost::make(PluginKind kind, const PluginRef &ref, void *context,
                      const std::string &owner, SurfaceRef surface, ItemRef object) {
  const char *cls = handler_class(kind);
  if (!module_.find(cls, ref.server)) {
    std::string names;
    for (const ModuleServer &s : module_.servers())
      if (s.className == cls) names += (names.empty() ? "" : ", ") + ("\"" + s.name + "\"");
    fail(ref.place + "/server", "the module has no " + std::string(cls) + " named \"" +
                                    ref.server + "\"" +
                                    (names.empty() ? "" : "; it has " + names));
  }
  // Held by pointer because the handler record stores the addresses of this object's own inst,
  // item and rend members. The list can grow and move its pointers without moving the object
  // itself.
  auto owned = std::make_unique<PluginInstance>();
  PluginInstance &pi = *owned;
  pi.kind = kind;
  pi.server = ref.server;
  pi.place = ref.place;
  pi.owner = owner;
  pi.surface = surface;
  pi.object = object;
  // The kind-specific record that activation receives. The inst, item and rend members it points
  // to are shared by the three kinds, so later code can use them without asking the kind.
  void *local = nullptr;
  switch (kind) {
    case PluginKind::Shader:
      pi.shader = HostShaderHandler{&pi.inst, &pi.item, &pi.rend, nullptr, nullptr};
      local = &pi.shader;
      break;
    case PluginKind::CustomObject:
      pi.custom = HostCustomObjHandler{&pi.inst, &pi.item, &pi.rend, nullptr, nullptr};
      local = &pi.custom;
      break;
    case PluginKind::PixelFilter:
      pi.filter = HostPixelFilterHandler{&pi.inst, &pi.item, &pi.rend, nullptr, nullptr};
      local = &pi.filter;
      break;
  }
  int result = module_.activate(cls, ref.server, HOST_SERVER_VERSION, local);
  if (result != HOST_AFUNC_OK)
    fail(ref.place, std::string(cls) + " \"" + ref.server + "\" refused activation (result " +
                        std::to_string(result) + ")");
  // An accepted activation can still have left the callback unset, so it is tested before the
  // call.
  if (!pi.inst.create) fail(ref.place, "\"" + ref.server + "\" gave no create function");
  HostError error = nullptr;
  pi.instance = pi.inst.create(pi.inst.priv, context, &error);
  if (!pi.instance)
    fail(ref.place, "\"" + ref.server + "\" could not create an instance for " + owner +
                        (error ? std::string(": ") + error : std::string()));
  // From here on destroy() owns the cleanup, so a failure in the steps below still releases the
  // plug-in's instance. Before this point there is no instance to release.
  instances_.push_back(std::move(owned));
  if (ref.data.present) load_data(pi, ref);

  // Open the panel when the plug-in has one; values need it.
  const char *ui_cls = interface_class(kind);
  if (module_.find(ui_cls, ref.server)) {
    pi.ui = HostInterfaceRecord{pi.instance, nullptr, nullptr, nullptr};
    int r = module_.activate(ui_cls, ref.server, HOST_SERVER_VERSION, &pi.ui);
    // A panel that does not open is an error just when values were given. Otherwise the null panel
    // is kept and the plug-in runs with its present settings.
    if (r != HOST_AFUNC_OK || !pi.ui.panel) {
      pi.ui.panel = nullptr;
      if (!ref.values.empty())
        fail(ref.place, std::string(ui_cls) + " \"" + ref.server +
                            "\" gave no panel (result " + std::to_string(r) +
                            "), so its values cannot be set");
    }
  } else if (!ref.values.empty()) {
    fail(ref.values.front().place, "\"" + ref.server + "\" has no " + ui_cls +
                                       " server, so it takes no values");
  }
  if (!ref.values.empty()) apply_values(pi, ref);
  if (!ref.textures.empty()) {
    // Textures go in through the panel as well, so they need a live one even when there are no
    // values.
    Panel *panel = pi.ui.panel ? Panel::lookup(pi.ui.panel) : nullptr;
    if (!panel)
      fail(ref.textures.front().place, "\"" + ref.server + "\" has no panel, so it takes no textures");
    for (const PluginTexture &t : ref.textures)
      pi.texture_controls.push_back(apply_plugin_texture(
          *panel, scene_, t,
          [this](const std::string &place, const std::string &what) { fail(place, what); }));
    // Brings the newly applied textures into what the panel displays, once for the whole list.
    panel->refresh();
  }

  // The flags are asked for once, after data, values and textures are in, and stored with the
  // callback. A later change to the instance does not update them; a plug-in without a flags
  // function gets 0.
  switch (kind) {
    case PluginKind::Shader:
      if (surface < by_surface_.size())
        by_surface_[surface].push_back(ShaderSlot{
            pi.shader.evaluate, pi.instance, pi.shader.flags ? pi.shader.flags(pi.instance) : 0u});
      break;
    case PluginKind::PixelFilter:
      filters_.push_back(FilterSlot{pi.filter.evaluate, pi.instance,
                                    pi.filter.flags ? pi.filter.flags(pi.instance) : 0u});
      break;
    case PluginKind::CustomObject: break;
  }
}

// Decodes the whole state before the plug-in sees any of it, so damaged text, base64 or binary is
// reported without touching the instance.
void PluginHost::load_data(PluginInstance &pi, const PluginRef &ref) {
  const PluginData &d = ref.data;
  const std::string place = d.place + "/state";
  const bool text = d.encoding == PluginDataEncoding::Text;
  DecodedTree decoded;
  if (text) {
    decoded = decode_text(d.state);
  } else {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!base64_text_decode(d.state, bytes, error))
      fail(place, "the binary state is not valid base64: " + error);
    decoded = decode_binary(bytes);
  }
  if (!decoded.ok())
    fail(place, std::string("the ") + (text ? "text" : "binary") + " state of \"" + ref.server +
                    "\" is damaged: " + decoded.error);
  if (!pi.inst.load)
    fail(d.place, "\"" + ref.server + "\" has no load function, so it takes no data");
  // The reader takes over the decoded tree and stays alive through the load call, which pulls the
  // data out through state(). It is told the encoding so that the plug-in can tell text from
  // binary.
  LoadReader reader(std::move(decoded), text ? HOST_IO_TEXT : HOST_IO_BINARY);
  if (HostError e = pi.inst.load(pi.instance, reader.state()))
    fail(place, "\"" + ref.server + "\" could not load its data for " + pi.owner + ": " + e);
}

// Types the values in the order the scene gives them. The order matters: setting a modal pop-up
// changes which layer the later values on its pages reach.
void PluginHost::apply_values(PluginInstance &pi, const PluginRef &ref) {
  Panel *panel = Panel::lookup(pi.ui.panel);
  if (!panel) fail(ref.place, "the panel of \"" + ref.server + "\" is not a live panel");
  panel->refresh();
  for (const PluginSetting &s : ref.values) {
    SettingTarget target;
    // Resolved inside the loop, not ahead of it, because an earlier value can change what a name
    // stands for.
    try {
      target = panel_setting_target(*panel, s.control);
    } catch (const std::runtime_error &e) {
      fail(s.place, e.what());
    }
    // "Layer-3/Specular gain": the choice made for this edit alone.
    try {
      panel_edit_target(*panel, target, [&](const Control &c) { set_control(*panel, c, s.value); });
    } catch (const std::runtime_error &e) {
      fail(s.place, e.what());
    }
    // Show the panel again, as after every edit: dependent controls (the
    // per-layer ones after a layer choice) now show the new state.
    panel->refresh();
  }
}

// Stops at the first plug-in that fails. Those after it keep their flag unset, so cleanup() passes
// over them.
void PluginHost::init(int mode) {
  for (auto &p : instances_) {
    if (!p->rend.init) {
      // A plug-in without an init function still counts as initialised, so its cleanup callback is
      // called.
      p->initialised = true;
      continue;
    }
    HostError e = p->rend.init(p->instance, mode);
    p->initialised = true;  // cleanup is owed even after a failed init
    if (e)
      throw std::runtime_error(p->server + " on " + p->owner + ": init failed: " + e);
  }
}

// Called for each frame with both the frame number and the time. The first error ends the loop, so
// later plug-ins are not told of that frame.
void PluginHost::new_time(HostFrame frame, HostTime time) {
  for (auto &p : instances_) {
    if (!p->rend.newTime) continue;
    if (HostError e = p->rend.newTime(p->instance, frame, time))
      throw std::runtime_error(p->server + " on " + p->owner + ": frame " +
                               std::to_string(frame) + ": newTime failed: " + e);
  }
}

// Clearing the flag makes a second call harmless, which destroy() depends on: it calls this again
// even after the renderer has done so.
void PluginHost::cleanup() {
  for (auto &p : instances_) {
    if (!p->initialised) continue;
    if (p->rend.cleanup) p->rend.cleanup(p->instance);
    p->initialised = false;
  }
}

// The reference points into the host's own table, so it is good for as long as the host keeps its
// instances.
const std::vector<ShaderSlot> &PluginHost::surface_shaders(SurfaceRef surface) const {
  return surface < by_surface_.size() ? by_surface_[surface] : kNoShaders;
}

// Counts from 0 within one surface, in the order the surface lists its shaders. The counter sits
// last in the condition, so it advances for matching instances alone: on a surface with two
// shaders, n = 1 gives the second and n = 2 gives null.
PluginInstance *PluginHost::shader_instance(SurfaceRef surface, size_t n) const {
  size_t seen = 0;
  for (const auto &p : instances_)
    if (p->kind == PluginKind::Shader && p->surface == surface && seen++ == n) return p.get();
  return nullptr;
}

// Reports what the panels show at the moment, after a refresh. It is const for the host, yet it
// switches pop-ups on the live panels while it runs and sets them back afterwards.
std::string PluginHost::describe() const {
  std::ostringstream out;
  for (const auto &p : instances_) {
    const char *what = p->kind == PluginKind::Shader         ? "shader"
                       : p->kind == PluginKind::CustomObject ? "custom object"
                                                             : "pixel filter";
    out << what << " \"" << p->server << "\" on " << p->owner << ": " << p->description()
        << "\n";
    Panel *panel = Panel::lookup(p->ui.panel);
    if (!panel) {
      out << "  (no panel)\n";
      continue;
    }
    panel->refresh();
    std::string report = describe_panel(*panel);
    // Pages that show one of several choices (the specular layers) are
    // reported again under each other choice, so every layer is seen.
    for (const SharedChoice &choice : panel_shared_choices(*panel)) {
      // Remembered so the pop-up can be restored, and so the entry already covered by the main
      // report is skipped. With four entries and entry 0 shown, the loop adds entries 1, 2 and 3.
      const int32_t shown = panel->get_int(ControlRef(*choice.popup));
      for (size_t i = 0; i < choice.entries.size(); ++i) {
        if (static_cast<int32_t>(i) == shown) continue;
        panel->set_int(ControlRef(*choice.popup), static_cast<int32_t>(i));
        // The report prints what was last displayed, so without this refresh each entry would
        // repeat the previous one's values.
        panel->refresh();
        report += describe_panel_pages(*panel, choice.pages, " " + choice.entries[i]);
      }
      panel->set_int(ControlRef(*choice.popup), shown);
      panel->refresh();
    }
    // Splits the finished report again to indent each line under its plug-in's heading.
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) out << "  " << line << "\n";
  }
  return out.str();
}

// Shared by the destructor and the constructor's error path, so it has to cope with a host that is
// half built. Cleanup comes first, while the instances still exist, then the panels, then the
// instances.
void PluginHost::destroy() {
  cleanup();
  // Panels close before their instances go, as when a user closes them.
  for (auto &p : instances_)
    if (p->ui.panel) {
      Panel::destroy(p->ui.panel);
      p->ui.panel = nullptr;
    }
  for (auto &p : instances_)
    if (p->instance && p->inst.destroy) {
      p->inst.destroy(p->instance);
      p->instance = nullptr;
    }
  // The shader and filter slots hold bare instance pointers, so they are emptied together with the
  // list. The surface table keeps its length, and a lookup afterwards finds an empty list.
  instances_.clear();
  for (auto &v : by_surface_) v.clear();
  filters_.clear();
}

std::string describe_plugins(const PluginHost &host) { return host.describe(); }

}  // namespace refhost
