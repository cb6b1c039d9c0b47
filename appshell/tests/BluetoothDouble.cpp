// A stand-in for the maker's Bluetooth library "QelBluetoothDLL.dll": it keeps
// the last send it was asked for, which the tests read through
// ShellTestBluetoothLastSend while they hold the library loaded.
#include <cstddef>
#include <cstdint>

namespace {
int gBluetoothSends = 0;
void* gBluetoothWindow = nullptr;
char16_t gBluetoothPath[260];
int gBluetoothMode = 0;
} // namespace

struct HWND__;

// The export's type as the program calls it (a window handle, not a plain pointer).
extern "C" __attribute__((visibility("default"))) int DoBluetoothSend(HWND__* window, const char16_t* path, int mode) {
    ++gBluetoothSends;
    gBluetoothWindow = window;
    gBluetoothMode = mode;
    size_t i = 0;
    for (; path && path[i] && i + 1 < sizeof gBluetoothPath / sizeof gBluetoothPath[0]; ++i) gBluetoothPath[i] = path[i];
    gBluetoothPath[i] = 0;
    return 1;
}

// How many sends there were, and the last one's window, path and mode.
extern "C" __attribute__((visibility("default"))) int ShellTestBluetoothLastSend(void** window, const char16_t** path,
                                                                                int* mode) {
    *window = gBluetoothWindow;
    *path = gBluetoothPath;
    *mode = gBluetoothMode;
    return gBluetoothSends;
}
