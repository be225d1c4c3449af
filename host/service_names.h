/* Names of the host's global services, as asked of the lookup function. */
#ifndef ZEL_HOST_SERVICE_NAMES_H
#define ZEL_HOST_SERVICE_NAMES_H

/* Services are asked for by this exact text, so the spelling, spaces and trailing number are all
   part of the key. */
#define HOST_SCENEINFO "LW Scene Info 2"
#define HOST_IMAGEUTIL "Image Utility"
#define HOST_IMAGELIST "LW Image List 3"
#define HOST_ITEMINFO "LW Item Info 3"
#define HOST_LIGHTINFO "LW Light Info 2"
#define HOST_OBJECTINFO "LW Object Info 3"
#define HOST_SURFACEFUNCS "Surface Functions 2"
#define HOST_CHANNELGROUPS "Animation Envelopes"
#define HOST_VPARMFUNCS "LWVParmFuncs 2"
#define HOST_DIRINFO "Directory Info"
#define HOST_MTUTIL "MultiThreading Utilities"
#define HOST_TEXTUREFUNCS "Texture Functions"
#define HOST_TXTREDITOR "Texture Editor 2"
#define HOST_CHANNELINFO "Channel Info"
#define HOST_INSTUPDATE "Instance Update"
#define HOST_XPANEL "LWXPanel"
#define HOST_PANELSERVICES "LWPanelServices"
#define HOST_RENDERMEMORY "Global Render Memory"
#define HOST_GLOBALMEMORY "Global Memory"
#define HOST_MERVO "ZEL_Mervo_Service"
/* Same text as HOST_LIGHT_PASSES in host/light_passes.h; change both together or the two names ask
   for different services. */
#define HOST_LIGHTPASSES "ZEL_Light_Passes"
/* The result is a number in pointer form and must not be dereferenced. HOST_PRODUCT_MAJOR takes
   the version from it: 0x00900000 gives 9. */
#define HOST_PRODUCTINFO "Product Info"
#define HOST_SYSTEMID "System ID"
#define HOST_COLORPICKER "Color Picker"
#define HOST_SCENEOBJECTS "Scene Objects 3"
#define HOST_STATEQUERY "LWM: State Query 3"
#define HOST_SURFEDFUNCS "SurfaceEditor Functions"
#define HOST_PARTICLEFUNCS "Particle Services"

#endif
