/* The texture sample record handed to texture evaluation. */
#ifndef ZEL_HOST_MICROPOL_H
#define ZEL_HOST_MICROPOL_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LWMicropol {
  double oPos[3];     /* object-space position */
  double wPos[3];     /* world position */
  double oScl[3];     /* object scale */
  double gNorm[3];    /* geometric normal */
  double wNorm[3];    /* shading normal (world) */
  double ray[3];      /* ray direction */
  double bumpHeight;
  double txVal;       /* texture value */
  double spotSize;
  double raySource[3];
  double rayLength;
  double cosine;
  double oXfrm[9];    /* object transform */
  double wXfrm[9];    /* world transform */
  HostItemID objID;
  HostSurfaceID srfID;
  HostPointID verts[4];
  float weights[4];
  float vertsWPos[4][3];
  int polNum;
  int sampleNum;
  int oAxis, wAxis;
  void *context;      /* who evaluates (for gradient inputs) */
} LWMicropol;

#ifdef __cplusplus
}
#endif

#endif
