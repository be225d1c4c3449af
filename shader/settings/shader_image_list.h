// The images used by a shader instance's textures in its scene record.
//
// Texture layers hold image identifiers, which mean nothing in another
// session. Save therefore writes, once per instance, the "ZVIL" block: the
// identifiers of the used images and each image's own scene record; and
// with every saved texture the identifiers of its image layers in layer
// order (its "texture image list"). Load reads the block back into a table
// of stored identifiers and the images loaded for them, and remaps each
// loaded texture's image layers through it.
//
// Stored counts and identifiers are never trusted: lists grow item by item
// as the data delivers them (a count beyond the data ends in a short read,
// not a huge allocation), and an identifier missing from the table leaves
// the layer's image as the texture's own data gave it.
#pragma once

#include <stdint.h>

#include "host/host_types.h"
#include "host/io_state.h"
#include "host/texture_funcs.h"
#include "services/scene_reader.h"
#include "shader/core/shader_instance.h"

#define SHADER_IMAGE_LIST_ID HOST_ID4('Z', 'V', 'I', 'L')
#define SHADER_IMAGE_LIST_TOKEN "ZV_ImageList"

// A growable list of stored image identifiers.
struct ShaderImageIds {
  int32_t *ids;
  int count;
  int capacity;
};

// The "ZVIL" table of one load: stored identifiers and, index by index, the
// image the host's image list loaded for each (null when it found none).
struct ShaderImageTable {
  ShaderImageIds stored;
  HostImageID *images;
};

// Appends one identifier; false when memory ran out.
bool shader_image_ids_push(ShaderImageIds *list, int32_t id) noexcept;
void shader_image_ids_free(ShaderImageIds *list) noexcept;

// How an image is stored: its position (from 1) in the host's image list,
// whose entries a layer holds either themselves or by their scene
// identifier. The host's own identifiers can be wider than the stored 32
// bits, and two cut to 32 bits could be taken for one another. 0 for no
// image, -1 for one the list does not hold (no image list entry carries it,
// so loading leaves such a layer as its texture data gave it).
int32_t shader_image_stored_id(HostImageID image) noexcept;

// Writes the "ZVIL" block for the instance: the images used by the image
// layers of its attached and enabled parameter textures and of its
// volumetric textures, in the host's image-list order.
void shader_image_list_write(ShaderInstance *inst, const HostSaveState *state) noexcept;
// Writes a texture's image list: the count of its image layers, then each
// one's image identifier (0 for a layer without an image).
void shader_image_texture_list_write(HostTextureID texture, const HostSaveState *state) noexcept;

// Looks up and reads the "ZVIL" block. A missing block leaves the table
// empty and is not an error. Returns null, the damaged-data text or the
// out-of-memory text.
HostError shader_image_table_read(ShaderImageTable *table, const HostLoadState *state) noexcept;
void shader_image_table_free(ShaderImageTable *table) noexcept;
// Reads a texture image list into `out` (emptied first).
HostError shader_image_texture_list_read(SceneReader *reader, ShaderImageIds *out) noexcept;
// Pairs the texture's image layers in order with the stored identifiers and
// gives each layer whose identifier is in the table the image loaded for
// it. Layers beyond the list, identifiers not in the table and images the
// host could not load leave the layer as it is.
void shader_image_remap_layers(HostTextureID texture, const ShaderImageIds *ids,
                               const ShaderImageTable *table) noexcept;
