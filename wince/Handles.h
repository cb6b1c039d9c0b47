// Kernel object handles: files, searches, modules' data files. A HANDLE is a
// checked reference to an object of ours, so a stale or foreign handle gives
// ERROR_INVALID_HANDLE instead of a crash.
#pragma once

#include "wince/WinTypes.h"

class WinceObject {
public:
    enum class Kind { File, Find, Process, Other };
    explicit WinceObject(Kind kind) : kind_(kind) {}
    virtual ~WinceObject() = default;
    Kind GetKind() const { return kind_; }
    // Releases what the object holds; false (with the last error set) when that fails.
    virtual bool Close() { return true; }

private:
    Kind kind_;
};

// Registers an object (takes ownership) and returns its handle.
HANDLE WinceNewHandle(WinceObject* object);
// The object of a live handle of that kind (borrowed), or null with
// ERROR_INVALID_HANDLE set.
WinceObject* WinceLookupHandle(HANDLE handle, WinceObject::Kind kind);
// Unregisters and deletes the object; false when the handle was not live.
bool WinceReleaseHandle(HANDLE handle, WinceObject::Kind kind, bool* closeOk = nullptr);
