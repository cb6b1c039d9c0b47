// Shared libraries the host layer maps the first time one of their calls is needed, not at every
// program's start: cairo (with pixman and the X libraries it pulls in) for curves and wide pens, libjpeg
// and giflib for pictures. A program that draws neither starts without them; loading a library costs
// more here than most programs' whole start-up work.
#pragma once

#include <cstddef>

// The library of that name, loaded once; null (said once on standard error) when it cannot be.
void* WinceLazyLibrary(const char* soname);
// A call of a loaded library; null (said once) when it has none of that name.
void* WinceLazyCall(void* library, const char* soname, const char* name);

#define WINCE_LAZY_POINTER(name) decltype(&::name) name = nullptr;
#define WINCE_LAZY_LOOKUP(name)                                                                                     \
    ok = ok && (calls.name = reinterpret_cast<decltype(calls.name)>(WinceLazyCall(library, soname, #name)));

// The struct Type: one pointer for each call CALLS lists (an X-macro).
#define WINCE_LAZY_STRUCT(Type, CALLS)                                                                              \
    struct Type {                                                                                                   \
        CALLS(WINCE_LAZY_POINTER)                                                                                   \
    };

// `const Type* Getter()`, which loads the library the first time and answers null when it or one of its
// calls is missing.
#define WINCE_LAZY_GETTER(Type, Getter, libraryName, CALLS)                                                         \
    const Type* Getter() {                                                                                          \
        static const Type* loaded = []() -> const Type* {                                                           \
            static Type calls;                                                                                      \
            const char* soname = libraryName;                                                                       \
            void* library = WinceLazyLibrary(soname);                                                               \
            bool ok = library != nullptr;                                                                           \
            CALLS(WINCE_LAZY_LOOKUP)                                                                                \
            return ok ? &calls : nullptr;                                                                           \
        }();                                                                                                        \
        return loaded;                                                                                              \
    }

// Both, for calls used in one file.
#define WINCE_LAZY_CALLS(Type, Getter, libraryName, CALLS)                                                          \
    WINCE_LAZY_STRUCT(Type, CALLS)                                                                                  \
    WINCE_LAZY_GETTER(Type, Getter, libraryName, CALLS)
