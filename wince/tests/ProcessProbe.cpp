// A program that other programs start in the process tests: it writes the
// command line it received and the settings it inherited to the file named by
// TESSARY_PROBE_LOG, waits for TESSARY_PROBE_RELEASE when its command line
// says "wait-release", and ends with the code after "exit=".
#include "wince/Modules.h"
#include "wince/WideString.h"
#include "wince/WinMain.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    std::string line = WideToUtf8(commandLine);
    auto env = [](const char* name) {
        const char* v = getenv(name);
        return std::string(v ? v : "-");
    };
    if (const char* log = getenv("TESSARY_PROBE_LOG")) {
        std::string text = "cmd=" + line + "\ndevice=" + env("TESSARY_DEVICE") + "\ninput=" + env("TESSARY_INPUT") +
                           "\nscreenshot=" + env("TESSARY_SCREENSHOT") + "\nhanded=" + env("TESSARY_COMMAND_LINE") + "\n";
        std::string temp = std::string(log) + ".new";
        if (FILE* f = fopen(temp.c_str(), "w")) {
            fputs(text.c_str(), f);
            fclose(f);
            rename(temp.c_str(), log);
        }
    }
    if (line.find("wait-release") != std::string::npos) {
        const char* release = getenv("TESSARY_PROBE_RELEASE");
        struct stat st;
        for (int i = 0; release && i < 3000 && stat(release, &st) != 0; ++i) usleep(10000);
    }
    size_t at = line.rfind("exit=");
    return at == std::string::npos ? 0 : atoi(line.c_str() + at + 5);
}
