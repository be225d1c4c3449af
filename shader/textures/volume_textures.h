// The four volumetric textures of a shader instance (colour, opacity,
// luminous, diffuse), the bounding-box record each carries as user data,
// and their editors with the shader's hooks.
#pragma once

#include "host/host_types.h"
#include "host/texture_funcs.h"
#include "shader/core/shader_instance.h"

// User data of a volumetric texture; allocated zeroed with the texture and
// freed with it.
struct VolumeBoundingBox {
  HostItemID object;     // the object that carries the surface, or none
  HostSurfaceID surface;
  double box[6];         // xmin, xmax, ymin, ymax, zmin, zmax (object space)
  double center[3];      // world position of the object at time 0
};

// Per slot (VolumeSlot): return type, input set, the names given by the
// button and by copy/load, and the editor title.
struct VolumeSlotInfo {
  int return_type;
  int input_set;
  const char *button_name;
  const char *copy_name;
  const char *editor_title;
  unsigned int button_id;
};
extern const VolumeSlotInfo kVolumeSlotInfo[kVolumeTextureSlots];

// Module-wide: the record of the volumetric texture whose editor was opened
// last (the gradient-range hook recomputes and reads it).
extern VolumeBoundingBox *volume_textures_current_box;

// Bounding box of the object carrying `surface`; returns the object or none.
HostItemID volume_textures_bounding_box(HostSurfaceID surface, double box[6],
                                        double center[3]) noexcept;
// Creates the slot's texture for `inst` with a fresh bounding-box record in
// the instance's volume input set and channel group. Null on failure.
HostTextureID volume_textures_create(const HostTextureFuncs *funcs, ShaderInstance *inst,
                                     int slot, const char *name) noexcept;
// Frees the texture's bounding-box record and destroys the texture.
void volume_textures_release(const HostTextureFuncs *funcs, HostTextureID texture) noexcept;
// Opens the editor of the slot's texture for `inst`, creating the texture
// and the editor when they do not exist yet.
void volume_textures_edit(ShaderInstance *inst, int slot) noexcept;
