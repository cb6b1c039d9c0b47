// QelPlatformLibDLL: the program's loader of QelPlatformLib. The library lies
// beside the program's executable and is reached only through its class factory.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

class IQelClassFactory;

// The library's file name, as the programs ask for it.
constexpr WCHAR kQelPlatformLibFile[] = u"QelPlatformLib.dll";

class QelPlatformLibDLL {
public:
    QelPlatformLibDLL();
    // Unloads the library: the factory and everything made by it must have been
    // released before.
    virtual ~QelPlatformLibDLL();
    QelPlatformLibDLL(const QelPlatformLibDLL&) = delete;
    QelPlatformLibDLL& operator=(const QelPlatformLibDLL&) = delete;

    // Loads the library from the running program's folder; false when it
    // cannot be had (no folder, no file, not a library).
    bool Load();
    // The same from another folder (a device path ending in a backslash).
    bool LoadFromFolder(const WCHAR* folder);
    // factoryOut receives a new factory that the caller destroys, or null.
    // generalErrUnknownProc when no library is loaded or it lacks the export;
    // otherwise the export's own answer.
    [[nodiscard]] QelError GetClassFactory(IQelClassFactory** factoryOut);
    void Unload();
    bool IsLoaded() const { return module != nullptr; }

private:
    HMODULE module;
};
