/* Per-pixel access handed to a pixel filter's process: the pixel position,
 * reads and writes of the host's render buffers by buffer code, and the
 * write of the output colour. */
#ifndef ZEL_HOST_PIXEL_ACCESS_H
#define ZEL_HOST_PIXEL_ACCESS_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Render buffer codes. */
#define HOST_BUF_LUMINOUS 1
#define HOST_BUF_DIFFUSE 2
#define HOST_BUF_SPECULAR 3
#define HOST_BUF_MIRROR 4
#define HOST_BUF_TRANS 5
#define HOST_BUF_RAW_RED 6
#define HOST_BUF_RAW_GREEN 7
#define HOST_BUF_RAW_BLUE 8
#define HOST_BUF_SHADING 9
#define HOST_BUF_SHADOW 10
#define HOST_BUF_DIFFSHADE 13
#define HOST_BUF_SPECSHADE 14
#define HOST_BUF_RGBA 32 /* four values: red, green, blue, alpha */

typedef struct LWPixelAccess {
  double sx, sy; /* pixel column and row */
  /* Reads `count` consecutive buffer values starting at buffer `type`. */
  void (*getVal)(int type, int count, float *values);
  /* Writes `count` consecutive buffer values starting at buffer `type`. */
  void (*setVal)(int type, int count, const float *values);
  /* Writes the output colour: red, green, blue, alpha. */
  void (*setRGBA)(const float rgba[4]);
} LWPixelAccess;

#ifdef __cplusplus
}
#endif

#endif
