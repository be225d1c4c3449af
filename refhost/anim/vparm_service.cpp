/*
 * Adapts VParm's methods to one constant table of plain functions, which callers obtain from
 * vparm_funcs. A handle begins with create and stays usable until destroy deletes the object, so
 * the caller owns it in between. The entries that work on a parameter turn the handle back into
 * the object and forward to it, leaving the rules on keys, textures and stored data to that class.
 * No state is kept here; it sits in the parameter objects.
 */
#include "refhost/anim/vparm_service.h"

#include <cstring>

#include "refhost/anim/vparm.h"
#include "refhost/texture/texture.h"

namespace refhost {
namespace {

// Errors are returned as pointers to static text, so they outlive the call and need no freeing;
// null means success.
const char *const kCopyNeedsTwo = "Parameter copy needs two parameters.";
const char *const kNoParm = "No parameter to read or write.";

bool known_env_type(int t) {
  return t == HOST_VP_FLOAT || t == HOST_VP_DIST || t == HOST_VP_PERCENT || t == HOST_VP_ANGLE ||
         t == HOST_VP_COLOR;
}

bool known_tex_type(int t) { return t >= HOST_VPF_NONE && t <= HOST_VPF_SCALAR; }

HostVParmID vp_create(int env_type, int tex_type) {
  // Checked before allocating because components() takes any type but colour as one component, so
  // an unknown type would otherwise pass as a scalar.
  if (!known_env_type(env_type) || !known_tex_type(tex_type)) return nullptr;
  return vparm_id(new VParm(env_type, tex_type));
}

// The parameter owns its texture, so an ID obtained from getTex dies with it.
void vp_destroy(HostVParmID parm) { delete vparm_from_id(parm); }

int vp_setup(HostVParmID parm, const char *channel_name, HostChanGroupID group,
             HostTxtrContextID context, HostTextureEventFunc event, const char *plugin_name,
             void *user_data) {
  if (!parm) return 0;
  vparm_from_id(parm)->setup(channel_name, group, context, event, plugin_name, user_data);
  return 1;
}

HostError vp_copy(HostVParmID to, HostVParmID from) {
  if (!to || !from) return kCopyNeedsTwo;
  return vparm_from_id(to)->copy_from(*vparm_from_id(from));
}

HostError vp_load(HostVParmID parm, const HostLoadState *state) {
  if (!parm || !state) return kNoParm;
  return vparm_from_id(parm)->load(state);
}

HostError vp_save(HostVParmID parm, const HostSaveState *state) {
  if (!parm || !state) return kNoParm;
  vparm_from_id(parm)->save(state);
  return nullptr;
}

double vp_get_val(HostVParmID parm, HostTime time, LWMicropol *mp, double value[3]) {
  // On a null argument the output array stays unwritten.
  if (!parm || !value) return 0.0;
  return vparm_from_id(parm)->value(time, mp, value);
}

int vp_set_val(HostVParmID parm, const double value[3]) {
  if (!parm || !value) return 0;
  VParm *p = vparm_from_id(parm);
  p->set_value(value);
  return p->components();
}

unsigned int vp_get_state(HostVParmID parm) { return parm ? vparm_from_id(parm)->state() : 0u; }

void vp_set_state(HostVParmID parm, unsigned int state) {
  if (parm) vparm_from_id(parm)->set_state(state);
}

void vp_edit(HostVParmID /*parm*/) {}

void vp_init_mp(LWMicropol *mp) {
  if (!mp) return;
  // Must precede the assignments below, or it would wipe their ones.
  std::memset(mp, 0, sizeof *mp);
  mp->oScl[0] = mp->oScl[1] = mp->oScl[2] = 1.0;
  mp->txVal = 1.0;
}

HostChanGroupID vp_get_group(HostVParmID parm) {
  return parm ? vparm_from_id(parm)->group() : nullptr;
}

HostTextureID vp_get_tex(HostVParmID parm) {
  // A disabled texture is still returned; the state bit tells whether it is in use.
  return parm ? texture_id(vparm_from_id(parm)->texture()) : nullptr;
}

int vp_set_key(HostVParmID parm, int component, HostTime time, double value, int stepped) {
  return parm && vparm_from_id(parm)->set_key(component, time, value, stepped != 0) ? 1 : 0;
}

const HostVParmFuncs kVParmFuncs = {
    .create = vp_create,
    .destroy = vp_destroy,
    .setup = vp_setup,
    .copy = vp_copy,
    .load = vp_load,
    .save = vp_save,
    .getVal = vp_get_val,
    .setVal = vp_set_val,
    .getState = vp_get_state,
    .setState = vp_set_state,
    .editEnvelope = vp_edit,
    .editTexture = vp_edit,
    .initMP = vp_init_mp,
    .getGroup = vp_get_group,
    .getTex = vp_get_tex,
    .setKey = vp_set_key,
};

}  // namespace

const HostVParmFuncs *vparm_funcs() { return &kVParmFuncs; }

}  // namespace refhost
