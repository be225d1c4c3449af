/* "LWVParmFuncs 2": enveloped parameters (a value, its envelope and an
 * optional texture). */
#ifndef ZEL_HOST_VPARM_FUNCS_H
#define ZEL_HOST_VPARM_FUNCS_H

#include "host/host_types.h"
#include "host/io_state.h"
#include "host/micropol.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Envelope kinds. */
#define HOST_VP_FLOAT 0x10
#define HOST_VP_DIST 0x11
#define HOST_VP_PERCENT 0x12
#define HOST_VP_ANGLE 0x13
#define HOST_VP_COLOR 0x31 /* three components */

/* Texture kinds. */
#define HOST_VPF_NONE 0
#define HOST_VPF_COLOR 1
#define HOST_VPF_PERCENT 2
#define HOST_VPF_SCALAR 3

/* State bits. */
#define HOST_VPSF_ENVEL 1u
#define HOST_VPSF_TEXTURE 2u /* a texture is attached and enabled */

/* Texture events of an enveloped parameter's texture. `eventData` is the
 * event's record, or null: for event 2 (the host asks the owner for the
 * bounding box of what the texture is on) six doubles to fill, minimum x,
 * maximum x, minimum y, maximum y, minimum z, maximum z. */
#define HOST_TXEVENT_BOUNDING_BOX 2
typedef void (*HostTextureEventFunc)(void *userData, HostTextureID texture,
                                     int event, void *eventData);

typedef struct HostVParmFuncs {
  HostVParmID (*create)(int envType, int texType);
  void (*destroy)(HostVParmID parm);
  int (*setup)(HostVParmID parm, const char *channelName,
               HostChanGroupID group, HostTxtrContextID context,
               HostTextureEventFunc textureEvent, const char *pluginName,
               void *userData);
  HostError (*copy)(HostVParmID to, HostVParmID from);
  HostError (*load)(HostVParmID parm, const HostLoadState *state);
  HostError (*save)(HostVParmID parm, const HostSaveState *state);
  /* Value at a time; with a micropolygon record the texture is evaluated
   * at that point. Returns the number of components. */
  double (*getVal)(HostVParmID parm, HostTime time, LWMicropol *mp,
                   double value[3]);
  int (*setVal)(HostVParmID parm, const double value[3]);
  unsigned int (*getState)(HostVParmID parm);
  void (*setState)(HostVParmID parm, unsigned int state);
  void (*editEnvelope)(HostVParmID parm);
  void (*editTexture)(HostVParmID parm);
  void (*initMP)(LWMicropol *mp);
  HostChanGroupID (*getGroup)(HostVParmID parm);
  HostTextureID (*getTex)(HostVParmID parm);
  /* Keys of the parameter's envelope (the host's own editing; the panel
   * model uses it to set animated values). */
  int (*setKey)(HostVParmID parm, int component, HostTime time, double value,
                int stepped);
} HostVParmFuncs;

#ifdef __cplusplus
}
#endif

#endif
