/* "Surface Functions 2": the scene's surfaces and their parameters. */
#ifndef ZEL_HOST_SURFACE_FUNCS_H
#define ZEL_HOST_SURFACE_FUNCS_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostSurfaceFuncs {
  HostSurfaceID (*first)(void);
  HostSurfaceID (*next)(HostSurfaceID surface);
  const char *(*name)(HostSurfaceID surface);
  /* Name of the object that owns the surface, or null. */
  const char *(*sceneObject)(HostSurfaceID surface);
  HostChanGroupID (*chanGroup)(HostSurfaceID surface);
  /* Parameters by name ("Sidedness", "ReflectionOptions", "SmoothingAngle",
   * "ReflectionImage" ...). getInt gives 0 and getFlt null when the surface
   * has no such parameter. */
  int (*getInt)(HostSurfaceID surface, const char *channel);
  double *(*getFlt)(HostSurfaceID surface, const char *channel);
  HostImageID (*getImg)(HostSurfaceID surface, const char *channel);
  HostTextureID (*getTex)(HostSurfaceID surface, const char *channel);
} HostSurfaceFuncs;

#ifdef __cplusplus
}
#endif

#endif
