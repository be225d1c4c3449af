/* The shading record the host hands a surface shader for every shading
 * sample, and the four ray functions in it. The shader reads the host's
 * description of the point and writes its result into the same record; it
 * also makes zeroed records of this layout for its own sub-rays, copying the
 * four function pointers into them. */
#ifndef ZEL_HOST_SHADER_ACCESS_H
#define ZEL_HOST_SHADER_ACCESS_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct LWShaderAccess;

/* Light reaching `position` from `light`: non-zero when it arrives (shadows
 * included); `direction` is the unit direction of travel from the light,
 * `color` the light's colour times intensity (and falloff) at the point. */
typedef int (*HostIlluminateFunc)(HostItemID light, const double position[3],
                                  double direction[3], double color[3]);
/* Hit distance (negative on a miss) and the colour seen along the ray. */
typedef double (*HostRayTraceFunc)(const double position[3],
                                   const double direction[3], double color[3]);
/* Distance to the nearest surface, negative on a miss; no shading. */
typedef double (*HostRayCastFunc)(const double position[3],
                                  const double direction[3]);
/* Distance to the hit with `sa` filled for the hit point, unshaded. */
typedef double (*HostRayShadeFunc)(const double position[3],
                                   const double direction[3],
                                   struct LWShaderAccess *sa);

/* `flags` bits. */
#define HOST_SHADE_SHADOW_RAY 1 /* the call serves a shadow ray */

typedef struct LWShaderAccess {
  int sx, sy;              /* pixel column and row */
  double oPos[3];          /* object-space position */
  double wPos[3];          /* world position */
  double gNorm[3];         /* geometric normal */
  double spotSize;         /* footprint of the point */
  double raySource[3];     /* origin of the incoming ray */
  double rayLength;        /* length of the incoming ray */
  double cosine;           /* cosine between ray and normal */
  double oXfrm[9];         /* object transform */
  double wXfrm[9];         /* world transform */
  HostItemID objID;        /* the object */
  int polNum;              /* polygon number within the object */

  double wNorm[3];         /* shading normal */
  double color[3];
  double luminous;
  double diffuse;
  double specular;
  double mirror;
  double transparency;
  double eta;
  double roughness;

  HostIlluminateFunc illuminate;
  HostRayTraceFunc rayTrace;
  HostRayCastFunc rayCast;
  HostRayShadeFunc rayShade;

  int flags;               /* HOST_SHADE_* bits */
  int bounces;             /* recursion depth of the incoming ray */
  HostItemID sourceID;     /* item that cast the ray */
  double wNorm0[3];        /* unperturbed normal */
  double bumpHeight;
  double translucency;
  double colorHL;
  double colorFL;
  double addTransparency;
  double difSharpness;

  HostPointID verts[4];    /* polygon vertices; all null = no vertices */
  float weights[4];        /* barycentric weights of the point */
  float vertsWPos[4][3];   /* world positions of those vertices */
  HostPolygonID polygon;
  HostSurfaceID surface;   /* the surface being shaded */
} LWShaderAccess;

#ifdef __cplusplus
}
#endif

#endif
