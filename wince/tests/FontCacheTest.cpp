// fontconfig's answers kept between runs: a later run finds them as they were given, they go stale with
// any file or folder they were taken from, and a damaged cache file is ignored.
#include "wince/Font.h"
#include "wince/FontCache.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Text.h"
#include "wince/WinError.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace font_cache_test {

using namespace gdi;

namespace {

// A cache file of the test's own, forgotten (as by a new run) on the way in and out.
struct OwnCache {
    explicit OwnCache(const TestDevice& device) : file(device.Root() + "/cache/fonts.cache") {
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
    // Names that fill their arrays to the last unit come back ended, as a reader of them expects.
    for (WCHAR& c : report.font.elfLogFont.lfFaceName) c = u'F';
    for (WCHAR& c : report.font.elfFullName) c = u'N';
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
    EXPECT_EQ(std::u16string(families[1].font.elfLogFont.lfFaceName), std::u16string(LF_FACESIZE - 1, u'F'));
    EXPECT_EQ(std::u16string(families[1].font.elfFullName), std::u16string(LF_FULLFACESIZE - 1, u'N'));

    // Any change to what the answers came from leaves none of them standing.
    ASSERT_TRUE(WriteHostFile(source, "another font"));
    FontCacheReset();
    EXPECT_FALSE(FontCacheFindMatch("Arial bold", &file, &index));
    EXPECT_FALSE(FontCacheFindFamilies("every family", &families));
}

// A kept answer whose file no longer opens (spoilt in place, its state as it was) is dropped and the face
// asked of fontconfig, once: the program goes on without it.
TEST(FontCache, AnAnswerWhoseFileNoLongerOpensIsAskedAgain) {
    const std::string original = BinaryDir() + "/tests/albany__.ttf";
    ASSERT_TRUE(std::filesystem::exists(original)) << "the private fonts were not built: " << original;
    TestDevice device;
    OwnCache cache(device);
    std::filesystem::create_directories(device.HostPath("/Fonts"));
    const std::string copy = device.HostPath("/Fonts/Albany.ttf");
    std::filesystem::copy_file(original, copy);
    ASSERT_GT(AddFontResourceW(u"\\Fonts\\Albany.ttf"), 0);
    HDC dc = CreateCompatibleDC(nullptr);
    auto measure = [&](LONG height) {
        LOGFONTW lf{};
        lf.lfHeight = height;
        const char16_t face[] = u"Albany MT";
        std::memcpy(lf.lfFaceName, face, sizeof face);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        const bool measured = GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        DeleteObject(font);
        return measured ? tm.tmHeight : -1;
    };
    EXPECT_GT(measure(-13), 0);
    FontCacheSave();
    // The file spoilt where it lies: the same size and times, so nothing says the answer is stale.
    struct stat before {};
    ASSERT_EQ(stat(copy.c_str(), &before), 0);
    {
        std::ofstream spoilt(copy, std::ios::binary | std::ios::in | std::ios::out); // the same file, in place
        spoilt << std::string(size_t(before.st_size), '\0');
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    FontCacheReset();
    (void)measure(-17); // another size: not a face this run has open
    EXPECT_TRUE(RemoveFontResourceW(u"\\Fonts\\Albany.ttf"));
    DeleteDC(dc);
}

// A font file a program adds is checked before fontconfig reads it; a later run takes a file found sound
// at its state then as sound without reading it through again. A file changed since, or one changed so
// lately that a change within the clock's tick would not show, is checked again.
TEST(FontCache, AFontFileFoundSoundIsCheckedAgainOnlyWhenItChanged) {
    const std::string original = BinaryDir() + "/tests/albany__.ttf";
    ASSERT_TRUE(std::filesystem::exists(original)) << "the private fonts were not built: " << original;
    TestDevice device;
    OwnCache cache(device);
    std::filesystem::create_directories(device.HostPath("/Fonts"));
    const std::string aged = device.HostPath("/Fonts/Aged.ttf"), fresh = device.HostPath("/Fonts/Fresh.ttf");
    std::filesystem::copy_file(original, aged);
    std::filesystem::copy_file(original, fresh);
    auto age = [](const std::string& file) {
        timespec past[2];
        clock_gettime(CLOCK_REALTIME, &past[0]);
        past[0].tv_sec -= 3600;
        past[1] = past[0];
        return utimensat(AT_FDCWD, file.c_str(), past, 0) == 0;
    };
    ASSERT_TRUE(age(aged));
    EXPECT_FALSE(FontCacheFindSound(aged)); // nothing kept yet
    ASSERT_GT(AddFontResourceW(u"\\Fonts\\Aged.ttf"), 0);
    ASSERT_GT(AddFontResourceW(u"\\Fonts\\Fresh.ttf"), 0);
    EXPECT_TRUE(RemoveFontResourceW(u"\\Fonts\\Aged.ttf"));
    EXPECT_TRUE(RemoveFontResourceW(u"\\Fonts\\Fresh.ttf"));
    FontCacheSave();

    FontCacheReset(); // the next run
    EXPECT_TRUE(FontCacheFindSound(aged));
    EXPECT_FALSE(FontCacheFindSound(fresh)) << "written just now: its state may not tell a change";
    // A file the answers do not depend on (so the answers file stays good) is judged by its own state.
    const std::string loose = device.HostPath("/Fonts/Loose.ttf");
    std::filesystem::copy_file(original, loose);
    ASSERT_TRUE(age(loose));
    EXPECT_FALSE(FontCacheFindSound(loose));
    FontCacheKeepSound(loose);
    FontCacheSave();
    FontCacheReset();
    EXPECT_TRUE(FontCacheFindSound(loose));
    std::filesystem::resize_file(loose, 2048);
    ASSERT_TRUE(age(loose));
    FontCacheReset();
    EXPECT_TRUE(FontCacheFindSound(aged)) << "the answers file still holds";
    EXPECT_FALSE(FontCacheFindSound(loose)) << "changed since it was found sound";
    // The aged file damaged (its tables cut off) and aged again: it is read through and refused.
    std::filesystem::resize_file(aged, 1024);
    ASSERT_TRUE(age(aged));
    FontCacheReset();
    EXPECT_FALSE(FontCacheFindSound(aged));
    SetLastError(0);
    EXPECT_EQ(AddFontResourceW(u"\\Fonts\\Aged.ttf"), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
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
    // One bit changed anywhere, the last bytes before the hash too: only the hash tells these.
    for (size_t at = 0; at + 8 < whole.size(); at += (at + 40 < whole.size() ? 29 : 1)) {
        std::string flipped = whole;
        flipped[at] = char(flipped[at] ^ (1 << (at % 8)));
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

// Each program reads and writes only its own answers: fonts one program adds or takes away (a test's
// scratch fonts among them) neither lengthen another's start nor make its answers be asked again.
TEST(FontCache, EachProgramKeepsItsAnswersInAFileOfItsOwn) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/opt/tessary/Folian", "/opt/tessary/Folian", true},
        {"/opt/tessary/Folian", "/opt/tessary/Scribon", false},
        {"/opt/tessary/Folian", "/home/me/build/Folian", true}, // copies share, and do not add files
        {"/opt/tessary/Fo lian", "/opt/tessary/Folian", false},
        {"/opt/tessary/..", "/opt/tessary/x/..", true}, // no name to use: the common file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const std::string a = FontCacheFileFor("/cache", c.a), b = FontCacheFileFor("/cache", c.b);
        EXPECT_EQ(a == b, c.same);
        EXPECT_EQ(a.rfind("/cache/tessary/fonts", 0), 0u) << a;
        EXPECT_EQ(a.find(' '), std::string::npos) << a;
    }
    EXPECT_EQ(FontCacheFileFor("", "/opt/tessary/Folian"), "");
    EXPECT_EQ(FontCacheFileFor("/cache", ""), "/cache/tessary/fonts.cache");

    // This program's answers go to its own file in the user's cache folder.
    TestDevice device;
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    const std::string keptCache = oldCache ? oldCache : "";
    setenv("XDG_CACHE_HOME", (device.Root() + "/usercache").c_str(), 1);
    unsetenv("TESSARY_FONT_CACHE");
    FontCacheReset();
    const std::string own = FontCacheFile();
    EXPECT_EQ(own, device.Root() + "/usercache/tessary/fonts-WinceTests.cache");
    FontCacheKeepMatch(nullptr, "Tahoma", "/fonts/tahoma.ttf", 0);
    FontCacheSave();
    struct stat st;
    EXPECT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_NE(stat((device.Root() + "/usercache/tessary/fonts.cache").c_str(), &st), 0);
    if (oldCache) setenv("XDG_CACHE_HOME", keptCache.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
    FontCacheReset();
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

}  // namespace font_cache_test
