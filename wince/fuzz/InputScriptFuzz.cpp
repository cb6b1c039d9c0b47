// libFuzzer target of the input script's reader (the file TESSARY_INPUT names): the input is a
// script's text, checked as a program would read it at its start. A refused script names the line at
// fault. Seeded with scripts of every action and a few faults (make_input_seeds.py).
#include "wince/fuzz/WinceFuzzDevice.h"

#include "wince/Input.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)FuzzDevice("input-script-fuzz-");
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!WinceCheckInputScript(text, &error) && error.rfind("line ", 0) != 0)
        abort(); // a fault names its line
    return 0;
}
