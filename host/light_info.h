/* "LW Light Info 2": light data for light gathering and gradient inputs. */
#ifndef ZEL_HOST_LIGHT_INFO_H
#define ZEL_HOST_LIGHT_INFO_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Light types. */
#define HOST_LIGHT_DISTANT 0
#define HOST_LIGHT_POINT 1
#define HOST_LIGHT_SPOT 2
#define HOST_LIGHT_LINEAR 3
#define HOST_LIGHT_AREA 4

/* Falloff kinds. */
#define HOST_FALLOFF_NONE 0
#define HOST_FALLOFF_LINEAR 1
#define HOST_FALLOFF_INVDIST 2
#define HOST_FALLOFF_INVDIST2 3

/* flags bits. */
#define HOST_LFL_SHADOWS 1u        /* casts ray-traced shadows */
/* The three NO_ bits remove a contribution, so a zero word leaves all three on while casting no
   ray-traced shadows. A value of 6 (2 + 4) drops diffuse and specular but keeps caustics. */
#define HOST_LFL_NO_DIFFUSE 2u
#define HOST_LFL_NO_SPECULAR 4u
#define HOST_LFL_NO_CAUSTICS 8u

/* The host fills this table and callers reach each function by its position, so the order and
   signatures of the members must stay as they are. */
typedef struct HostLightInfo {
  void (*ambient)(HostTime time, double color[3]);
  int (*type)(HostItemID light);
  void (*color)(HostItemID light, HostTime time, double color[3]);
  int (*shadowType)(HostItemID light);
  void (*coneAngles)(HostItemID light, HostTime time, double *radius,
                     double *edge);
  unsigned int (*flags)(HostItemID light);
  double (*range)(HostItemID light, HostTime time);
  int (*falloff)(HostItemID light);
  double (*intensity)(HostItemID light, HostTime time);
  double (*quality)(HostItemID light);
} HostLightInfo;

#ifdef __cplusplus
}
#endif

#endif
