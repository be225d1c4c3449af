// Scene load and save. The record format comes with the persistence work;
// until then both succeed without reading or writing anything, so that an
// instance keeps the settings it was created or edited with.
#include "shader/settings/shader_persistence.h"

HostError shader_load(void * /*instance*/, const HostLoadState * /*state*/) noexcept {
  return nullptr;
}

HostError shader_save(void * /*instance*/, const HostSaveState * /*state*/) noexcept {
  return nullptr;
}
