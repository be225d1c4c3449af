// The "ZEL_Vireon" shader instance record: every user setting in its fixed
// order, the host handles behind them, and the working fields that render
// preparation fills for evaluate.
//
// Percentages are fractions (1.0 = 100 %), angles radians, distances metres,
// colours linear RGB. Booleans are 32-bit 0/1 and a pop-up stores the
// zero-based index of its entry. Every per-layer setting has six entries,
// index 0 = "Layer-1". The 122 enveloped parameters are described once in
// env_param_table.h, which drives create, copy, clamping and the panel.
#pragma once

#include <stdint.h>

#include "extralight/extra_light_records.h"
#include "host/host_types.h"
#include "shader/core/ray_context.h"
#include "shader/core/sample_cache.h"

constexpr int kShaderVersion = 130;
constexpr int kSpecularLayers = 6;
constexpr int kTextureActiveSlots = 94;
constexpr int kVolumeTextureSlots = 4;
constexpr int kDescriptionSize = 68;

// An enveloped setting: its value (scalars use the first double) and the
// host's enveloped parameter, or null for a plain constant.
struct EnvParam {
  double value[3];
  HostVParmID handle;
};

// A per-layer enveloped setting: the six values first, then the six handles.
struct LayerEnvParam {
  double value[kSpecularLayers][3];
  HostVParmID handle[kSpecularLayers];
};

// Volumetric texture slots, in record order.
enum VolumeSlot : int {
  VOLUME_COLOR = 0,
  VOLUME_OPACITY = 1,
  VOLUME_LUMINOUS = 2,
  VOLUME_DIFFUSE = 3,
};

struct ShaderInstance {
  int32_t version;
  int32_t reserved[2];
  int32_t color_mode;
  int32_t surface_side;
  EnvParam standard_distance;
  EnvParam maximum_distance;
  EnvParam edge_reflection;
  EnvParam edge_opaque;
  EnvParam edge_width;
  EnvParam chromatic_aberration;
  int32_t color_bands;
  EnvParam trace_limit_color;
  int32_t caustics_type;
  int32_t caustics_quality;
  EnvParam caustics_angle;
  EnvParam direct_sharpness;
  EnvParam indirect_sharpness;
  int32_t caustics_sss;
  int32_t dispersion_shading;
  int32_t radiosity_type;
  int32_t radiosity_quality;
  EnvParam radiosity_angle;
  EnvParam radiosity_softness;
  EnvParam radiosity_addition;
  int32_t radiosity_sss;
  int32_t interaction_mode;
  int32_t specular_calculate;
  int32_t current_layer;
  LayerEnvParam layer_model;
  LayerEnvParam layer_curve;
  int32_t layer_beam_count[kSpecularLayers];
  int32_t layer_specular_mode[kSpecularLayers];
  LayerEnvParam layer_ring;
  LayerEnvParam layer_diffuse_amount;
  LayerEnvParam layer_amount_curve;
  LayerEnvParam layer_beam_length;
  int32_t layer_angle_control[kSpecularLayers];
  LayerEnvParam layer_axis_h;
  LayerEnvParam layer_axis_p;
  LayerEnvParam layer_beam_rotation;
  int32_t layer_direction_uv_length[kSpecularLayers];
  char *layer_direction_uv_name[kSpecularLayers];  // owned, or null
  LayerEnvParam layer_direction_u;
  LayerEnvParam layer_direction_v;
  LayerEnvParam layer_light_filter;
  LayerEnvParam layer_highlight_amount;
  LayerEnvParam layer_gain;
  LayerEnvParam layer_gloss_offset;
  int32_t spare_setting;
  int32_t diffuse_mode;
  EnvParam diffuse_range;
  EnvParam translucency_range;
  EnvParam diffuse_curve;
  EnvParam translucency_curve;
  EnvParam translucency_filter;
  EnvParam ambient_gain;
  int32_t norm_uv_length;
  char *norm_uv_name;  // owned, or null
  EnvParam norm_u_delta;
  EnvParam norm_v_delta;
  EnvParam undercoat_max;
  EnvParam undercoat_min;
  EnvParam undercoat_mixing;
  int32_t inside_type;
  int32_t inside_quality;
  EnvParam inside_angle;
  EnvParam inside_depth;
  EnvParam inside_mixing;
  EnvParam translucency_amount;
  EnvParam inside_softness;
  int32_t collection_mode;
  int32_t soft_reflection_type;
  int32_t soft_reflection_quality;
  EnvParam soft_reflection_angle;
  int32_t soft_refraction_type;
  int32_t soft_refraction_quality;
  EnvParam soft_refraction_angle;
  double radiosity_position_error;
  double radiosity_bearing_error;
  double sss_position_error;
  double sss_bearing_error;
  double caustics_position_error;
  double caustics_bearing_error;
  double extra_light_position_error;
  double extra_light_bearing_error;
  int32_t preview_background;
  int32_t use_color_texture;
  HostTextureID volume_color_texture;  // or null
  HostTxtrEditorID volume_color_editor;
  int32_t use_opacity_texture;
  HostTextureID volume_opacity_texture;
  HostTxtrEditorID volume_opacity_editor;
  int32_t use_luminous_texture;
  HostTextureID volume_luminous_texture;
  HostTxtrEditorID volume_luminous_editor;
  int32_t use_diffuse_texture;
  HostTextureID volume_diffuse_texture;
  HostTxtrEditorID volume_diffuse_editor;
  int32_t volume_quality;
  int32_t self_shadow;
  int32_t volumetric_shadow;
  EnvParam shadow_quality;
  int32_t disable_auto_indirect;
  int32_t reflection_link_gloss;
  int32_t refraction_link_gloss;
  int32_t prohibit_open_surfaces;
  int32_t shading_noise_reduction;
  int32_t receive_object_light;
  int32_t receive_vertex_light;
  int32_t receive_particle_light;

  // ---- working fields of render preparation and evaluate
  int32_t lights_gathered;
  int32_t lights_ready;  // the frame's lists are complete (read without lock)
  int32_t light_count;
  SceneLightRecord *lights;           // owned
  int32_t extra_light_count;
  ExtraLightBlock **extra_lights;     // owned array, null-terminated
  RadiosityCacheTable *radiosity_cache[2];     // A (primary), B (secondary)
  InsideDiffuseCacheTable *inside_cache[2];    // A, B
  ColourPairCacheTable *caustics_cache;
  ColourPairCacheTable *extra_light_cache[2];  // light loop, object lights

  HostSurfaceID surface;

  int32_t reflection_options;
  int32_t refraction_options;
  HostImageID reflection_image;
  HostImageID refraction_image;
  double reflection_seam_angle;
  double refraction_seam_angle;
  double smoothing_angle;
  int32_t double_sided;
  void *nr_index_buffer;  // "ZEL_NR_INDEX" tile table, or null
  void *br_index_buffer;  // "ZEL_BR_INDEX" tile table, or null

  char description[kDescriptionSize];
  HostChanGroupID channel_group;
  HostChanGroupID trace_limit_group;
  HostChanGroupID translucency_filter_group;
  HostChanGroupID light_filter_groups[kSpecularLayers];
  HostTxtrContextID volume_input_sets[2];
  HostTxtrContextID surface_input_sets[4];

  uint8_t texture_active[kTextureActiveSlots];
  int32_t any_texture_active;
  int32_t direction_uv_index[kSpecularLayers];  // UV pop-up indices
  int32_t norm_uv_index;
  double frame_time;
  int32_t frame_number;
  int32_t color_band_count;  // "Color bands" clamped to 1..6 for the frame

  // The per-point settings as the frame sets them, and the rows whose
  // texture is active (bit i: row i of the per-point table), made by
  // newTime; only the textured rows are evaluated at each point.
  double frame_point_settings[kPointSettingCount];
  uint32_t textured_point_rows;
};

// The fields of one volumetric texture slot, indexed by VolumeSlot, so that
// copy, destroy and render preparation walk the four slots in one loop.
struct VolumeSlotFields {
  int32_t ShaderInstance::*use;
  HostTextureID ShaderInstance::*texture;
  HostTxtrEditorID ShaderInstance::*editor;
};

inline constexpr VolumeSlotFields kVolumeSlotFields[kVolumeTextureSlots] = {
    {&ShaderInstance::use_color_texture, &ShaderInstance::volume_color_texture,
     &ShaderInstance::volume_color_editor},
    {&ShaderInstance::use_opacity_texture,
     &ShaderInstance::volume_opacity_texture,
     &ShaderInstance::volume_opacity_editor},
    {&ShaderInstance::use_luminous_texture,
     &ShaderInstance::volume_luminous_texture,
     &ShaderInstance::volume_luminous_editor},
    {&ShaderInstance::use_diffuse_texture,
     &ShaderInstance::volume_diffuse_texture,
     &ShaderInstance::volume_diffuse_editor},
};

// "Color bands" as the shading uses it: a stored value outside 1 to 6 (an
// old or damaged scene, a typed value) is brought into that range.
inline int shader_color_bands(int32_t stored) {
  return stored < 1 ? 1 : stored > 6 ? 6 : stored;
}
