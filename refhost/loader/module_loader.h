// Loading a plug-in module file as the host does.
//
// The module is opened with dlopen (RTLD_NOW | RTLD_LOCAL: every symbol is
// resolved at once and none leaks into later modules), its `_mod_descrip`
// record is checked (synchronisation word, descriptor version, machine
// type), the start function is called once and its token kept as the
// server data of every activate call. Unloading calls the stop function
// with that token before closing the file. Problems with the file are
// std::runtime_error naming the file and what was wrong.
#pragma once

#include <string>
#include <vector>

#include "host/module_descriptor.h"

namespace refhost {

struct ModuleServer {
  std::string className;
  std::string name;
  HostActivateFunc activate = nullptr;
};

class LoadedModule {
 public:
  // A server table longer than this is taken for one without its end.
  static constexpr int kMaxServers = 256;

  explicit LoadedModule(const std::string &path);
  ~LoadedModule();
  LoadedModule(const LoadedModule &) = delete;
  LoadedModule &operator=(const LoadedModule &) = delete;

  const std::string &path() const { return path_; }
  const HostModuleDescriptor *descriptor() const { return descriptor_; }
  void *server_data() const { return server_data_; }
  // The server table in the module's order.
  const std::vector<ModuleServer> &servers() const { return servers_; }
  // Null when the module has no such server.
  const ModuleServer *find(const std::string &className, const std::string &serverName) const;
  // Calls the server's activate function with refhost::global_lookup and
  // the start token; returns its result. A server the module does not have
  // is a std::runtime_error.
  int activate(const std::string &className, const std::string &serverName, int version,
               void *local) const;
  bool loaded() const { return handle_ != nullptr; }
  // Calls stop and closes the file; later calls do nothing.
  void unload();

 private:
  [[noreturn]] void fail(const std::string &what);

  std::string path_;
  void *handle_ = nullptr;
  const HostModuleDescriptor *descriptor_ = nullptr;
  void *server_data_ = nullptr;
  bool started_ = false;
  std::vector<ModuleServer> servers_;
};

}  // namespace refhost
