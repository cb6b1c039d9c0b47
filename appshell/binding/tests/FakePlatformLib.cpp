// Stand-ins for a broken QelPlatformLib, for the loader's tests: one built
// without the factory export, one whose export answers success but gives no
// factory.
#include <cstdint>

#ifdef FAKE_GIVES_NULL_FACTORY
extern "C" __attribute__((visibility("default"))) uint32_t GetClassFactory(void** factoryOut) {
    (void)factoryOut;
    return 0;
}
#else
extern "C" __attribute__((visibility("default"))) uint32_t SomethingElse() { return 0; }
#endif
