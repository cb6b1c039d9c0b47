// Scribon as its benchmarks start it: headless on a copy of a document in a fresh device folder whose
// registry holds the answers to the first start's questions (a user has answered them before), driven by
// an input script whose waits pass on the program's clock.
#pragma once

#include "appshell/AppShellSettings.h"
#include "wince/Registry.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace scribon {

// Runs Scribon on a copy of document named copyName with the script: its wall time, peak resident memory
// and processor time (any may be wanted); false when it could not run or did not end well.
inline bool ScribonBenchRunProgram(const std::string& document, const std::string& copyName,
                                   const std::string& script, double* seconds, long* peakKb,
                                   double* processorSeconds) {
    TestDevice device;
    std::error_code ec;
    std::filesystem::create_directories(device.HostPath("/My Documents"), ec);
    const std::string copy = device.HostPath("/My Documents/" + copyName);
    std::filesystem::copy_file(document, copy, ec);
    if (ec)
        return false;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, nullptr, 0, 0, nullptr, &key, nullptr) == 0) {
        const DWORD no = 0;
        for (const char16_t* name : {u"AppIsDefFileHandler", u"AppIsDefFileHandler2"})
            RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&no), sizeof no);
        RegCloseKey(key);
    }
    const std::string scriptPath = device.HostPath("/script.txt");
    std::ofstream(scriptPath) << script;
    return RunProgramMeasured({BinaryDir() + "/bin/Scribon", copy},
                              {{"TESSARY_DEVICE", device.Root()},
                               {"TESSARY_DISPLAY", "headless"},
                               {"TESSARY_SCREEN", "240x320"},
                               {"TESSARY_INPUT", scriptPath},
                               {"TESSARY_INPUT_CLOCK", "skip"}},
                              "", seconds, peakKb, processorSeconds);
}

}  // namespace scribon
