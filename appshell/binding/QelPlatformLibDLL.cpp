// Loading QelPlatformLib from the program's folder and asking it for its factory.
#include "appshell/binding/QelPlatformLibDLL.h"

#include "appshell/AppShell.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "wince/Kernel.h"
#include "wince/Modules.h"
#include "wince/WideString.h"

#include <cstring>

QelPlatformLibDLL::QelPlatformLibDLL() : module(nullptr) {}

QelPlatformLibDLL::~QelPlatformLibDLL() { Unload(); }

bool QelPlatformLibDLL::Load() {
    // A library loaded before is released, not dropped with its reference held.
    Unload();
    WCHAR folder[kAppShellFolderChars] = {};
    return AppShellGetProgramFolder(folder) == kQelOk && LoadFromFolder(folder);
}

bool QelPlatformLibDLL::LoadFromFolder(const WCHAR* folder) {
    Unload();
    if (!folder || !*folder) return false;
    // The path must fit the platform's path limit; a longer folder is refused
    // rather than cut, which would load some other file.
    size_t folderLength = WcsLen(folder);
    size_t nameLength = WcsLen(kQelPlatformLibFile);
    if (folderLength + nameLength >= kAppShellFolderChars) return false;
    WCHAR path[kAppShellFolderChars];
    WcsCopy(path, kAppShellFolderChars, folder);
    WcsCat(path, kQelPlatformLibFile);
    module = LoadLibraryW(path);
    if (!module) {
        (void)GetLastError();
        return false;
    }
    return true;
}

QelError QelPlatformLibDLL::GetClassFactory(IQelClassFactory** factoryOut) {
    if (!factoryOut) return generalErrInvalidParameter;
    *factoryOut = nullptr;
    if (!module) return generalErrUnknownProc;
    FARPROC proc = GetProcAddress(module, kGetClassFactoryExport);
    GetClassFactoryProc entry = nullptr;
    static_assert(sizeof entry == sizeof proc);
    std::memcpy(&entry, &proc, sizeof entry);
    if (!entry) return generalErrUnknownProc;
    QelError error = entry(factoryOut);
    if (error == kQelOk && !*factoryOut) return generalErrUnknownProc;
    return error;
}

void QelPlatformLibDLL::Unload() {
    if (module) FreeLibrary(module);
    module = nullptr;
}
