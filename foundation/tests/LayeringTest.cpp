// The foundation sits under everything else: none of its files may reach up
// into the shell, the platform library or a program.
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

TEST(Layering, FoundationIncludesNothingAbove) {
    fs::path root = fs::path(SourceDir()) / "foundation";
    ASSERT_TRUE(fs::is_directory(root)) << root;
    // An include of a higher folder, or a link to one of its libraries.
    const std::regex upward(R"re(#\s*include\s*[<"](appshell|platformlib|word|sheet|slides|pdfviewer|archiver)/)re");
    const std::regex linked(R"re(target_link_libraries\s*\(\s*foundation\b[^)]*\b(appshell|platformlib\w*)\b)re");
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
            if (std::regex_search(line, cmake ? linked : upward))
                offenders += e.path().lexically_relative(root).string() + ":" + std::to_string(number) + ": " + line + "\n";
        }
    }
    EXPECT_GT(files, 20u);
    EXPECT_EQ(offenders, "");
}
