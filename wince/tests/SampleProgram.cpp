// A small program on the host layer, driven by the program tests: it fills its
// window red, marks a tap with a blue square and a typed "g" with a green band,
// answers the registered message "kWinMsgOpenFile" with wParam + lParam, and
// writes every message of interest to the file named by TESSARY_SAMPLE_LOG. With TESSARY_SAMPLE_TIMER=ms
// it also sets a timer of that many milliseconds and logs, in whole seconds of GetTickCount after its
// start, when the timer and each key arrive.
#include "wince/Display.h"
#include "wince/Gdi.h"
#include "wince/Time.h"
#include "wince/WinMain.h"
#include "wince/Window.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

FILE* gLog;
UINT gOpenFile;
std::vector<POINT> gTaps;
bool gTyped;
DWORD gStart;
int gTimerMs;

void Log(const char* format, ...) {
    if (!gLog) return;
    va_list args;
    va_start(args, format);
    vfprintf(gLog, format, args);
    va_end(args);
    fputc('\n', gLog);
    fflush(gLog);
}

void Fill(HDC dc, RECT r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

LRESULT CALLBACK SampleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == gOpenFile && gOpenFile) {
        Log("open %d", static_cast<int>(wParam + lParam));
        return static_cast<LRESULT>(wParam + lParam);
    }
    switch (message) {
    case WM_CREATE:
        Log("create");
        gStart = GetTickCount();
        if (gTimerMs > 0) SetTimer(hwnd, 1, static_cast<UINT>(gTimerMs), nullptr);
        return 0;
    case WM_TIMER:
        KillTimer(hwnd, 1);
        Log("timer at %u", static_cast<unsigned>((GetTickCount() - gStart) / 1000));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        Fill(dc, client, RGB(255, 0, 0));
        for (POINT p : gTaps) Fill(dc, RECT{p.x - 5, p.y - 5, p.x + 5, p.y + 5}, RGB(0, 0, 255));
        if (gTyped) Fill(dc, RECT{0, 0, client.right, 10}, RGB(0, 255, 0));
        EndPaint(hwnd, &ps);
        Log("paint");
        return 0;
    }
    case WM_LBUTTONDOWN:
        gTaps.push_back(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        InvalidateRect(hwnd, nullptr, FALSE);
        Log("lbuttondown %d %d %d", GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<int>(wParam));
        return 0;
    case WM_LBUTTONUP:
        Log("lbuttonup %d %d %d", GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<int>(wParam));
        return 0;
    case WM_KEYDOWN:
        Log("keydown %d", static_cast<int>(wParam));
        if (gTimerMs > 0) Log("key at %u", static_cast<unsigned>((GetTickCount() - gStart) / 1000));
        return 0;
    case WM_KEYUP:
        Log("keyup %d", static_cast<int>(wParam));
        return 0;
    case WM_CHAR:
        Log("char %c", static_cast<char>(wParam));
        if (wParam == 'g') {
            gTyped = true;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_CLOSE:
        Log("close");
        break;
    case WM_DESTROY:
        Log("destroy");
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
    if (const char* path = getenv("TESSARY_SAMPLE_LOG")) gLog = fopen(path, "w");
    if (const char* ms = getenv("TESSARY_SAMPLE_TIMER")) gTimerMs = atoi(ms);
    Log("display %s", WinceDisplayName());
    gOpenFile = RegisterWindowMessageW(u"kWinMsgOpenFile");
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SampleProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = u"SAMPLE";
    if (!RegisterClassW(&wc)) return 2;
    HWND hwnd = CreateWindowExW(0, u"SAMPLE", u"Tessary Sample", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 3;
    ShowWindow(hwnd, showCommand);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    Log("exit %d", static_cast<int>(msg.wParam));
    if (gLog) fclose(gLog);
    return static_cast<int>(msg.wParam);
}
