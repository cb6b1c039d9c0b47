// The large deck the slideshow benchmarks share: made once by slides/tools/make_large_deck.py (LibreOffice
// needed) into the build's bench folder, a deck of another length in a folder of its own.
#pragma once

#include "wince/testing/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace vistrel {

// The deck's path, or "" when it cannot be made here (the benchmark then skips).
inline const std::string& PptBenchLargeDeck(int slides = 600) {
    static std::map<int, std::string> paths;
    if (auto it = paths.find(slides); it != paths.end())
        return it->second;
    std::string& path = paths[slides];
    // The script names its output: a deck of other length goes into a folder of its own.
    const std::string folder = BinaryDir() + (slides == 600 ? "/bench" : "/bench/deck-" + std::to_string(slides));
    const std::string made = folder + "/large-deck.ppt";
    std::error_code ec;
    if (!std::filesystem::exists(made, ec)) {
        if (std::system("command -v soffice >/dev/null 2>&1") != 0)
            return path;
        const std::string command = "/usr/bin/python3 '" + SourceDir() + "/slides/tools/make_large_deck.py' '" + folder +
                                    "' " + std::to_string(slides);
        if (std::system(command.c_str()) != 0)
            return path;
    }
    if (std::filesystem::exists(made, ec))
        path = made;
    return path;
}

}  // namespace vistrel
