// The model services of the slideshow's platform object, as both slide models reach them.
#pragma once

class IPlatformModelExtender;

namespace vistrel {

class IPlatformExtender;

// IPlatformExtender derives from IPlatformModelExtender alone and first, so both faces share one address;
// the models reach the services through this one conversion.
inline IPlatformModelExtender* PresModelServices(IPlatformExtender* extender) {
    return reinterpret_cast<IPlatformModelExtender*>(extender);
}

}  // namespace vistrel
