// Channel groups: the host's tree of named groups that envelopes and
// textures are filed under ("Animation Envelopes" creates and destroys
// them, "Channel Info" walks the tree).
//
// The tree is process-wide and guarded by one mutex, because the seam's
// records carry no context pointer. Roots have a null parent; children keep
// their creation order, which is the order `nextGroup` walks them in.
// Destroying a group destroys its whole subtree. A handle that is not (or
// no longer) a live group is answered with null / ignored, never
// dereferenced.
#pragma once

#include <string>

#include "host/channel_funcs.h"

namespace refhost {

// The two service records.
const HostChannelGroupFuncs *channel_group_funcs();
const HostChannelInfo *channel_info_funcs();

HostChanGroupID channel_group_create(HostChanGroupID parent, const std::string &name);
void channel_group_destroy(HostChanGroupID group);
bool channel_group_is_live(HostChanGroupID group);
// Null for a dead handle.
HostChanGroupID channel_group_next(HostChanGroupID parent, HostChanGroupID previous);
HostChanGroupID channel_group_parent(HostChanGroupID group);
// Empty for a dead handle.
std::string channel_group_name(HostChanGroupID group);
// Names from the root down, joined by '/' ("Surface/ZEL_Vireon").
std::string channel_group_path(HostChanGroupID group);
int channel_group_count();
// Forgets every group (tests start from an empty tree).
void channel_groups_reset();

}  // namespace refhost
