// Registration of the animation services: "Animation Envelopes" (channel
// groups), "Channel Info" and "LWVParmFuncs 2".
#pragma once

namespace refhost {

void anim_services_install();

}  // namespace refhost
