// What Scribon's tests share to read other programs' output (python-docx, antiword) through a shell.
#pragma once

#include <string>

#include "wince/testing/TestSupport.h"

namespace scribon {

// A shell command's standard output ("" when it cannot run) and its exit status (-1 when it did not
// end normally; 127 when the command was not found).
inline std::string CommandOutput(const std::string& command, int* status = nullptr) {
    std::string text;
    const int s = RunHostCommand(command, &text);
    if (status)
        *status = s;
    return text;
}

}  // namespace scribon
