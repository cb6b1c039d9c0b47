// The one export of QelPlatformLib and its entry routine. Everything else in
// the library is hidden: programs reach it only through the factory.
#include "platformlib/factory/DPlatformLibFactory.h"

extern "C" __attribute__((visibility("default"))) QelError GetClassFactory(IQelClassFactory** factoryOut) {
    return PlatformLibCreateFactory(factoryOut);
}

// Loading and unloading need no work of the library's own.
BOOL PlatformLibDllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
