// Stand-ins for a broken QelPlatformLib, for the loader's tests: one built
// without the factory export, one whose export answers success but gives no
// factory.
#include <cstdint>

struct IQelClassFactory;

#ifdef FAKE_GIVES_NULL_FACTORY
// The export's own type, so that the loader's call through it is a call of this function's type.
extern "C" __attribute__((visibility("default"))) uint32_t GetClassFactory(IQelClassFactory** factoryOut) {
    (void)factoryOut;
    return 0;
}
#else
extern "C" __attribute__((visibility("default"))) uint32_t SomethingElse() { return 0; }
#endif
