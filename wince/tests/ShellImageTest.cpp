// SHLoadImageFile: GIFs made by Pillow (a palette, a transparent colour, an
// interlaced one) and a PNG load with the pixels Pillow decodes from them
// (tests/data/make_gifs.py), draw through TransparentImage with the magenta
// key left out, and truncated, fuzzed and oversized pictures give null.
#include "DialogTestSupport.h"

#include "wince/Gdi.h"
#include "wince/Shell.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fixtures are read from the source tree on the host, not from the device folder.
std::string Fixture(const std::string& name) { return SourceDir() + "/wince/tests/data/" + name; }

// Puts bytes into the device folder and answers their device path.
std::u16string OnDevice(const TestDevice& device, const std::string& bytes, const std::string& name) {
    // The same name overwrites the earlier file, so loops can reuse one name. A failed write
    // answers an empty path and does not itself fail the test.
    std::string path = device.HostPath("/Temp/" + name);
    if (!WriteHostFile(path, bytes)) return u"";
    return WinceDevicePath(path);
}

// The bitmap's pixels as rows top first, three bytes a pixel in R, G, B order.
std::string PixelsOf(HBITMAP bitmap, int* width, int* height) {
    DIBSECTION ds{};
    // GetObjectW fills the whole DIBSECTION only for a bitmap that is a DIB section. For anything
    // else the result is empty, and width and height are left unset.
    if (GetObjectW(bitmap, sizeof ds, &ds) != sizeof ds) return "";
    *width = ds.dsBm.bmWidth;
    *height = std::abs(ds.dsBm.bmHeight);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    bool topDown = ds.dsBmih.biHeight < 0;
    std::string out;
    auto* bits = static_cast<const unsigned char*>(ds.dsBm.bmBits);
    for (int y = 0; y < *height; ++y) {
        // A bottom-up bitmap stores its last row first, so with 17 rows the top one is stored row
        // 16. Stepping by bmWidthBytes skips the padding to four bytes: 23 pixels take 69 bytes in
        // a row of 72.
        const unsigned char* row = bits + static_cast<size_t>(topDown ? y : *height - 1 - y) * ds.dsBm.bmWidthBytes;
        for (int x = 0; x < *width; ++x) {
            // The bitmap stores blue, green, red, so the bytes are taken in reverse.
            out.push_back(static_cast<char>(row[3 * x + 2]));
            out.push_back(static_cast<char>(row[3 * x + 1]));
            out.push_back(static_cast<char>(row[3 * x]));
        }
    }
    return out;
}

TEST(ShellImage, PicturesLoadWithThePixelsTheirMakerDecodes) {
    TestDevice device;
    struct Case {
        const char* file;
        int width, height;
    } cases[] = {{"palette.gif", 23, 17}, {"transparent.gif", 23, 17}, {"interlaced.gif", 41, 37}, {"picture.png", 23, 17}};
    for (const Case& c : cases) {
        std::string bytes, expected;
        ASSERT_TRUE(ReadHostFile(Fixture(c.file), bytes)) << c.file;
        std::string base = c.file;
        // The expected pixels lie beside each picture under the same base name, so palette.gif is
        // checked against palette.rgb.
        ASSERT_TRUE(ReadHostFile(Fixture(base.substr(0, base.rfind('.')) + ".rgb"), expected)) << c.file;
        HBITMAP bitmap = SHLoadImageFile(OnDevice(device, bytes, c.file).c_str());
        ASSERT_NE(bitmap, nullptr) << c.file;
        int w = 0, h = 0;
        std::string pixels = PixelsOf(bitmap, &w, &h);
        EXPECT_EQ(w, c.width) << c.file;
        EXPECT_EQ(h, c.height) << c.file;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary strings.
        EXPECT_TRUE(pixels == expected) << c.file;
        DeleteObject(bitmap);
    }
}

TEST(ShellImage, TransparentImageLeavesTheMagentaKeyOut) {
    TestDevice device;
    std::string bytes, expected;
    ASSERT_TRUE(ReadHostFile(Fixture("transparent.gif"), bytes));
    ASSERT_TRUE(ReadHostFile(Fixture("transparent.rgb"), expected));
    HBITMAP picture = SHLoadImageFile(OnDevice(device, bytes, "t.gif").c_str());
    ASSERT_NE(picture, nullptr);
    // A green 24-bit canvas to draw on, through a memory DC as the programs do.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // A negative height makes the rows run from the top down. The 30 by 20 canvas leaves a margin
    // around the 23 by 17 picture drawn at 3,2.
    info.bmiHeader.biWidth = 30;
    info.bmiHeader.biHeight = -20;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(canvas, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldCanvas = SelectObject(dc, canvas);
    RECT all{0, 0, 30, 20};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &all, green);
    DeleteObject(green);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ oldPicture = SelectObject(source, picture);
    ASSERT_TRUE(TransparentImage(dc, 3, 2, 23, 17, source, 0, 0, 23, 17, RGB(255, 0, 255)));
    int w, h;
    std::string drawn = PixelsOf(canvas, &w, &h);
    int keyed = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
            const char* want = &expected[static_cast<size_t>(y * 23 + x) * 3];
            // The drawing offset is added back here: picture pixel 0,0 is canvas pixel 2 * 30 + 3
            // = 63, at byte 189.
            const char* got = &drawn[static_cast<size_t>((y + 2) * 30 + x + 3) * 3];
            bool magenta = want[0] == '\xff' && want[1] == 0 && want[2] == '\xff';
            keyed += magenta;
            if (magenta)
                EXPECT_TRUE(got[0] == 0 && got[1] == '\xff' && got[2] == 0) << x << "," << y; // the canvas shows
            else
                EXPECT_EQ(std::memcmp(got, want, 3), 0) << x << "," << y;
        }
    // Guards against a picture without enough of the key colour, for which the loop would pass
    // without testing transparency.
    EXPECT_GT(keyed, 50);
    // The old bitmaps go back in before the DCs are deleted, because a bitmap still selected into
    // a DC must not be deleted.
    SelectObject(source, oldPicture);
    DeleteDC(source);
    SelectObject(dc, oldCanvas);
    DeleteDC(dc);
    DeleteObject(canvas);
    DeleteObject(picture);
}

TEST(ShellImage, FreshDeviceHoldsTheShellsDialogPictures) {
    TestDevice device;
    for (const char16_t* file : {u"\\Windows\\ques.gif", u"\\Windows\\yell.gif"}) {
        // The test writes no files itself, so both pictures must come with the fresh device
        // folder.
        HBITMAP bitmap = SHLoadImageFile(file);
        ASSERT_NE(bitmap, nullptr);
        int w = 0, h = 0;
        std::string pixels = PixelsOf(bitmap, &w, &h);
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 32);
        // The corners are the magenta the dialogs leave out; the middle is drawn.
        ASSERT_EQ(pixels.size(), 32u * 32u * 3u);
        // The length is given because the zero byte would otherwise end the string after one
        // character.
        EXPECT_EQ(pixels.substr(0, 3), std::string("\xff\x00\xff", 3));
        EXPECT_EQ(pixels.substr(pixels.size() - 3), std::string("\xff\x00\xff", 3));
        // Row 16, column 10, a point near the middle.
        EXPECT_NE(pixels.substr((16 * 32 + 10) * 3, 3), std::string("\xff\x00\xff", 3));
        DeleteObject(bitmap);
    }
}

TEST(ShellImage, DamagedPicturesGiveNull) {
    TestDevice device;
    std::string gif;
    ASSERT_TRUE(ReadHostFile(Fixture("interlaced.gif"), gif));
    std::vector<std::pair<std::string, std::string>> cases;
    // Tries each prefix from empty up to two bytes short of the whole. A file lacking just its
    // last byte, where a GIF has its trailer, is not among the cases.
    for (size_t cut = 0; cut < gif.size() - 1; ++cut) cases.push_back({"cut at " + std::to_string(cut), gif.substr(0, cut)});
    // Overwrites bytes in place, so the length and the offsets of everything after stay as they
    // were.
    auto patched = [&](const char* name, size_t at, std::string with) {
        std::string b = gif;
        b.replace(at, with.size(), with);
        cases.push_back({name, b});
    };
    // Width and height follow the six-byte signature as little-endian words, and 0x4E20 is 20000.
    patched("a screen of 20000 by 20000", 6, std::string("\x20\x4e\x20\x4e", 4));
    patched("a screen of nothing", 6, std::string("\0\0\0\0", 4));
    // The signature takes 6 bytes, the screen descriptor 7 and the eight colours 24. Searching
    // from 37 keeps a colour byte equal to a comma from passing for the image descriptor.
    size_t frame = gif.find(',', 13 + 3 * 8); // the image descriptor after the colour table
    ASSERT_NE(frame, std::string::npos);
    // The word after the comma is the frame's left edge; 48 is already past the 41-pixel screen.
    patched("a frame beyond the screen", frame + 1, std::string("\x30\x00", 2));
    patched("no GIF at all", 0, "GIX");
    for (const auto& [name, bytes] : cases) {
        SetLastError(0xdeadbeef);
        HBITMAP b = SHLoadImageFile(OnDevice(device, bytes, "bad.gif").c_str());
        EXPECT_EQ(b, nullptr) << name;
        if (b) DeleteObject(b);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << name;
    }
    // Fuzzed pictures load or not, and never crash.
    uint32_t seed = 777;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short cycles, so the lowest eight are
        // dropped.
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::string b = gif;
        // The limit is drawn anew at each check of the loop, yet stays between 1 and 3, so one to
        // three bytes are changed.
        for (int k = 0; k < 1 + static_cast<int>(next() % 3); ++k) b[next() % b.size()] = static_cast<char>(next());
        if (HBITMAP bitmap = SHLoadImageFile(OnDevice(device, b, "fuzz.gif").c_str())) DeleteObject(bitmap);
    }
    // A missing file must report a different error from a damaged one.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(SHLoadImageFile(u"\\Windows\\nothing.gif"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SHLoadImageFile(nullptr), nullptr);
}

} // namespace
