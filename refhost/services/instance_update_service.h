// "Instance Update": the module tells the host that an instance of a server
// class changed (the panel side does after every edit). The reference host
// records each notification so tests can see which edits announced
// themselves.
#pragma once

#include <string>
#include <vector>

#include "host/panel_services.h"

namespace refhost {

struct InstanceUpdateNotice {
  std::string className;
  void *instance = nullptr;
};

// The service as the lookup hands it out: the function itself.
HostInstUpdateFunc instance_update_func();
std::vector<InstanceUpdateNotice> instance_updates();
void instance_updates_clear();

}  // namespace refhost
