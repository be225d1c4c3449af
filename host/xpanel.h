/* "LWXPanel": panels described by tables. A panel is created from a list of
 * controls, laid out by a list of hints, and exchanges values with its
 * owner through a data description and two callbacks (get, set). */
#ifndef ZEL_HOST_XPANEL_H
#define ZEL_HOST_XPANEL_H

#include "host/host_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_XPANEL_VIEW 1 /* panel type: a view onto an instance */
#define HOST_XPANEL_FORM 2 /* panel type: the panel keeps the values */

/* Control classes (strings, as the host names them):
 *   "iPopChoice" "iChoice" "iBoolean" "integer" "float" "percent" "vButton"
 *   "distance-env" "percent-env" "angle-env" "float-env" "color-env"
 * Data types: "integer" (int32), "float" (double), an envelope class name
 * (the value is the enveloped-parameter handle), "" for buttons. */
typedef struct HostXPanelControl {
  unsigned int id; /* 0 ends the list */
  const char *label;
  const char *cls;
} HostXPanelControl;

typedef struct HostXPanelData {
  unsigned int id; /* 0 ends the list */
  const char *name;
  const char *type;
} HostXPanelData;

/* Events handed to the change notification. */
#define HOST_XPEVENT_VALUE 2 /* a value changed */

typedef void *(*HostXPanelGetFunc)(void *instance, unsigned int id);
typedef int (*HostXPanelSetFunc)(void *instance, unsigned int id, void *value);
typedef void (*HostXPanelChangeFunc)(HostXPanelID panel, unsigned int cid,
                                     unsigned int vid, int event);
typedef void (*HostXPanelDestroyFunc)(void *panelData);
typedef void (*HostXPanelButtonFunc)(HostXPanelID panel, unsigned int cid);

/* Hint tags. */
enum {
  HOST_XH_END = 0,
  HOST_XH_TITLE,      /* label: the panel title */
  HOST_XH_GROUP,      /* id: group; label: its label or null; ids: members */
  HOST_XH_TABS,       /* id: tab row; ids: its pages (labelled groups) */
  HOST_XH_STRLIST,    /* id: control; strings: entries (null-terminated);
                         the owner may rewrite the list between reads */
  HOST_XH_RANGE,      /* id: control; min, max, step (step 0: bounds only) */
  HOST_XH_BUTTON,     /* id: control; func: HostXPanelButtonFunc */
  HOST_XH_CHGNOTIFY,  /* func: HostXPanelChangeFunc */
  HOST_XH_DESTROYNOTIFY /* func: HostXPanelDestroyFunc, called with the
                           panel's user data when the host destroys it */
};

typedef struct HostXPanelHint {
  int tag;
  unsigned int id;
  const char *label;
  const unsigned int *ids;     /* zero-terminated member ids */
  const char *const *strings;  /* null-terminated entries */
  double min, max, step;
  void (*func)(void);          /* cast to the tag's function type */
} HostXPanelHint;

typedef struct HostXPanelFuncs {
  int version;
  HostXPanelID (*create)(int type, const HostXPanelControl *controls);
  void (*destroy)(HostXPanelID panel);
  void (*describe)(HostXPanelID panel, const HostXPanelData *data,
                   HostXPanelGetFunc get, HostXPanelSetFunc set);
  /* Applies a hint list terminated by HOST_XH_END. */
  void (*hint)(HostXPanelID panel, const HostXPanelHint *hints);
  void (*viewInst)(HostXPanelID panel, void *instance); /* null unbinds */
  void (*setUserData)(HostXPanelID panel, void *data);
  void *(*getUserData)(HostXPanelID panel);
  void (*viewRefresh)(HostXPanelID panel);
  /* Form panels: the value of a control (int32 for integer classes, double
   * for float classes), copied in by formSet, its address from formGet. */
  void (*formSet)(HostXPanelID panel, unsigned int cid, const void *value);
  void *(*formGet)(HostXPanelID panel, unsigned int cid);
} HostXPanelFuncs;

#ifdef __cplusplus
}
#endif

#endif
