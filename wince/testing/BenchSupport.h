// What the benchmark programs add to the tests' helpers (wince/testing/TestSupport.h): the processor
// time of a measured program run, and LibreOffice's kept profile for the peer runs they time.
#pragma once

#include <string>
#include <utility>
#include <vector>

// RunProgramMeasured (TestSupport.h) that also gives the processor time the program and its children
// took, user and system, in *processorSeconds: a figure a busy machine disturbs less than the clock.
bool RunProgramMeasured(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env, const std::string& folder,
                        double* seconds, long* peakKb, double* processorSeconds);

// The argument that starts LibreOffice on the kept profile of scripts/libreoffice-profile.sh
// ("-env:UserInstallation=file:///..."), made on the first call; empty when LibreOffice is not installed
// or the profile could not be made. Every peer run a benchmark times starts on it, as a user's
// LibreOffice starts on a profile it has opened before.
std::string LibreOfficeProfileArgument();
