// The table of live kernel handles.
#include "wince/Handles.h"

#include "wince/Kernel.h"

#include <mutex>
#include <unordered_set>

namespace {
// Keeps the set of live kernel objects, whose addresses serve as handles, so a handle is checked
// before it is dereferenced. Creating a handle inserts the object, lookup lends it out, and
// release removes, closes and deletes it. One mutex guards the set.
std::mutex& TableLock() {
    static std::mutex m;
    return m;
}
std::unordered_set<WinceObject*>& Table() {
    static std::unordered_set<WinceObject*> t;
    return t;
}
} // namespace

HANDLE WinceNewHandle(WinceObject* object) {
    std::lock_guard<std::mutex> lock(TableLock());
    Table().insert(object);
    return object;
}

WinceObject* WinceLookupHandle(HANDLE handle, WinceObject::Kind kind) {
    std::lock_guard<std::mutex> lock(TableLock());
    auto it = Table().find(static_cast<WinceObject*>(handle));
    if (it == Table().end() || (*it)->GetKind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return *it;
}

bool WinceReleaseHandle(HANDLE handle, WinceObject::Kind kind, bool* closeOk) {
    WinceObject* object;
    {
        std::lock_guard<std::mutex> lock(TableLock());
        auto it = Table().find(static_cast<WinceObject*>(handle));
        if (it == Table().end() || (*it)->GetKind() != kind) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        object = *it;
        // Erasing under the lock lets only one of two racing closes win. Close and delete then run
        // unlocked, so they may use the table themselves.
        Table().erase(it);
    }
    bool ok = object->Close();
    if (closeOk) *closeOk = ok;
    delete object;
    return true;
}

BOOL CloseHandle(HANDLE handle) {
    // Searches end with FindClose, not here, as on the device.
    for (WinceObject::Kind kind : {WinceObject::Kind::File, WinceObject::Kind::Process, WinceObject::Kind::Other}) {
        bool ok = true;
        // A failed Close still deletes the object, so the handle is gone even when this returns
        // FALSE.
        if (WinceReleaseHandle(handle, kind, &ok)) return ok ? TRUE : FALSE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
