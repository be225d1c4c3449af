/*
 * Keeps a forest of named groups and offers it through two function tables and a matching set of
 * C++ functions. A handle is the group's own address, which is looked up in the map of live groups
 * before the group is read. That map owns the groups, while the root and child lists hold bare
 * pointers that give the walking order. The functions that read or change the tree take its mutex
 * on entry, and the small helpers rely on the caller holding it.
 */
#include "refhost/anim/channel_groups.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace refhost {
namespace {

struct Group {
  std::string name;
  Group *parent = nullptr;
  std::vector<Group *> children;
};

// A group is in live and in exactly one list, either its parent's children or roots. Both places
// must change under the same lock, or a list would point at a freed group.
struct Tree {
  std::mutex mutex;
  std::map<Group *, std::unique_ptr<Group>> live;
  std::vector<Group *> roots;
};

Tree &tree() {
  static Tree t;
  return t;
}

// Only the address is compared here, so a stale handle can be tested without reading through it.
// The caller must hold the mutex.
Group *live_group(Tree &t, HostChanGroupID id) {
  auto *g = reinterpret_cast<Group *>(id);
  return t.live.count(g) ? g : nullptr;
}

HostChanGroupID to_id(Group *g) { return reinterpret_cast<HostChanGroupID>(g); }

void erase_subtree(Tree &t, Group *g) {
  // The children go first because erasing g frees the list being walked. The recursive calls
  // change only the map, so this loop's iterators stay valid.
  for (Group *child : g->children) erase_subtree(t, child);
  t.live.erase(g);
}

HostChanGroupID c_create(HostChanGroupID parent, const char *name) {
  return channel_group_create(parent, name ? name : "");
}
void c_destroy(HostChanGroupID group) { channel_group_destroy(group); }
HostChanGroupID c_next(HostChanGroupID parent, HostChanGroupID group) {
  return channel_group_next(parent, group);
}
// The name handed out lives in the group, so it stays valid until the
// group is destroyed.
const char *c_name(HostChanGroupID group) {
  Tree &t = tree();
  std::lock_guard lock(t.mutex);
  Group *g = live_group(t, group);
  return g ? g->name.c_str() : nullptr;
}
HostChanGroupID c_parent(HostChanGroupID group) { return channel_group_parent(group); }

const HostChannelGroupFuncs kGroupFuncs = {
    .createGroup = c_create,
    .destroyGroup = c_destroy,
};
const HostChannelInfo kInfoFuncs = {
    .nextGroup = c_next,
    .groupName = c_name,
    .groupParent = c_parent,
};

}  // namespace

const HostChannelGroupFuncs *channel_group_funcs() { return &kGroupFuncs; }
const HostChannelInfo *channel_info_funcs() { return &kInfoFuncs; }

HostChanGroupID channel_group_create(HostChanGroupID parent, const std::string &name) {
  Tree &t = tree();
  std::lock_guard lock(t.mutex);
  Group *p = nullptr;
  if (parent) {
    p = live_group(t, parent);
    if (!p) return nullptr;  // a dead parent cannot take children
  }
  auto owned = std::make_unique<Group>();
  Group *g = owned.get();
  g->name = name;
  g->parent = p;
  // The pointer g stays good after the move, since only ownership passes to the map.
  t.live.emplace(g, std::move(owned));
  (p ? p->children : t.roots).push_back(g);
  return to_id(g);
}

void channel_group_destroy(HostChanGroupID group) {
  Tree &t = tree();
  std::lock_guard lock(t.mutex);
  Group *g = live_group(t, group);
  if (!g) return;
  auto &siblings = g->parent ? g->parent->children : t.roots;
  // Unlinks g while its parent pointer can still be read. The descendants need no unlinking, as
  // the lists that hold them are freed with their groups.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), g), siblings.end());
  erase_subtree(t, g);
}

bool channel_group_is_live(HostChanGroupID group) {
  Tree &t = tree();
  std::lock_guard lock(t.mutex);
  return live_group(t, group) != nullptr;
}

HostChanGroupID channel_group_next(HostChanGroupID parent, HostChanGroupID previous) {
  Tree &t = tree();
  std::lock_guard lock(t.mutex);
  const std::vector<Group *> *list = &t.roots;
  if (parent) {
    Group *p = live_group(t, parent);
    if (!p) return nullptr;
    list = &p->children;
  }
  if (!previous) return list->empty() ? nullptr : to_id(list->front());
  // The previous handle is only compared with the list's entries, so a group that was destroyed or
  // belongs to another parent ends the walk with null.
  auto it = std::find(list->begin(), list->end(), reinterpret_cast<Group *>(previous));
  if (it == list->end() || ++it == list->end()) return nullptr;
  return to_id(*it);
}

HostChanGroupID channel_group_parent(HostChanGroupID group) {
  Tree &t = tree();
  std::lock_guard lock(t.mutex);
  Group *g = live_group(t, group);
  return g ? to_id(g->parent) : nullptr;
}

std::string channel_group_name(HostChanGroupID group) {
  Tree &t = tree();
  std::lock_guard lock(t.mutex);
  Group *g = live_group(t, group);
  return g ? g->name : std::string();
}

std::string channel_group_path(HostChanGroupID group) {
  Tree &t = tree();
  std::lock_guard lock(t.mutex);
  Group *g = live_group(t, group);
  std::string path;
  // Climbs from the group to its root, putting each name in front: "C" becomes "B/C", then
  // "A/B/C".
  for (; g; g = g->parent) path = path.empty() ? g->name : g->name + "/" + path;
  return path;
}

int channel_group_count() {
  Tree &t = tree();
  std::lock_guard lock(t.mutex);
  return static_cast<int>(t.live.size());
}

void channel_groups_reset() {
  Tree &t = tree();
  std::lock_guard lock(t.mutex);
  t.roots.clear();
  t.live.clear();
}

}  // namespace refhost
