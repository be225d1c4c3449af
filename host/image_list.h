/* "LW Image List 3" (and the presence-only "Image Utility"): the scene's
 * images, their pixels and their scene records. */
#ifndef ZEL_HOST_IMAGE_LIST_H
#define ZEL_HOST_IMAGE_LIST_H

#include "host/host_types.h"
#include "host/io_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostImageList {
  HostImageID (*first)(void);
  HostImageID (*next)(HostImageID image);
  const char *(*name)(HostImageID image);
  const char *(*filename)(HostImageID image, HostFrame frame);
  /* Requests anti-aliased (filtered) sampling of the image. */
  void (*needAA)(HostImageID image);
  void (*size)(HostImageID image, int *width, int *height);
  /* Linear RGB of pixel (x, y); outside the image gives black. */
  void (*RGB)(HostImageID image, int x, int y, float rgb[3]);
  /* Filtered lookup at (u, v) in [0, 1], v = 0 at the top row. */
  void (*sample)(HostImageID image, double u, double v, float rgb[3]);
  /* Writes / reads an image's scene record; load returns the image it
   * found or loaded, or null. */
  void (*save)(HostImageID image, const HostSaveState *state);
  HostImageID (*load)(const HostLoadState *state);
  /* The identifier an image entry presents at a time (what surface image
   * parameters and texture layers hold). */
  HostImageID (*sceneID)(HostImageID image, HostTime time);
} HostImageList;

typedef struct HostImageUtil {
  int (*available)(void);
} HostImageUtil;

#ifdef __cplusplus
}
#endif

#endif
