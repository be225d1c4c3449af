/*
 * Exercises the reference host's channel group tree through two service tables: one creates and
 * destroys groups, the other walks them. Both act on a single shared tree, which the fixture
 * resets before and after each test.
 */
#include "refhost/anim/channel_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/service_names.h"
#include "refhost/anim/anim_services.h"
#include "refhost/services/service_registry.h"

namespace {

class ChannelGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    // Groups would otherwise outlive a test, and leftovers would change the root listing and the
    // count.
    refhost::channel_groups_reset();
    refhost::anim_services_install();
    auto &registry = refhost::ServiceRegistry::instance();
    groups = static_cast<const HostChannelGroupFuncs *>(registry.find(HOST_CHANNELGROUPS));
    info = static_cast<const HostChannelInfo *>(registry.find(HOST_CHANNELINFO));
    ASSERT_NE(groups, nullptr);
    ASSERT_NE(info, nullptr);
  }
  void TearDown() override { refhost::channel_groups_reset(); }

  std::vector<std::string> children(HostChanGroupID parent) const {
    std::vector<std::string> names;
    // A null second argument asks for the first child; passing the last child gives the next,
    // until null ends the walk. A null parent lists the root groups.
    for (HostChanGroupID g = info->nextGroup(parent, nullptr); g; g = info->nextGroup(parent, g))
      names.push_back(info->groupName(g));
    return names;
  }

  const HostChannelGroupFuncs *groups = nullptr;
  const HostChannelInfo *info = nullptr;
};

TEST_F(ChannelGroups, TreeIsWalkedInCreationOrderWithParents) {
  HostChanGroupID scene = groups->createGroup(nullptr, "Scene");
  HostChanGroupID surface = groups->createGroup(scene, "Surface");
  HostChanGroupID shader = groups->createGroup(surface, "ZEL_Vireon");
  // Created after the grandchild, yet still listed right behind Surface, because order is kept per
  // parent.
  HostChanGroupID lights = groups->createGroup(scene, "Lights");
  HostChanGroupID other = groups->createGroup(nullptr, "Other");

  EXPECT_EQ(children(nullptr), (std::vector<std::string>{"Scene", "Other"}));
  EXPECT_EQ(children(scene), (std::vector<std::string>{"Surface", "Lights"}));
  EXPECT_EQ(children(surface), (std::vector<std::string>{"ZEL_Vireon"}));
  EXPECT_TRUE(children(lights).empty());
  EXPECT_EQ(info->groupParent(shader), surface);
  EXPECT_EQ(info->groupParent(scene), nullptr);
  EXPECT_EQ(info->groupParent(other), nullptr);
  EXPECT_EQ(refhost::channel_group_path(shader), "Scene/Surface/ZEL_Vireon");
}

TEST_F(ChannelGroups, DestroyRemovesTheSubtreeAndDeadHandlesAreHarmless) {
  HostChanGroupID scene = groups->createGroup(nullptr, "Scene");
  HostChanGroupID surface = groups->createGroup(scene, "Surface");
  HostChanGroupID shader = groups->createGroup(surface, "ZEL_Vireon");
  groups->createGroup(scene, "Lights");

  // Takes ZEL_Vireon down with Surface, leaving Scene and Lights out of four groups. The old
  // handles are then used on purpose: queries give null and createGroup refuses a dead parent.
  groups->destroyGroup(surface);
  EXPECT_EQ(children(scene), (std::vector<std::string>{"Lights"}));
  EXPECT_EQ(refhost::channel_group_count(), 2);
  EXPECT_EQ(info->groupName(shader), nullptr);
  EXPECT_EQ(info->groupParent(shader), nullptr);
  EXPECT_EQ(info->nextGroup(surface, nullptr), nullptr);
  EXPECT_EQ(groups->createGroup(surface, "Orphan"), nullptr);
  groups->destroyGroup(surface);  // again: ignored
  EXPECT_EQ(refhost::channel_group_count(), 2);
}

TEST_F(ChannelGroups, NullNameIsEmpty) {
  // A null name is accepted and reads back as an empty string, which sets the group apart from a
  // dead handle, whose name is null.
  HostChanGroupID g = groups->createGroup(nullptr, nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(info->groupName(g), "");
}

}  // namespace
