/*
 * Opens a plug-in module, checks its descriptor and copies its server table, so that activate can
 * look a server up by class and name and call it with the token from start. The constructor either
 * finishes all of this or throws with the file closed. Handle, descriptor, token and function
 * pointers are only useful together: unload runs shutdown, drops the table and then closes the
 * file, and activate refuses from then on.
 */
#include "refhost/loader/module_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <stdexcept>

#include "refhost/services/service_registry.h"

namespace refhost {

namespace {

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(v));
  return buf;
}

}  // namespace

LoadedModule::LoadedModule(const std::string &path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char *why = dlerror();
    throw std::runtime_error(path + ": cannot load the module: " + (why ? why : "unknown error"));
  }
  dlerror();
  void *symbol = dlsym(handle_, "_mod_descrip");
  if (!symbol) fail("no exported symbol _mod_descrip");
  descriptor_ = static_cast<const HostModuleDescriptor *>(symbol);
  if (descriptor_->sync != HOST_MODULE_SYNC)
    fail("synchronisation word " + hex32(descriptor_->sync) + ", expected " +
         hex32(HOST_MODULE_SYNC));
  if (descriptor_->version != HOST_MODULE_VERSION)
    fail("descriptor version " + std::to_string(descriptor_->version) + ", expected " +
         std::to_string(HOST_MODULE_VERSION));
  if (descriptor_->machine != HOST_MODULE_MACHINE)
    fail("machine type " + hex32(descriptor_->machine) + ", expected " +
         hex32(HOST_MODULE_MACHINE));
  if (!descriptor_->servers) fail("the descriptor has no server table");

  // The table ends at the first record without a class name.
  for (int k = 0;; ++k) {
    // Tested before the record is read, so index 255 is the last one touched and the end record
    // has to be among the first 256.
    if (k >= kMaxServers)
      fail("server table has no end within " + std::to_string(kMaxServers) + " records");
    const HostServerRecord &record = descriptor_->servers[k];
    if (!record.className) break;
    if (!record.name) fail("server " + std::to_string(k + 1) + " (" + record.className + ") has no name");
    if (!record.activate)
      fail("server " + std::to_string(k + 1) + " (" + record.className + " " + record.name +
           ") has no activate function");
    servers_.push_back({record.className, record.name, record.activate});
  }

  // Start runs last, so a module refused above has run neither start nor shutdown. Without a start
  // function the token stays null.
  if (descriptor_->start) server_data_ = descriptor_->start();
  started_ = true;
}

LoadedModule::~LoadedModule() { unload(); }

// A throwing constructor gets no destructor call, so the file is closed here. The caller has
// already composed the message, while the module's strings were still mapped.
void LoadedModule::fail(const std::string &what) {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  descriptor_ = nullptr;
  throw std::runtime_error(path_ + ": " + what);
}

const ModuleServer *LoadedModule::find(const std::string &className,
                                       const std::string &serverName) const {
  for (const ModuleServer &server : servers_)
    if (server.className == className && server.name == serverName) return &server;
  return nullptr;
}

int LoadedModule::activate(const std::string &className, const std::string &serverName,
                           int version, void *local) const {
  if (!handle_) throw std::runtime_error(path_ + ": the module is unloaded");
  const ModuleServer *server = find(className, serverName);
  if (!server)
    throw std::runtime_error(path_ + ": no server " + className + " \"" + serverName + "\"");
  return server->activate(version, global_lookup, local, server_data_);
}

void LoadedModule::unload() {
  if (!handle_) return;
  if (started_ && descriptor_ && descriptor_->shutdown) descriptor_->shutdown(server_data_);
  started_ = false;
  // The entries hold function pointers into the module, which dangle once it is closed.
  servers_.clear();
  dlclose(handle_);
  handle_ = nullptr;
  descriptor_ = nullptr;
}

}  // namespace refhost
