/* "Animation Envelopes" (channel groups) and "Channel Info". */
#ifndef ZEL_HOST_CHANNEL_FUNCS_H
#define ZEL_HOST_CHANNEL_FUNCS_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostChannelGroupFuncs {
  /* Creates a named channel group under `parent` (null: at the root). */
  HostChanGroupID (*createGroup)(HostChanGroupID parent, const char *name);
  void (*destroyGroup)(HostChanGroupID group);
} HostChannelGroupFuncs;

typedef struct HostChannelInfo {
  HostChanGroupID (*nextGroup)(HostChanGroupID parent, HostChanGroupID group);
  const char *(*groupName)(HostChanGroupID group);
  HostChanGroupID (*groupParent)(HostChanGroupID group);
} HostChannelInfo;

#ifdef __cplusplus
}
#endif

#endif
