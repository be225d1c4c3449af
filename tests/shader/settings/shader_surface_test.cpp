// Create's surface rules and what render preparation reads from the owning
// surface, with small stand-ins for "Surface Functions 2" and the image
// list so that each case is set up exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/channel_funcs.h"
#include "host/image_list.h"
#include "host/service_names.h"
#include "host/surface_funcs.h"
#include "refhost/services/service_registry.h"
#include "tests/support/vireon_host.h"

namespace {

using zeltest::VireonHost;

HostSurfaceID sid(uintptr_t n) { return reinterpret_cast<HostSurfaceID>(n); }
HostImageID iid(uintptr_t n) { return reinterpret_cast<HostImageID>(n); }

// Surfaces 1 and 2 are in the scene's list; 1 belongs to "box.lwo", 2 to no
// object. Surface 9 is not in the list.
HostChanGroupID surface_group;
// A name can appear in both maps with different values, which shows whether the shader asked for
// an integer or a float.
std::map<std::string, int> ints;
std::map<std::string, double> floats;
// The images for which antialiasing data was requested, in the order of the calls.
std::vector<uintptr_t> aa_requests;

HostSurfaceID first_surface() { return sid(1); }
HostSurfaceID next_surface(HostSurfaceID s) { return s == sid(1) ? sid(2) : nullptr; }
const char *surface_name(HostSurfaceID) { return "Surf"; }
const char *surface_owner(HostSurfaceID s) { return s == sid(1) ? "box.lwo" : nullptr; }
HostChanGroupID surface_chan_group(HostSurfaceID) { return surface_group; }
int surface_int(HostSurfaceID, const char *name) {
  auto it = ints.find(name);
  return it == ints.end() ? 0 : it->second;
}
// Returns a pointer into the map, which stays valid while other entries are added. A name not in
// the map gives null.
double *surface_float(HostSurfaceID, const char *name) {
  auto it = floats.find(name);
  return it == floats.end() ? nullptr : &it->second;
}
// The surface's images are identifiers as the image list presents them at
// time 0: entry n presents n + 100 at time 0 and n + 200 later.
HostImageID surface_image(HostSurfaceID, const char *name) {
  // 111 is what entry 11 presents at time 0. No entry ever presents the 999 below.
  if (std::strcmp(name, "ReflectionImage") == 0) return iid(111);
  if (std::strcmp(name, "RefractionImage") == 0) return iid(999);
  return nullptr;
}
HostTextureID surface_texture(HostSurfaceID, const char *) { return nullptr; }

// Filled by position, so the order must match the members of HostSurfaceFuncs.
HostSurfaceFuncs surfaces{first_surface, next_surface, surface_name, surface_owner,
                          surface_chan_group, surface_int, surface_float, surface_image,
                          surface_texture};

HostImageID first_image() { return iid(10); }
HostImageID next_image(HostImageID i) { return i == iid(10) ? iid(11) : nullptr; }
void need_aa(HostImageID i) { aa_requests.push_back(reinterpret_cast<uintptr_t>(i)); }
HostImageID scene_id(HostImageID i, HostTime time) {
  return iid(reinterpret_cast<uintptr_t>(i) + (time == 0.0 ? 100 : 200));
}

// The null entries are functions these tests do not expect to be called. A call to one would crash
// the test.
HostImageList images{first_image, next_image, nullptr, nullptr, need_aa, nullptr,
                     nullptr,     nullptr,    nullptr, nullptr, scene_id};
HostImageUtil image_util{nullptr};

class ShaderSurface : public VireonHost {
 protected:
  void SetUp() override {
    VireonHost::SetUp();
    auto &registry = refhost::ServiceRegistry::instance();
    auto *groups = static_cast<HostChannelGroupFuncs *>(registry.find(HOST_CHANNELGROUPS));
    // Each test gets a new group, which stands for the channel group of the surface.
    surface_group = groups->createGroup(nullptr, "Surf");
    ints = {{"Sidedness", 3}, {"ReflectionOptions", 2}, {"RefractionOptions", 1},
            {"ReflectionSeamAngle", 1}, {"RefractionSeamAngle", 2}};
    floats = {{"ReflectionSeamAngle", 1.5}, {"RefractionSeamAngle", 2.5},
              {"SmoothingAngle", 0.7}};
    aa_requests.clear();
    registry.add(HOST_SURFACEFUNCS, &surfaces);
    registry.add(HOST_IMAGELIST, &images);
    registry.add(HOST_IMAGEUTIL, &image_util);
    ASSERT_EQ(activate_handler(), 0);
  }
  void TearDown() override {
    VireonHost::TearDown();
    auto &registry = refhost::ServiceRegistry::instance();
    registry.remove(HOST_SURFACEFUNCS);
    registry.remove(HOST_IMAGELIST);
    registry.remove(HOST_IMAGEUTIL);
  }
  HostChanGroupID parent_of(HostChanGroupID g) {
    auto *info = static_cast<HostChannelInfo *>(
        refhost::ServiceRegistry::instance().find(HOST_CHANNELINFO));
    return info->groupParent(g);
  }
};

// given is the surface passed to create and kept the one the instance must hold afterwards.
// parented says whether its channel group hangs below the surface's group.
struct SurfaceCase {
  const char *name;
  uintptr_t given;
  uint32_t system;
  uintptr_t kept;
  bool parented;
};

// A listed surface without an owner is dropped, but one that is not in the list is kept without a
// parent group. With the system word of the last row the owned surface is kept, yet no parent is
// set.
const SurfaceCase kSurfaceCases[] = {
    {"listed with an owner", 1, 0, 1, true},
    {"listed without an owner", 2, 0, 0, false},
    {"not in the list", 9, 0, 9, false},
    {"no surface", 0, 0, 0, false},
    {"modelling application", 1, 0x10000000u, 1, false},
};

TEST_F(ShaderSurface, CreateEstablishesTheOwningSurfaceAndParentGroup) {
  for (const SurfaceCase &c : kSurfaceCases) {
    SCOPED_TRACE(c.name);
    // Create depends on the system word, so it is set before the instance is made.
    refhost::ServiceRegistry::instance().set_system_word(c.system);
    ShaderInstance *inst = create(sid(c.given));
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->surface, sid(c.kept));
    EXPECT_EQ(parent_of(inst->channel_group), c.parented ? surface_group : nullptr);
  }
}

TEST_F(ShaderSurface, RenderPreparationReadsTheSurface) {
  ShaderInstance *inst = create(sid(1));
  // Zero, so that the 0.7 expected after init can only come from the surface.
  inst->smoothing_angle = 0;
  ASSERT_EQ(rend_funcs_.init(inst, 1), nullptr);
  EXPECT_EQ(inst->reflection_options, 2);
  EXPECT_EQ(inst->refraction_options, 1);
  EXPECT_DOUBLE_EQ(inst->reflection_seam_angle, 1.0);  // read as an integer at init
  EXPECT_DOUBLE_EQ(inst->smoothing_angle, 0.7);
  // Init has to find the entry that presents the surface's image and request the data for that
  // entry, not for 111 itself. The refraction image 999 matches no entry and causes no request.
  EXPECT_EQ(aa_requests, std::vector<uintptr_t>{11});  // the entry presenting 111

  ASSERT_EQ(rend_funcs_.newTime(inst, 0, 0.0), nullptr);
  // The surface's Sidedness of 3 arrives as 2.
  EXPECT_EQ(inst->double_sided, 2);
  EXPECT_DOUBLE_EQ(inst->reflection_seam_angle, 1.5);  // as a float per frame
  EXPECT_DOUBLE_EQ(inst->refraction_seam_angle, 2.5);
  // The identifier 111 is turned back into its list entry, because entry 11 presents 11 + 100 at
  // time 0.
  EXPECT_EQ(inst->reflection_image, iid(11));
  EXPECT_EQ(inst->refraction_image, iid(999));  // no entry matches: kept as given

  // Later the entries present other identifiers: nothing matches any more.
  rend_funcs_.newTime(inst, 30, 1.0);
  // At 1 s the entries present 210 and 211, so 111 finds no match and stays as the surface gave
  // it.
  EXPECT_EQ(inst->reflection_image, iid(111));
  rend_funcs_.cleanup(inst);
}

TEST_F(ShaderSurface, WithoutImageUtilityTheImagesAreLeftAlone) {
  // Must come before the handler is activated again, or it would still hold the image utility.
  refhost::ServiceRegistry::instance().set_enabled(HOST_IMAGEUTIL, false);
  activate_handler();
  ShaderInstance *inst = create(sid(1));
  // A value the surface would never give. If newTime read the images after all, it would be
  // replaced.
  inst->reflection_image = iid(5);
  rend_funcs_.init(inst, 1);
  rend_funcs_.newTime(inst, 0, 0.0);
  EXPECT_EQ(inst->reflection_image, iid(5));
  EXPECT_TRUE(aa_requests.empty());
  rend_funcs_.cleanup(inst);
}

}  // namespace
