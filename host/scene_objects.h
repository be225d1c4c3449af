/* "Scene Objects 3" (vertex-map lists), "LWM: State Query 3" (modelling
 * application layers) and "Particle Services". */
#ifndef ZEL_HOST_SCENE_OBJECTS_H
#define ZEL_HOST_SCENE_OBJECTS_H

#include <stdint.h>

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostSceneObjects {
  /* Number of vertex maps of a type in the scene ("TXUV": UV maps). */
  int (*numVMaps)(uint32_t type);
  /* Name of the n-th map of that type, in the host's order, or null. */
  const char *(*vmapName)(uint32_t type, int index);
} HostSceneObjects;

typedef struct HostStateQuery {
  /* Bounding box (xmin, xmax, ymin, ymax, zmin, zmax) of the modelling
   * application's current layers; returns the number of points in them. */
  int (*layerBBox)(int layerSelector, double box[6]);
} HostStateQuery;

/* Particle buffer kinds. */
#define HOST_PSB_POS 0   /* 3 floats, world position */
#define HOST_PSB_SIZE 1  /* 1 float */
#define HOST_PSB_VEL 2   /* 3 floats */
#define HOST_PSB_AGE 3   /* 1 float, seconds */
#define HOST_PSB_ALIVE 4 /* 1 char */

typedef struct HostParticleFuncs {
  /* Null-terminated list of the particle systems attached to an item. */
  HostPSysID *(*getPSys)(HostItemID item);
  int (*numParticles)(HostPSysID psys);
  /* The buffer of a kind, or null when the system has none. */
  void *(*getBuffer)(HostPSysID psys, int kind);
  /* Reads particle `index` of a buffer into `out` (the buffer's element). */
  int (*getParticle)(void *buffer, int index, void *out);
} HostParticleFuncs;

/* "ZEL_Mervo_Service", published by a sibling plug-in: a test whether it
 * is active for the current render, and the RGB factor by which the light
 * of a distant or point light is multiplied at a point. The first argument
 * is the shading record of the point (32 bits wide on the 32-bit platform). */
typedef struct HostMervoService {
  int (*active)(void);
  void (*attenuate)(const void *record, double time, const double *position,
                    const double *reference, double distance, double factor[3]);
} HostMervoService;

#ifdef __cplusplus
}
#endif

#endif
