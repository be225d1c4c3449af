// An instance owns its vertex-map name, its ten enveloped parameters and
// its two texture contexts; the channel groups and the block's chunk are
// the host's. A copy keeps its own item, handles and contexts and takes the
// source's values, so that it publishes under its own item.
#include "extralight/sorvik_lifecycle.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "extralight/sorvik_gradient_inputs.h"
#include "extralight/sorvik_publish.h"
#include "extralight/sorvik_setting_table.h"
#include "host/item_info.h"
#include "host/vparm_funcs.h"
#include "services/sorvik_services.h"

namespace {

// Builds, copies and frees the instances and ties the host's render callbacks to block publishing.
// Creation runs in a fixed order: item, plain defaults, channel groups, texture contexts, then
// parameters, because setting up a parameter needs its group and context. The host services are
// optional here: a missing one leaves null handles, which later steps test for, while the plain
// values stay usable. During a render, init and cleanup disable the block and each new time
// publishes it again.
HostChanGroupID make_group(HostChanGroupID parent, const char *name) {
  const HostChannelGroupFuncs *g = sorvik_services.channel_groups;
  return g && g->createGroup ? g->createGroup(parent, name) : nullptr;
}

HostChanGroupID param_group(const ExtraLightObject *inst, int group) {
  switch (group) {
    case 1: return inst->vertexChannelGroup;
    case 2: return inst->particleChannelGroup;
    default: return inst->channelGroup;
  }
}

// The choice goes by group alone, so the scalar parameters of the vertex and particle groups get a
// context too; those of the object group get none.
HostTxtrContextID param_context(const ExtraLightObject *inst, int group) {
  switch (group) {
    case 1: return inst->vertexColorContext;
    case 2: return inst->particleColorContext;
    default: return nullptr;
  }
}

// Expects the groups and contexts to be in place. The start values are stored before the service
// is tested, so a parameter without a handle still has its initial value.
void make_params(ExtraLightObject *inst) {
  const HostVParmFuncs *vp = sorvik_services.vparm_funcs;
  for (const SorvikParamDesc &d : kSorvikParamTable) {
    SorvikParam &p = inst->*d.field;
    for (int k = 0; k < 3; ++k) p.value[k] = d.initial[k];
    if (!vp || !vp->create) continue;
    p.parm = vp->create(d.envType, d.texType);
    if (!p.parm) continue;
    // A textured parameter also receives the address of a field inside the instance, so the
    // instance must stay at its address while the parameter lives.
    if (vp->setup)
      vp->setup(p.parm, d.channel, param_group(inst, d.group), param_context(inst, d.group), nullptr,
                "ZEL_Sorvik", d.texType == HOST_VPF_NONE ? nullptr : &inst->textureUserData);
    if (vp->setVal) vp->setVal(p.parm, p.value);
  }
}

// The text must not be null. The caller frees the result, which is null when memory runs out.
char *copy_text(const char *text) {
  const size_t n = strlen(text);
  auto *copy = static_cast<char *>(malloc(n + 1));
  if (copy) memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

// Touches the stored values and leaves the parameter handles alone; handing the initial values to
// the host is left to make_params.
void sorvik_set_defaults(ExtraLightObject *inst) noexcept {
  inst->version = kSorvikVersion;
  for (const SorvikSettingDesc &d : kSorvikSettingTable) {
    void *at = sorvik_setting_address(inst, &d);
    if (d.type == SORVIK_SETTING_FP)
      *static_cast<double *>(at) = d.def;
    else
      *static_cast<int32_t *>(at) = static_cast<int32_t>(d.def);
  }
  for (const SorvikParamDesc &d : kSorvikParamTable)
    for (int k = 0; k < 3; ++k) (inst->*d.field).value[k] = d.initial[k];
}

void *sorvik_create(void * /*priv*/, void *context, HostError *error) {
  // Zeroed memory makes the handles and the map name null, which sorvik_destroy relies on to skip
  // what was not created.
  auto *inst = static_cast<ExtraLightObject *>(calloc(1, sizeof(ExtraLightObject)));
  if (!inst) {
    if (error) *error = SORVIK_ERROR_MEMORY;
    return nullptr;
  }
  inst->item = static_cast<HostItemID>(context);
  // Must be set before the contexts are made: they get the address of this field, and the gradient
  // inputs read the item through it.
  inst->textureUserData = inst->item;
  sorvik_set_defaults(inst);
  const HostItemInfo *ii = sorvik_services.item_info;
  HostChanGroupID parent = ii && ii->chanGroup && inst->item ? ii->chanGroup(inst->item) : nullptr;
  inst->channelGroup = make_group(parent, "ZEL_Sorvik");
  // The vertex and particle groups hang below the object's own group, so that one has to exist
  // first.
  inst->vertexChannelGroup = make_group(inst->channelGroup, "Vertex light");
  inst->particleChannelGroup = make_group(inst->channelGroup, "Particle light");
  inst->vertexColorContext = sorvik_gradient_inputs_create(0, &inst->textureUserData);
  inst->particleColorContext = sorvik_gradient_inputs_create(1, &inst->textureUserData);
  make_params(inst);
  return inst;
}

void sorvik_destroy(void *instance) {
  auto *inst = static_cast<ExtraLightObject *>(instance);
  if (!inst) return;
  free(inst->vertexMapName);
  const HostVParmFuncs *vp = sorvik_services.vparm_funcs;
  for (const SorvikParamDesc &d : kSorvikParamTable) {
    SorvikParam &p = inst->*d.field;
    if (p.parm && vp && vp->destroy) vp->destroy(p.parm);
    p.parm = nullptr;
  }
  const HostTextureFuncs *tf = sorvik_services.texture_funcs;
  if (tf && tf->contextDestroy) {
    if (inst->vertexColorContext) tf->contextDestroy(inst->vertexColorContext);
    if (inst->particleColorContext) tf->contextDestroy(inst->particleColorContext);
  }
  // Needs the instance, so it comes before the final free.
  sorvik_disable_block(inst);
  free(inst);
}

// Copies the whole record and then puts back what belongs to the destination. A null argument or a
// copy onto itself changes nothing and reports no error.
HostError sorvik_copy(void *to, void *from) {
  auto *dst = static_cast<ExtraLightObject *>(to);
  const auto *src = static_cast<const ExtraLightObject *>(from);
  if (!dst || !src || dst == src) return nullptr;
  // What the destination keeps of its own.
  const HostItemID item = dst->item;
  const HostChanGroupID group = dst->channelGroup;
  const HostTxtrContextID vertex_context = dst->vertexColorContext;
  const HostTxtrContextID particle_context = dst->particleColorContext;
  HostVParmID parms[kSorvikParams];
  for (int i = 0; i < kSorvikParams; ++i) parms[i] = (dst->*kSorvikParamTable[i].field).parm;
  // The record copy overwrites this pointer, so it is kept aside to be freed afterwards.
  char *old_name = dst->vertexMapName;
  memcpy(dst, src, sizeof *dst);
  dst->item = item;
  dst->channelGroup = group;
  dst->vertexColorContext = vertex_context;
  dst->particleColorContext = particle_context;
  for (int i = 0; i < kSorvikParams; ++i) (dst->*kSorvikParamTable[i].field).parm = parms[i];
  // The destination's contexts point at this field, so it must name the destination's item again.
  dst->textureUserData = item;
  dst->particleData = nullptr;
  // Its own copy of the vertex-map name.
  free(old_name);
  // Until this line both instances share the source's name; clearing it keeps a failed allocation
  // from leading to a double free.
  dst->vertexMapName = nullptr;
  if (src->vertexMapName) {
    dst->vertexMapName = copy_text(src->vertexMapName);
    if (!dst->vertexMapName) {
      dst->vertexMapNameLength = 0;
      return SORVIK_ERROR_MEMORY;
    }
  }
  // The parameters' values, envelopes and textures.
  const HostVParmFuncs *vp = sorvik_services.vparm_funcs;
  // Without the service the copy still succeeds, as the current values came over with the record.
  if (!vp || !vp->copy) return nullptr;
  for (int i = 0; i < kSorvikParams; ++i) {
    HostVParmID d = (dst->*kSorvikParamTable[i].field).parm;
    HostVParmID s = (src->*kSorvikParamTable[i].field).parm;
    if (!d || !s) continue;
    // The first error ends the copy; parameters earlier in the table have already taken the
    // source's envelopes.
    if (HostError e = vp->copy(d, s)) return e;
  }
  return nullptr;
}

const char *sorvik_describe(void *instance) {
  auto *inst = static_cast<ExtraLightObject *>(instance);
  if (!inst) return "ZEL_Sorvik Ver.1.01";
  // The text sits in the instance and lives as long as it does; its 19 characters and terminator
  // fit the 32 bytes.
  snprintf(inst->description, sizeof inst->description, "ZEL_Sorvik Ver.%d.%02d", 1, 1);
  return inst->description;
}

const HostItemID *sorvik_use_items(void * /*instance*/) { return nullptr; }

void sorvik_change_id(void * /*instance*/, const HostItemID * /*ids*/) {}

HostError sorvik_init(void *instance, int /*mode*/) {
  // Disables a block left from an earlier render until the first new time publishes it again.
  sorvik_disable_block(static_cast<ExtraLightObject *>(instance));
  return nullptr;
}

void sorvik_cleanup(void *instance) { sorvik_disable_block(static_cast<ExtraLightObject *>(instance)); }

HostError sorvik_new_time(void *instance, HostFrame /*frame*/, HostTime time) {
  sorvik_publish(static_cast<ExtraLightObject *>(instance), time);
  return nullptr;
}

unsigned int sorvik_flags(void * /*instance*/) { return 0; }
