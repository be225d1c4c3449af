/*
 * Appends each change notice to a list under a mutex and hands the list out as a copy. The
 * instance pointer is stored but not dereferenced here, so a notice may outlast its object.
 */
#include "refhost/services/instance_update_service.h"

#include <mutex>

namespace refhost {

namespace {

std::mutex notices_mutex;
std::vector<InstanceUpdateNotice> notices;

void instance_update(const char *className, void *instance) {
  std::lock_guard lock(notices_mutex);
  notices.push_back({className ? className : "", instance});
}

}  // namespace

HostInstUpdateFunc instance_update_func() { return instance_update; }

std::vector<InstanceUpdateNotice> instance_updates() {
  std::lock_guard lock(notices_mutex);
  return notices;
}

void instance_updates_clear() {
  std::lock_guard lock(notices_mutex);
  notices.clear();
}

}  // namespace refhost
