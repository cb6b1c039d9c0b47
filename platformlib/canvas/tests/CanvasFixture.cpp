// The canvas tests' font world: fontconfig reads only an empty configuration
// of ours and the host layer adds no Wine fonts, so the fonts are the private
// fonts the font manager installs, whatever the machine has.
#include "platformlib/canvas/tests/CanvasFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class CanvasFontWorld : public ::testing::Environment {
public:
    void SetUp() override {
        dir = ScratchDir() + "/canvasfonts" + std::to_string(TestProcessId());
        std::filesystem::create_directories(dir + "/fonts");
        std::filesystem::create_directories(dir + "/cache");
        std::ofstream(dir + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" << dir
                                           << "/fonts</dir>\n<cachedir>" << dir << "/cache</cachedir>\n</fontconfig>\n";
        setenv("FONTCONFIG_FILE", (dir + "/fonts.conf").c_str(), 1);
        setenv("TESSARY_WINE_FONT_DIR", "", 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

private:
    std::string dir;
};
const auto* const kWorld = ::testing::AddGlobalTestEnvironment(new CanvasFontWorld);

} // namespace

bool CanvasFixture::PrivateFontsBuilt() {
    return std::filesystem::exists(BinaryDir() + "/tests/albany__.ttf");
}
