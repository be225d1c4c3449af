#include "refhost/anim/anim_services.h"

#include "host/service_names.h"
#include "refhost/anim/channel_groups.h"
#include "refhost/anim/vparm_service.h"
#include "refhost/services/service_registry.h"

namespace refhost {

void anim_services_install() {
  auto &registry = ServiceRegistry::instance();
  // The registry hands records out as plain pointers; nobody writes them.
  registry.add(HOST_CHANNELGROUPS, const_cast<HostChannelGroupFuncs *>(channel_group_funcs()));
  registry.add(HOST_CHANNELINFO, const_cast<HostChannelInfo *>(channel_info_funcs()));
  registry.add(HOST_VPARMFUNCS, const_cast<HostVParmFuncs *>(vparm_funcs()));
}

}  // namespace refhost
