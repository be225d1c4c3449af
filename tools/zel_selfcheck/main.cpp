// zel-selfcheck: loads the module as the host does, activates every server
// of its table with the current interface version and the local record of
// its class, creates one instance of every handler and prints its
// description line. Exit code 0 when every activate call returned 0, 1
// when one did not, 2 when the module could not be loaded or used.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/handler_records.h"
#include "host/module_descriptor.h"
#include "host/service_names.h"
#include "host/xpanel.h"
#include "refhost/anim/anim_services.h"
#include "refhost/image/image_list_service.h"
#include "refhost/loader/module_loader.h"
#include "refhost/panel/xpanel_service.h"
#include "refhost/services/core_services.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture_service.h"

namespace {

// The three sub-records the host hands with every handler record.
struct HandlerParts {
  LWInstanceFuncs inst{};
  HostItemFuncs item{};
  LWRenderFuncs rend{};
};

// Handler records of the three classes share their leading layout; the
// one of the right class is activated, its instance functions used.
struct Handler {
  HandlerParts parts;
  HostShaderHandler shader{};
  HostPixelFilterHandler filter{};
  HostCustomObjHandler object{};
  void *instance = nullptr;
};

void *handler_record(const std::string &cls, Handler &h) {
  if (cls == HOST_CLASS_SHADER_HANDLER) {
    h.shader = {&h.parts.inst, &h.parts.item, &h.parts.rend, nullptr, nullptr};
    return &h.shader;
  }
  if (cls == HOST_CLASS_PIXELFILTER_HANDLER) {
    h.filter = {&h.parts.inst, &h.parts.item, &h.parts.rend, nullptr, nullptr};
    return &h.filter;
  }
  if (cls == HOST_CLASS_CUSTOMOBJ_HANDLER) {
    h.object = {&h.parts.inst, &h.parts.item, &h.parts.rend, nullptr, nullptr};
    return &h.object;
  }
  return nullptr;
}

bool is_interface(const std::string &cls) {
  return cls == HOST_CLASS_SHADER_INTERFACE || cls == HOST_CLASS_PIXELFILTER_INTERFACE ||
         cls == HOST_CLASS_CUSTOMOBJ_INTERFACE;
}

std::string quoted(const char *text) { return text ? "\"" + std::string(text) + "\"" : "(null)"; }

int run(const std::string &module_path) {
  refhost::core_services_install();
  refhost::image_services_install();
  refhost::anim_services_install();
  refhost::texture_services_install();
  refhost::panel_services_install();

  refhost::LoadedModule module(module_path);
  if (module.servers().empty()) throw std::runtime_error(module_path + ": the server table is empty");

  const std::size_t total = module.servers().size();
  int failed = 0;
  // Handlers by server name, so an interface edits its handler's instance.
  std::map<std::string, std::unique_ptr<Handler>> handlers;
  std::vector<HostXPanelID> panels;
  for (const refhost::ModuleServer &server : module.servers()) {
    std::string line = server.className + " " + server.name + ": activate ";
    int result = 0;
    if (is_interface(server.className)) {
      HostInterfaceRecord record{};
      auto it = handlers.find(server.name);
      if (it != handlers.end()) record.inst = it->second->instance;
      result = module.activate(server.className, server.name, HOST_SERVER_VERSION, &record);
      line += std::to_string(result) + ", panel " + (record.panel ? "built" : "none");
      if (record.panel) panels.push_back(record.panel);
    } else {
      auto handler = std::make_unique<Handler>();
      void *local = handler_record(server.className, *handler);
      if (!local) {
        std::cout << line << "not tried, unknown class\n";
        ++failed;
        continue;
      }
      result = module.activate(server.className, server.name, HOST_SERVER_VERSION, local);
      line += std::to_string(result);
      const LWInstanceFuncs &inst = handler->parts.inst;
      if (result == HOST_AFUNC_OK && inst.create) {
        HostError error = nullptr;
        handler->instance = inst.create(inst.priv, nullptr, &error);
        if (handler->instance)
          line += ", instance " + quoted(inst.descln ? inst.descln(handler->instance) : nullptr);
        else
          line += ", create failed: " + quoted(error);
      }
      handlers[server.name] = std::move(handler);
    }
    if (result != HOST_AFUNC_OK) ++failed;
    std::cout << line << "\n";
  }

  // The host closes panels before it destroys the instances they showed.
  auto *xpanel = static_cast<HostXPanelFuncs *>(refhost::global_lookup(HOST_XPANEL, 0));
  for (HostXPanelID panel : panels)
    if (xpanel && xpanel->destroy) xpanel->destroy(panel);
  for (auto &[name, handler] : handlers)
    if (handler->instance && handler->parts.inst.destroy) handler->parts.inst.destroy(handler->instance);
  module.unload();

  std::cout << "zel-selfcheck: " << total << " servers, " << failed << " failed\n";
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Loads the module, activates every server and describes one instance of each handler."};
  app.name("zel-selfcheck");
  std::string module_path = ZEL_MODULE_PATH;
  app.add_option("-m,--module", module_path, "Module file to check")->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    std::cerr << "zel-selfcheck: " << e.what() << " (see --help)\n";
    return 2;
  }
  try {
    return run(module_path);
  } catch (const std::exception &e) {
    std::cerr << "zel-selfcheck: " << e.what() << "\n";
    return 2;
  }
}
