// The foundation sits under everything else: none of its files may reach up
// into the shell, the platform library or a program.
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

TEST(Layering, FoundationIncludesNothingAbove) {
    fs::path root = fs::path(SourceDir()) / "foundation";
    ASSERT_TRUE(fs::is_directory(root)) << root;
    // An include of a higher folder, or a link to one of its libraries.
    const char* const above[] = {"appshell", "platformlib", "word", "sheet", "slides", "pdfviewer", "archiver"};
    auto reachesUp = [&](const std::string& line, bool cmake) {
        if (cmake) {
            size_t link = line.find("target_link_libraries");
            if (link == std::string::npos || line.find("foundation", link) == std::string::npos) return false;
            return line.find("appshell") != std::string::npos || line.find("platformlib") != std::string::npos;
        }
        size_t hash = line.find_first_not_of(" \t");
        if (hash == std::string::npos || line[hash] != '#') return false;
        size_t include = line.find_first_not_of(" \t", hash + 1);
        if (include == std::string::npos || line.compare(include, 7, "include") != 0) return false;
        size_t open = line.find_first_of("<\"", include + 7);
        if (open == std::string::npos) return false;
        for (const char* folder : above) {
            std::string prefix = std::string(folder) + "/";
            if (line.compare(open + 1, prefix.size(), prefix) == 0) return true;
        }
        return false;
    };
    // The check itself: it must see what it looks for.
    EXPECT_TRUE(reachesUp("#include \"appshell/binding/QelPlatformLibDLL.h\"", false));
    EXPECT_TRUE(reachesUp("  #  include <platformlib/canvas/DCanvas.h>", false));
    EXPECT_FALSE(reachesUp("#include \"foundation/ErrorCodes.h\"", false));
    EXPECT_FALSE(reachesUp("// see appshell/AppShell.h", false));
    EXPECT_TRUE(reachesUp("target_link_libraries(foundation PUBLIC wince appshell)", true));
    EXPECT_FALSE(reachesUp("target_link_libraries(foundation PUBLIC wince)", true));
    std::string offenders;
    size_t files = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        bool cmake = e.path().filename() == "CMakeLists.txt";
        if (!cmake && ext != ".h" && ext != ".cpp" && ext != ".c" && ext != ".inc") continue;
        ++files;
        std::ifstream in(e.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (reachesUp(line, cmake))
                offenders += e.path().lexically_relative(root).string() + ":" + std::to_string(number) + ": " + line + "\n";
        }
    }
    EXPECT_GT(files, 20u);
    EXPECT_EQ(offenders, "");
}
