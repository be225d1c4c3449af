// An "old writer" for the shader's scene record: it writes the items of a
// record as the writer of an older format version did, item by item, from
// a table of the items with the version that introduced (and, for the two
// collection switches and the late direction deltas, retired) each.
//
// Parameter records carry the reference host's own parameter and texture
// data, made by its services, so the shader's load reads them through the
// same host calls as a real scene. Images in the "ZVIL" block and in
// texture image lists are given by the identifiers the old session had
// (OldImage::stored_id), which need not match today's.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "host/host_types.h"
#include "refhost/io/save_tree.h"

namespace zeltest {

// An image of the old session: the identifier it had and today's image
// whose scene record is written for it.
struct OldImage {
  int32_t stored_id = 0;
  HostImageID image = nullptr;
};

// A texture of the old session: its image layers, each naming an image in
// its own data, and the identifiers its image list gives them.
struct OldTexture {
  std::vector<HostImageID> layer_images;  // the layers' images in the texture's data
  std::vector<int32_t> list_ids;          // the texture image list (version 125 on)
};

struct OldRecord {
  int32_t host_major = 7;  // written from version 124 on
  int32_t reserved[2] = {0x1111, 0x2222};
  int32_t color_mode = 1, surface_side = 0, color_bands = 5, caustics_type = 2,
          caustics_quality = 9;
  int32_t beam_count[6] = {3, 4, 5, 7, 8, 9};
  int32_t specular_mode[6] = {2, 1, 2, 1, 2, 1};
  int32_t angle_control[6] = {4, 3, 2, 1, 4, 3};
  int32_t spare_setting = 1, diffuse_mode = 3;
  std::string direction_uv[6] = {"uv one", "uv two", "", "uv four", "uv five", "uv six"};
  std::string norm_uv = "norm uv";
  int32_t inside_type = 3, inside_quality = 5;
  int32_t soft_reflection_type = 0, soft_reflection_quality = 6;
  int32_t soft_refraction_type = 2, soft_refraction_quality = 7;
  int32_t radiosity_type = 0, radiosity_quality = 8;
  int32_t collection_mode = 4;                 // from version 126 on
  int32_t collection_switches[2] = {1, 1};     // before 126: fitting, AGC
  int32_t caustics_sss = 1, radiosity_sss = 1, dispersion_shading = 1;
  int32_t preview_background = 1, interaction_mode = 4;
  float errors[8] = {10.0f, 0.5f, 20.0f, 0.25f, 30.0f, 0.75f, 40.0f, 0.125f};
  int32_t current_layer = 3;
  int32_t use_texture[4] = {1, 0, 1, 0};  // by slot: colour, opacity, luminous, diffuse
  int32_t volume_quality = 9, self_shadow = 1, volumetric_shadow = 1, disable_auto_indirect = 0;
  int32_t link_gloss[2] = {0, 0};
  int32_t prohibit_open_surfaces = 0, specular_calculate = 0, shading_noise_reduction = 0;
  int32_t receive[3] = {0, 0, 0};
  // Parameter values by scene index (the old writer writes the ones its
  // version had); unset indices are written as 0.
  std::map<int, std::array<double, 3>> values;
  // Parameter textures by scene index, and volumetric textures by slot.
  std::map<int, OldTexture> textures;
  std::map<int, OldTexture> volumes;
  std::vector<OldImage> images;  // the "ZVIL" block (version 125 on)
};

// A record whose every stored value differs from the defaults and from the
// values that load gives settings a version does not hold.
OldRecord old_record_sample();
// The value old_record_sample gives the parameter with this scene index.
std::array<double, 3> old_record_value(int index);
// Whether the parameter is a colour (three components).
bool old_record_is_colour(int index);

// The record as the writer of `version` wrote it.
refhost::SaveTree old_record_write(const OldRecord &record, int version);

}  // namespace zeltest
