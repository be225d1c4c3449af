// The scene's plug-in instances: made from a loaded module, set up through
// their panels as a user would, and driven through a render.
//
// For every plug-in the scene attaches, the host activates the handler
// server of its class (custom objects: "CustomObjHandler" with the object
// item as create context; surface shaders: "ShaderHandler" with the surface;
// pixel filters: "PixelFilterHandler" with none), creates one instance and
// keeps the handler record beside it. When the plug-in has saved data (a
// scene saved by plugin_host_save_scene), the host decodes it and hands it
// to the handler's load right after create; a decoding error or the load's
// error text is a SceneError at the data's place. When it has values, the host
// activates the interface server of the same name with the instance in the
// interface record, and types each value into the panel it returns
// (refhost::Panel), in order; the panel stays open for the instance's life
// (the describe report reads it) and closes before the instance goes.
//
// Values are JSON in the panel's units (refhost/panel/panel.h): a number
// for numeric and envelope controls, true/false for check boxes, an entry's
// text (or index) for pop-ups, [r, g, b] for colour envelopes, a list of
// keys [[time, value], ...] (value a number or [r, g, b], an optional third
// element "stepped") for enveloped controls, and true for a button press.
// Order matters where one control chooses what others edit ("Specular
// layer" picks the layer the per-layer controls then edit).
//
// Host order: every lifecycle call runs over custom objects first (their
// per-frame blocks must exist before shaders gather lights), then shaders
// in surface order, then filters in scene order. The scene must be the
// scene services' current scene before the host is made, since instances
// ask the services about their surface or item when they are created.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/handler_records.h"
#include "refhost/loader/module_loader.h"
#include "refhost/scene/scene.h"

namespace refhost {

enum class PluginKind { CustomObject, Shader, PixelFilter };

// One live instance and the records the module filled for it.
struct PluginInstance {
  PluginKind kind = PluginKind::Shader;
  std::string server;
  std::string place;      // the plug-in's place in the scene file
  std::string owner;      // surface "Glass" of object "Ball", object "Lamp", ...
  SurfaceRef surface = 0;  // shaders
  ItemRef object = 0;      // custom objects
  LWInstanceFuncs inst{};
  HostItemFuncs item{};
  LWRenderFuncs rend{};
  HostShaderHandler shader{};
  HostCustomObjHandler custom{};
  HostPixelFilterHandler filter{};
  void *instance = nullptr;
  HostInterfaceRecord ui{};  // ui.panel: the open panel, or null
  bool initialised = false;
  // The control of each of the scene's textures, named so that it reaches
  // the same layer whatever the panel's pop-ups show ("Layer-2/Specular
  // gain"): the name a saved scene gives it.
  std::vector<std::string> texture_controls;

  const LWRenderFuncs *render_funcs() const;
  const LWInstanceFuncs *instance_funcs() const;
  std::string description() const;  // descln, or "" without one
};

// What the tracer calls for a shader on a surface.
struct ShaderSlot {
  void (*evaluate)(void *instance, struct LWShaderAccess *sa) = nullptr;
  void *instance = nullptr;
  unsigned int flags = 0;
};

// What the pixel-filter pass calls, in order.
struct FilterSlot {
  void (*evaluate)(void *instance, const struct LWPixelAccess *pa) = nullptr;
  void *instance = nullptr;
  unsigned int flags = 0;
};

class PluginHost {
 public:
  // Makes every instance and applies its values. Errors (no such server, a
  // refused activation, a failed create, an unknown control or a value of
  // the wrong kind) are SceneErrors naming the scene file, the place and
  // what was wrong; whatever was made before is released.
  PluginHost(const LoadedModule &module, const Scene &scene);
  ~PluginHost();
  PluginHost(const PluginHost &) = delete;
  PluginHost &operator=(const PluginHost &) = delete;

  // Render lifecycle in host order. A failing init or newTime throws a
  // std::runtime_error naming the instance and the plug-in's error text
  // (instances initialised so far are still cleaned up by cleanup()).
  void init(int mode);
  void new_time(HostFrame frame, HostTime time);
  void cleanup();  // every initialised instance

  // Shaders of a surface in attachment order; empty for none (no
  // allocation: the lists are built once).
  const std::vector<ShaderSlot> &surface_shaders(SurfaceRef surface) const;
  const std::vector<FilterSlot> &filters() const { return filters_; }

  const std::vector<std::unique_ptr<PluginInstance>> &instances() const { return instances_; }
  // The instance of a surface's n-th shader, or null.
  PluginInstance *shader_instance(SurfaceRef surface, size_t n = 0) const;

  // Each instance's description line and its panel's values by tab.
  std::string describe() const;

  // Closes the panels and destroys the instances (the destructor does it).
  void destroy();

 private:
  void make(PluginKind kind, const PluginRef &ref, void *context, const std::string &owner,
            SurfaceRef surface, ItemRef object);
  void load_data(PluginInstance &pi, const PluginRef &ref);
  void apply_values(PluginInstance &pi, const PluginRef &ref);
  [[noreturn]] void fail(const std::string &place, const std::string &what) const;

  const LoadedModule &module_;
  const Scene &scene_;
  std::vector<std::unique_ptr<PluginInstance>> instances_;
  std::vector<std::vector<ShaderSlot>> by_surface_;  // by surface id
  std::vector<FilterSlot> filters_;
};

// The describe report for `zel-render --describe`.
std::string describe_plugins(const PluginHost &host);

}  // namespace refhost
