/* "LW Scene Info 2": a data record describing the scene being rendered. */
#ifndef ZEL_HOST_SCENE_INFO_H
#define ZEL_HOST_SCENE_INFO_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* renderOpts bits. */
#define HOST_ROPT_SHADOWTRACE 1u
#define HOST_ROPT_REFLECTTRACE 2u
#define HOST_ROPT_REFRACTTRACE 4u

typedef struct HostSceneInfo {
  const char *name;
  const char *filename;
  int numPoints, numPolygons;
  int renderType;
  unsigned int renderOpts; /* HOST_ROPT_* */
  HostFrame frameStart, frameEnd, frameStep;
  double framesPerSecond;
  int frameWidth, frameHeight; /* pixels */
  double pixelAspect;
  int minSamplesPerPixel, maxSamplesPerPixel;
  int recursionDepth;          /* ray recursion limit */
  int numThreads;              /* render threads, at most 8 */
  HostItemID (*renderCamera)(HostTime time);
  double ambient[3];           /* ambient colour times intensity */
} HostSceneInfo;

#ifdef __cplusplus
}
#endif

#endif
