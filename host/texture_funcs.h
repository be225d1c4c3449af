/* "Texture Functions": textures made of layers, texture contexts (lists of
 * gradient inputs supplied by the texture's owner) and texture evaluation;
 * "Texture Editor 2": the host's texture editors. */
#ifndef ZEL_HOST_TEXTURE_FUNCS_H
#define ZEL_HOST_TEXTURE_FUNCS_H

#include "host/host_types.h"
#include "host/io_state.h"
#include "host/micropol.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Texture return types. */
#define HOST_TRT_COLOR 0
#define HOST_TRT_PERCENT 1
#define HOST_TRT_DISPLACEMENT 2
#define HOST_TRT_SCALAR 3

/* Layer types. */
#define HOST_TLT_IMAGE 0
#define HOST_TLT_PROC 1
#define HOST_TLT_GRAD 2

/* Layer parameter codes (only those the module relies on). */
#define HOST_TXTAG_IMAGE 9 /* the layer's image (HostImageID) */

/* A gradient input offered by a texture context. */
typedef struct HostGradParamDesc {
  const char *name;
  double start, end;
  int type;      /* value kind: 2 fraction, 3 distance, 4 weight, 5 angle */
  int flags;
  int itemType;  /* -1 none, 0 object, 1 light, 2 camera, 4 weight map */
  HostItemID item;
  const char *itemName;
} HostGradParamDesc;

/* The owner's three functions for one input list: per-frame preparation
 * (returns the input's frame data), evaluation at a sample and release.
 * Preparation receives the input's descriptor as the gradient that uses it
 * has it: the owner's entry with the item and item name that the user chose
 * in the gradient editor (for a weight-map input, itemName is the map's
 * name); it is valid for the call only. */
typedef void *(*HostGradInitFunc)(void *userData, const HostGradParamDesc *input,
                                  int inputIndex, HostTime time);
typedef double (*HostGradEvalFunc)(void *userData, void *frameData,
                                   int inputIndex, const LWMicropol *mp);
typedef void (*HostGradCleanupFunc)(void *userData, void *frameData,
                                    int inputIndex);

typedef struct HostTextureFuncs {
  HostTxtrContextID (*contextCreate)(const HostGradParamDesc *inputs,
                                     void *userData, HostGradInitFunc init,
                                     HostGradEvalFunc eval,
                                     HostGradCleanupFunc cleanup);
  void (*contextDestroy)(HostTxtrContextID context);
  /* Adds one input to a context; returns its index. */
  int (*contextAddInput)(HostTxtrContextID context,
                         const HostGradParamDesc *input);

  HostTextureID (*create)(int returnType, const char *name,
                          HostTxtrContextID context, void *userData);
  void (*destroy)(HostTextureID texture);
  HostError (*copy)(HostTextureID to, HostTextureID from);
  void (*newTime)(HostTextureID texture, HostTime time, HostFrame frame);
  void (*cleanup)(HostTextureID texture);
  HostError (*load)(HostTextureID texture, const HostLoadState *state);
  HostError (*save)(HostTextureID texture, const HostSaveState *state);
  /* Evaluates the texture at a sample: returns the scalar value (alpha for
   * colour textures) and writes the colour for colour textures. */
  double (*evaluate)(HostTextureID texture, LWMicropol *mp, double rgb[3]);
  void (*setEnvGroup)(HostTextureID texture, HostChanGroupID group);

  HostTLayerID (*firstLayer)(HostTextureID texture);
  HostTLayerID (*lastLayer)(HostTextureID texture);
  HostTLayerID (*nextLayer)(HostTextureID texture, HostTLayerID layer);
  HostTLayerID (*layerAdd)(HostTextureID texture, int layerType);
  int (*layerType)(HostTLayerID layer);
  /* Layer parameters by tag code; returns 1 when the layer has it. */
  int (*getParam)(HostTLayerID layer, unsigned int tag, void *data);
  int (*setParam)(HostTLayerID layer, unsigned int tag, const void *data);

  HostChanGroupID (*envGroup)(HostTextureID texture);
  HostTxtrContextID (*texContext)(HostTextureID texture);
  void *(*userData)(HostTextureID texture);
  int (*returnType)(HostTextureID texture);
} HostTextureFuncs;

/* The owner's hooks of a texture editor. Every hook receives the user data
 * given at create. */
/* The texture is being removed from the editor. */
typedef void (*HostTxtrEdRemoveFunc)(HostTxtrEditorID editor,
                                     HostTextureID texture, void *userData);
/* The box the edited texture spans (xmin, xmax, ymin, ymax, zmin, zmax), for
 * sizing its layers; returns 1 when it filled `box`. */
typedef int (*HostTxtrEdBoxFunc)(HostTxtrEditorID editor, HostTextureID texture,
                                 double box[6], void *userData);
/* Editor events (the user opened or changed the texture). */
typedef void (*HostTxtrEdEventFunc)(HostTxtrEditorID editor, int event,
                                    void *userData);
/* Gradient range hook: sets the start and end of input `inputIndex`;
 * returns 1 when it changed the descriptor, 0 when it left it alone. */
typedef int (*HostTxtrEdGradFunc)(HostTxtrEditorID editor,
                                  HostGradParamDesc *input, int inputIndex,
                                  void *userData);

typedef struct HostTxtrEdHooks {
  HostTxtrEdRemoveFunc remove;
  HostTxtrEdBoxFunc boundingBox;
  HostTxtrEdEventFunc event;
  HostTxtrEdGradFunc gradient;
} HostTxtrEdHooks;

typedef struct HostTxtrEditorFuncs {
  /* `flags` is the owner's editor flags word; the hooks are copied. */
  HostTxtrEditorID (*create)(const char *title, int flags,
                             const HostTxtrEdHooks *hooks, void *userData);
  void (*destroy)(HostTxtrEditorID editor);
  /* Installs the gradient-range hook for the texture the editor shows: the
   * editor forgets it when it is given another texture (setTexture), so the
   * owner installs it each time it opens the editor on a texture. */
  void (*setGradientHook)(HostTxtrEditorID editor, HostTxtrEdGradFunc gradient);
  void (*setTexture)(HostTxtrEditorID editor, HostTextureID texture,
                     const char *title);
  void (*open)(HostTxtrEditorID editor);
  void (*close)(HostTxtrEditorID editor);
  int (*isOpen)(HostTxtrEditorID editor);
} HostTxtrEditorFuncs;

#ifdef __cplusplus
}
#endif

#endif
