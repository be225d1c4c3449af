// The reference host's table of named global services.
//
// The host seam's records carry no context pointer, so every service of the
// reference host works on process-wide state: one registry maps service
// names to records, and the lookup handed to the module's activate calls
// (`global_lookup`) answers from it. Tests switch single services off to
// see how the module copes without them, and set the plain values
// ("Product Info", "System ID").
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/global_lookup.h"

namespace refhost {

class ServiceRegistry {
 public:
  // The registry the lookup function answers from.
  static ServiceRegistry &instance();

  // Registers (or replaces) a service record under its name.
  void add(const std::string &name, void *record);
  void remove(const std::string &name);
  // A disabled service is answered with null until enabled again.
  void set_enabled(const std::string &name, bool enabled);
  void enable_all();
  void *find(const std::string &name) const;

  // "Product Info": the major version lives in bits 20 to 23.
  void set_product_word(uint32_t word);
  void set_host_major(int major);  // keeps the other bits
  uint32_t product_word() const;
  // "System ID": the top four bits give the application type.
  void set_system_word(uint32_t word);
  uint32_t system_word() const;

  // Every lookup made so far, in order (tests check acquisition order).
  std::vector<std::string> lookups() const;
  void clear_lookups();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, void *> services_;
  std::set<std::string> disabled_;
  mutable std::vector<std::string> lookups_;
  uint32_t product_word_ = 0x00B00000u;  // major version 11
  uint32_t system_word_ = 0x00000000u;   // the layout/render application
};

// The host's global-service lookup (a HostGlobalFunc).
void *global_lookup(const char *name, int mode);

}  // namespace refhost
