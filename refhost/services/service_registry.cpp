/*
 * Maps service names to record pointers and answers the module's lookups, keeping a log of the
 * names asked for. Disabled names are held apart from the records, so a service can be hidden and
 * brought back without registering it again. One mutex guards all of this state; the registry
 * stores the record pointers without owning them.
 */
#include "refhost/services/service_registry.h"

#include <cstring>

#include "host/service_names.h"

namespace refhost {

ServiceRegistry &ServiceRegistry::instance() {
  static ServiceRegistry registry;
  return registry;
}

void ServiceRegistry::add(const std::string &name, void *record) {
  std::lock_guard lock(mutex_);
  services_[name] = record;
}

void ServiceRegistry::remove(const std::string &name) {
  std::lock_guard lock(mutex_);
  services_.erase(name);
}

void ServiceRegistry::set_enabled(const std::string &name, bool enabled) {
  std::lock_guard lock(mutex_);
  // The name need not be registered, and adding a record later does not lift the ban.
  if (enabled)
    disabled_.erase(name);
  else
    disabled_.insert(name);
}

void ServiceRegistry::enable_all() {
  std::lock_guard lock(mutex_);
  disabled_.clear();
}

void *ServiceRegistry::find(const std::string &name) const {
  std::lock_guard lock(mutex_);
  // Logged before any test, so disabled and unknown names appear as well.
  lookups_.push_back(name);
  // This precedes the two plain words, so they can be disabled too. A word of 0 gives the same
  // null answer as a missing service.
  if (disabled_.count(name)) return nullptr;
  // The two plain words are answered as the pointer's integer value.
  if (name == HOST_PRODUCTINFO)
    return reinterpret_cast<void *>(static_cast<uintptr_t>(product_word_));
  if (name == HOST_SYSTEMID)
    return reinterpret_cast<void *>(static_cast<uintptr_t>(system_word_));
  auto it = services_.find(name);
  return it == services_.end() ? nullptr : it->second;
}

void ServiceRegistry::set_product_word(uint32_t word) {
  std::lock_guard lock(mutex_);
  product_word_ = word;
}

void ServiceRegistry::set_host_major(int major) {
  std::lock_guard lock(mutex_);
  // Only bits 20 to 23 are replaced: major 9 puts 0x00900000 there and leaves the rest of the word
  // alone.
  product_word_ = (product_word_ & ~0x00F00000u) |
                  (static_cast<uint32_t>(major & 0xF) << 20);
}

uint32_t ServiceRegistry::product_word() const {
  std::lock_guard lock(mutex_);
  return product_word_;
}

void ServiceRegistry::set_system_word(uint32_t word) {
  std::lock_guard lock(mutex_);
  system_word_ = word;
}

uint32_t ServiceRegistry::system_word() const {
  std::lock_guard lock(mutex_);
  return system_word_;
}

std::vector<std::string> ServiceRegistry::lookups() const {
  std::lock_guard lock(mutex_);
  return lookups_;
}

void ServiceRegistry::clear_lookups() {
  std::lock_guard lock(mutex_);
  lookups_.clear();
}

void *global_lookup(const char *name, int /*mode*/) {
  // A null name is turned away before a std::string is built from it, and is not logged.
  if (!name) return nullptr;
  return ServiceRegistry::instance().find(name);
}

}  // namespace refhost
