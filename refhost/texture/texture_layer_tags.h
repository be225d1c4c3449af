// Layer parameter codes of the reference host's textures, for getParam and
// setParam of "Texture Functions". Code 9 (HOST_TXTAG_IMAGE) is the one the
// module relies on; the others are this host's own and are what scenes and
// tests use to build layers. Every code names the type `data` points to.
//
//  code  layers          data                 meaning
//  9     image           HostImageID          the layer's image (null: none)
//  100   all             double               opacity, 0..1 (default 1)
//  101   all             int                  enabled, 0 or 1 (default 1)
//  102   image           int                  projection axis 0 X, 1 Y, 2 Z (default 2)
//  103   image, proc     double[3]            centre in object space (default 0)
//  104   image, proc     double[3]            size per axis (default 1); zero or
//                                             negative entries count as 1
//  105   image           int                  wrap 0 repeat, 1 clamp to edge,
//                                             2 black outside (default 0)
//  110   proc            int                  pattern 0 checkerboard, 1 value noise
//  111   proc            double[3]            colour (default 1, 1, 1)
//  112   proc            double               value for non-colour textures (default 1)
//  120   gradient        int                  input index into the texture
//                                             context's list (default 0)
//  121   gradient        RefhostGradKeys      keys: set copies and sorts them by
//                                             position; get points at the layer's
//                                             own keys (valid until the next change)
//  122   gradient        HostItemID           the item the input measures from, as
//                                             the user picks it in the gradient
//                                             editor (null: none chosen)
//  123   gradient        const char *         the item name of the input (the
//                                             chosen weight map's name; null or ""
//                                             clears it); get gives the layer's own
//                                             copy (valid until the next change)
#pragma once

#include "host/texture_funcs.h"

#define REFHOST_TXTAG_OPACITY 100u
#define REFHOST_TXTAG_ENABLED 101u
#define REFHOST_TXTAG_AXIS 102u
#define REFHOST_TXTAG_CENTER 103u
#define REFHOST_TXTAG_SIZE 104u
#define REFHOST_TXTAG_WRAP 105u
#define REFHOST_TXTAG_PROC_PATTERN 110u
#define REFHOST_TXTAG_COLOR 111u
#define REFHOST_TXTAG_VALUE 112u
#define REFHOST_TXTAG_GRAD_INPUT 120u
#define REFHOST_TXTAG_GRAD_KEYS 121u
#define REFHOST_TXTAG_GRAD_ITEM 122u
#define REFHOST_TXTAG_GRAD_ITEM_NAME 123u

#define REFHOST_TXPROC_CHECKER 0
#define REFHOST_TXPROC_NOISE 1

#define REFHOST_TXWRAP_REPEAT 0
#define REFHOST_TXWRAP_EDGE 1
#define REFHOST_TXWRAP_BLACK 2

// One gradient key: at input value `position` the layer gives `value`
// (colour textures use all three, the others the first).
typedef struct RefhostGradKey {
  double position;
  double value[3];
} RefhostGradKey;

typedef struct RefhostGradKeys {
  int count;
  const RefhostGradKey *keys;
} RefhostGradKeys;
