/*
 * Bridges the host's table of plain C function pointers to Texture and TextureLayer objects. The
 * functions turn handles into objects, deal with null arguments and forward the call, so the
 * texture logic itself stays in those classes. Contexts are first resolved through the context
 * table, and a texture is handed the resolved context when it is created. texture_services_install
 * puts the finished table, together with the editor's, into the service registry, where lookups by
 * name can find it.
 */
#include "refhost/texture/texture_service.h"

#include "host/service_names.h"
#include "refhost/services/service_registry.h"
#include "refhost/texture/texture.h"
#include "refhost/texture/texture_editor.h"

namespace refhost {
namespace {

const char *const kCopyNeedsTwo = "Texture copy needs two textures.";
const char *const kNoTexture = "No texture to read or write.";

HostTxtrContextID ctx_create(const HostGradParamDesc *inputs, void *user_data, HostGradInitFunc init,
                             HostGradEvalFunc eval, HostGradCleanupFunc cleanup) {
  return texture_context_create(inputs, user_data, init, eval, cleanup);
}

void ctx_destroy(HostTxtrContextID context) { texture_context_destroy(context); }

int ctx_add_input(HostTxtrContextID context, const HostGradParamDesc *input) {
  // The handle is resolved through the context table, so one that resolves to nothing gives -1,
  // just as a null input description does.
  auto ctx = texture_context_get(context);
  if (!ctx || !input) return -1;
  return ctx->add_input(*input);
}

HostTextureID tx_create(int return_type, const char *name, HostTxtrContextID context,
                        void *user_data) {
  // The range test relies on HOST_TRT_COLOR being the lowest and HOST_TRT_SCALAR the highest
  // return type; a type added outside these bounds would be refused with null.
  if (return_type < HOST_TRT_COLOR || return_type > HOST_TRT_SCALAR) return nullptr;
  // The texture is a plain heap object that the caller owns through its handle until tx_destroy
  // deletes it. A null name is stored as an empty string.
  return texture_id(new Texture(return_type, name ? name : "", texture_context_get(context), user_data));
}

void tx_destroy(HostTextureID texture) { delete texture_from_id(texture); }

HostError tx_copy(HostTextureID to, HostTextureID from) {
  // Both handles are dereferenced below, so this must come first. Note the argument order:
  // destination, then source.
  if (!to || !from) return kCopyNeedsTwo;
  texture_from_id(to)->copy_from(*texture_from_id(from));
  return nullptr;
}

void tx_new_time(HostTextureID texture, HostTime time, HostFrame frame) {
  if (texture) texture_from_id(texture)->new_time(time, frame);
}

void tx_cleanup(HostTextureID texture) {
  if (texture) texture_from_id(texture)->cleanup();
}

HostError tx_load(HostTextureID texture, const HostLoadState *state) {
  if (!texture || !state) return kNoTexture;
  return texture_from_id(texture)->load(state);
}

HostError tx_save(HostTextureID texture, const HostSaveState *state) {
  if (!texture || !state) return kNoTexture;
  // Texture::save's outcome is not passed on, so null here only means that both handles were
  // present; tx_load, by contrast, returns the loader's own error text.
  texture_from_id(texture)->save(state);
  return nullptr;
}

double tx_evaluate(HostTextureID texture, LWMicropol *mp, double rgb[3]) {
  if (!texture) {
    // The colour is cleared too, so a caller that reads rgb after a null texture gets black and
    // not uninitialised memory.
    if (rgb) rgb[0] = rgb[1] = rgb[2] = 0.0;
    return 0.0;
  }
  return texture_from_id(texture)->evaluate(mp, rgb);
}

void tx_set_env_group(HostTextureID texture, HostChanGroupID group) {
  if (texture) texture_from_id(texture)->set_group(group);
}

HostTLayerID tx_first_layer(HostTextureID texture) {
  return texture ? texture_layer_id(texture_from_id(texture)->layer(0)) : nullptr;
}

HostTLayerID tx_last_layer(HostTextureID texture) {
  if (!texture) return nullptr;
  Texture *t = texture_from_id(texture);
  // With no layers this asks for index -1, so Texture::layer has to accept indices outside the
  // list; tx_next_layer likewise asks for one past the end after the last layer.
  return texture_layer_id(t->layer(t->layer_count() - 1));
}

HostTLayerID tx_next_layer(HostTextureID texture, HostTLayerID layer) {
  if (!texture) return nullptr;
  Texture *t = texture_from_id(texture);
  const int index = t->layer_index(texture_layer_from_id(layer));
  // A layer that is not in this texture has a negative index. Without the test, -1 + 1 would give
  // layer 0, and a caller walking the list could start over endlessly.
  return index < 0 ? nullptr : texture_layer_id(t->layer(index + 1));
}

HostTLayerID tx_layer_add(HostTextureID texture, int layer_type) {
  return texture ? texture_layer_id(texture_from_id(texture)->add_layer(layer_type)) : nullptr;
}

int tx_layer_type(HostTLayerID layer) {
  return layer ? texture_layer_from_id(layer)->type : -1;
}

int tx_get_param(HostTLayerID layer, unsigned int tag, void *data) {
  return layer && texture_layer_get_param(*texture_layer_from_id(layer), tag, data) ? 1 : 0;
}

int tx_set_param(HostTLayerID layer, unsigned int tag, const void *data) {
  return layer && texture_layer_set_param(*texture_layer_from_id(layer), tag, data) ? 1 : 0;
}

HostChanGroupID tx_env_group(HostTextureID texture) {
  return texture ? texture_from_id(texture)->group() : nullptr;
}

HostTxtrContextID tx_context(HostTextureID texture) {
  return texture ? texture_context_id(texture_from_id(texture)->context().get()) : nullptr;
}

void *tx_user_data(HostTextureID texture) {
  return texture ? texture_from_id(texture)->user_data() : nullptr;
}

int tx_return_type(HostTextureID texture) {
  return texture ? texture_from_id(texture)->return_type() : -1;
}

// C++ requires designated initialisers in the member order of HostTextureFuncs, so a new entry
// must go in at its declared position.
const HostTextureFuncs kTextureFuncs = {
    .contextCreate = ctx_create,
    .contextDestroy = ctx_destroy,
    .contextAddInput = ctx_add_input,
    .create = tx_create,
    .destroy = tx_destroy,
    .copy = tx_copy,
    .newTime = tx_new_time,
    .cleanup = tx_cleanup,
    .load = tx_load,
    .save = tx_save,
    .evaluate = tx_evaluate,
    .setEnvGroup = tx_set_env_group,
    .firstLayer = tx_first_layer,
    .lastLayer = tx_last_layer,
    .nextLayer = tx_next_layer,
    .layerAdd = tx_layer_add,
    .layerType = tx_layer_type,
    .getParam = tx_get_param,
    .setParam = tx_set_param,
    .envGroup = tx_env_group,
    .texContext = tx_context,
    .userData = tx_user_data,
    .returnType = tx_return_type,
};

}  // namespace

const HostTextureFuncs *texture_funcs() { return &kTextureFuncs; }

void texture_services_install() {
  auto &registry = ServiceRegistry::instance();
  // The cast only fits the registry's parameter type. kTextureFuncs is a const object, so writing
  // through the registered pointer would be undefined behaviour.
  registry.add(HOST_TEXTUREFUNCS, const_cast<HostTextureFuncs *>(&kTextureFuncs));
  registry.add(HOST_TXTREDITOR, const_cast<HostTxtrEditorFuncs *>(texture_editor_funcs()));
}

}  // namespace refhost
