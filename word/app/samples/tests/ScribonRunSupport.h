// What Scribon's tests share to read other programs' output (python-docx, antiword) through a shell.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>

// A shell command's standard output ("" when it cannot run) and its exit status (-1 when it did not
// end normally; 127 when the command was not found).
inline std::string CommandOutput(const std::string& command, int* status = nullptr) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return "";
    std::string text;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get()))
        text.append(buffer, n);
    const int s = pclose(pipe.release());
    if (status)
        *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return text;
}
