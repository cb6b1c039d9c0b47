// fontconfig's answers kept between runs: a later run finds them as they were given, they go stale with
// any file or folder they were taken from, and a damaged cache file is ignored.
#include "wince/FontCache.h"
#include "wince/Gdi.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace gdi;

namespace {

// A cache file of the test's own, forgotten (as by a new run) on the way in and out.
struct OwnCache {
    explicit OwnCache(const TestDevice& device) : file(device.Root() + "/fonts.cache") {
        setenv("TESSARY_FONT_CACHE", file.c_str(), 1);
        FontCacheReset();
    }
    ~OwnCache() {
        unsetenv("TESSARY_FONT_CACHE");
        FontCacheReset();
    }
    std::string file;
};

int CALLBACK KeepReport(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD, LPARAM param) {
    CachedFamily report;
    std::memcpy(&report.font, font, sizeof report.font);
    std::memcpy(&report.metrics, metrics, sizeof report.metrics);
    reinterpret_cast<std::vector<CachedFamily>*>(param)->push_back(report);
    return 1;
}

std::vector<CachedFamily> EveryFamily() {
    LOGFONTW want{};
    want.lfCharSet = DEFAULT_CHARSET;
    std::vector<CachedFamily> reports;
    EnumFontFamiliesExW(nullptr, &want, KeepReport, reinterpret_cast<LPARAM>(&reports), 0);
    return reports;
}

} // namespace

TEST(FontCache, AnswersServeTheNextRunUntilWhatTheyCameFromChanges) {
    TestDevice device;
    OwnCache cache(device);
    const std::string source = device.Root() + "/added.ttf";
    ASSERT_TRUE(WriteHostFile(source, "a font"));
    FontCacheDependOn(source);
    FontCacheKeepMatch(nullptr, "Arial bold", "/fonts/LiberationSans-Bold.ttf", 2);
    CachedFamily report{};
    report.font.elfLogFont.lfCharSet = SYMBOL_CHARSET;
    report.metrics.ntmTm.tmHeight = 17;
    FontCacheKeepFamilies(nullptr, "every family", {CachedFamily{}, report});
    FontCacheSave();

    FontCacheReset(); // the next run
    std::string file;
    int index = -1;
    ASSERT_TRUE(FontCacheFindMatch("Arial bold", &file, &index));
    EXPECT_EQ(file, "/fonts/LiberationSans-Bold.ttf");
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(FontCacheFindMatch("Arial", &file, &index));
    std::vector<CachedFamily> families;
    ASSERT_TRUE(FontCacheFindFamilies("every family", &families));
    ASSERT_EQ(families.size(), 2u);
    EXPECT_EQ(families[1].font.elfLogFont.lfCharSet, SYMBOL_CHARSET);
    EXPECT_EQ(families[1].metrics.ntmTm.tmHeight, 17);

    // Any change to what the answers came from leaves none of them standing.
    ASSERT_TRUE(WriteHostFile(source, "another font"));
    FontCacheReset();
    EXPECT_FALSE(FontCacheFindMatch("Arial bold", &file, &index));
    EXPECT_FALSE(FontCacheFindFamilies("every family", &families));
}

TEST(FontCache, ADamagedFileIsIgnored) {
    TestDevice device;
    OwnCache cache(device);
    FontCacheKeepMatch(nullptr, "Tahoma", "/fonts/tahoma.ttf", 0);
    FontCacheKeepFamilies(nullptr, "every family", std::vector<CachedFamily>(3));
    FontCacheSave();
    std::string whole;
    ASSERT_TRUE(ReadHostFile(cache.file, whole));
    std::vector<std::string> damaged;
    for (size_t cut = 0; cut < whole.size(); cut += 41) damaged.push_back(whole.substr(0, cut));
    for (size_t at = 0; at + 4 <= whole.size(); at += 53) {
        std::string flipped = whole;
        flipped.replace(at, 4, "\xff\xff\xff\x7f"); // a count or length far past the file
        damaged.push_back(flipped);
    }
    damaged.push_back(whole + "trailing");
    ASSERT_TRUE(WriteHostFile(cache.file, whole));
    FontCacheReset();
    std::string file;
    int index = 0;
    ASSERT_TRUE(FontCacheFindMatch("Tahoma", &file, &index)); // the whole file serves
    for (const std::string& bytes : damaged) {
        ASSERT_TRUE(WriteHostFile(cache.file, bytes));
        FontCacheReset();
        std::vector<CachedFamily> families;
        EXPECT_FALSE(FontCacheFindMatch("Tahoma", &file, &index));
        EXPECT_FALSE(FontCacheFindFamilies("every family", &families));
    }
}

// The device's families read back from a kept listing are the ones fontconfig and the font files gave,
// report for report.
TEST(FontCache, KeptFamiliesAreTheListedOnes) {
    TestDevice device;
    OwnCache cache(device);
    const std::vector<CachedFamily> listed = EveryFamily();
    ASSERT_FALSE(listed.empty());
    FontCacheSave();
    FontCacheReset();
    const std::vector<CachedFamily> kept = EveryFamily();
    ASSERT_EQ(kept.size(), listed.size());
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(std::memcmp(&kept[i], &listed[i], sizeof kept[i]), 0) << "report " << i;
}
