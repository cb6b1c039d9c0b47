// Loading the host layer's libraries on first use (LazyLibrary.h).
#include "wince/LazyLibrary.h"

#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unordered_map>

void* WinceLazyLibrary(const char* soname) {
    static std::mutex lock;
    static auto* loaded = new std::unordered_map<std::string, void*>;
    std::lock_guard<std::mutex> hold(lock);
    auto found = loaded->find(soname);
    if (found != loaded->end()) return found->second;
    // Kept for the program's life: what it made (surfaces, decoders) may outlive any one caller.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        std::fprintf(stderr, "wince: %s cannot be loaded (%s); what needs it is left undone\n", soname,
                     why ? why : "no reason given");
    }
    (*loaded)[soname] = library;
    return library;
}

void* WinceLazyCall(void* library, const char* soname, const char* name) {
    void* call = library ? dlsym(library, name) : nullptr;
    if (library && !call)
        std::fprintf(stderr, "wince: %s has no %s; what needs it is left undone\n", soname, name);
    return call;
}
