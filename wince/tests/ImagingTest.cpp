// The imaging service against an independent decoder: python's PIL decodes
// the same PNG, BMP and JPEG files, and our pixels must match (exactly for PNG
// and BMP, within a PSNR bound for JPEG). Broken, truncated and fuzzed files
// must answer an error, never crash; sizes of zero are refused.
#include "wince/Gdi.h"
#include "wince/Imaging.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A read-only stream over bytes. It notes any seek from the end, which the
// service must never make.
class MemStream final : public IStream {
public:
    // Takes the bytes by value, so a test may pass a temporary and the stream still owns its copy
    // for as long as it lives.
    explicit MemStream(std::string data) : data_(std::move(data)) {}
    bool seekedFromEnd = false;
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
            *out = this;
            // A successful query hands out one more reference, which the caller must release. A
            // refused one sets the result to null and leaves the count alone.
            ++refs_;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; } // lives on the test's stack
    HRESULT Read(void* buf, ULONG n, ULONG* got) override {
        // Seek keeps pos_ within 0 to data_.size(), so this subtraction cannot wrap. With 10 bytes
        // and pos_ at 8, a request for 4 copies 2 and answers S_FALSE; a request for exactly 2
        // answers S_OK.
        size_t k = std::min<size_t>(n, data_.size() - pos_);
        std::memcpy(buf, data_.data() + pos_, k);
        pos_ += k;
        if (got) *got = (ULONG)k;
        return k < n ? S_FALSE : S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override {
        if (origin == STREAM_SEEK_END) seekedFromEnd = true;
        // The sum is done in signed 64-bit so that a backward move shows up as a negative target
        // instead of a huge position.
        long long base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? (long long)pos_ : (long long)data_.size();
        long long to = base + move.QuadPart;
        // A refused move returns before pos_ is touched, so the next read goes on from the old
        // place. Landing exactly on the end is allowed, and a read there gives 0 bytes.
        if (to < 0 || to > (long long)data_.size()) return STG_E_INVALIDFUNCTION;
        pos_ = (size_t)to;
        if (pos) pos->QuadPart = pos_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_INVALIDFUNCTION; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG*, DWORD) override { return STG_E_ACCESSDENIED; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    std::string data_;
    size_t pos_ = 0;
    ULONG refs_ = 1;
};

// Holds COM and one imaging factory open for a test's lifetime. Failures in the constructor leave
// factory null, which is what the tests' ASSERT_NE looks for. Images must be released before this
// object goes, because its destructor closes COM.
struct Com {
    IImagingFactory* factory = nullptr;
    Com() {
        CoInitializeEx(nullptr, 0);
        CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                         reinterpret_cast<void**>(&factory));
    }
    ~Com() {
        // The factory is released while COM is still initialised; the order with CoUninitialize
        // must stay.
        if (factory) factory->Release();
        CoUninitialize();
    }
    // Owns the stream of the latest Decode. The next call destroys it whatever its reference count
    // says, so an image from an earlier call must not need its stream any more.
    std::unique_ptr<MemStream> stream;
    HRESULT Decode(const std::string& bytes, IImage** image, MemStream** keep = nullptr) {
        stream = std::make_unique<MemStream>(bytes);
        // The pointer handed back is borrowed: it dies with the next Decode or with this object,
        // and the caller must not delete it.
        if (keep) *keep = stream.get();
        return factory->CreateImageFromStream(stream.get(), image);
    }
};

// Pixels of an image as 0xAARRGGBB through a bitmap of its own size.
bool Pixels(IImagingFactory* f, IImage* image, std::vector<uint32_t>& out, UINT& w, UINT& h) {
    ImageInfo info;
    if (FAILED(image->GetImageInfo(&info))) return false;
    w = info.Width;
    h = info.Height;
    IBitmapImage* bm = nullptr;
    // Asking for the image's own size means no scaling takes part, so the pixels can be compared
    // one to one. The 32-bit ARGB format brings palette, grey and 16-bit sources to one layout.
    if (FAILED(f->CreateBitmapFromImage(image, w, h, PixelFormat32bppARGB, InterpolationHintDefault, &bm))) return false;
    BitmapData data;
    bool ok = SUCCEEDED(bm->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data));
    if (ok) {
        out.resize((size_t)w * h);
        // Rows are copied one at a time because the bitmap's Stride may be wider than w * 4, while
        // the output is packed without gaps.
        for (UINT y = 0; y < h; ++y)
            std::memcpy(out.data() + (size_t)y * w, static_cast<uint8_t*>(data.Scan0) + (size_t)y * data.Stride, w * 4);
        bm->UnlockBits(&data);
    }
    // Reached whether or not the lock succeeded, so a failed lock does not leak the bitmap.
    bm->Release();
    return ok;
}

// Low byte first, as BMP fields are stored: 0x1234 becomes 34 12.
void Put16(std::string& s, uint16_t v) {
    s.push_back((char)(v & 0xFF));
    s.push_back((char)(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back((char)((v >> (8 * i)) & 0xFF));
}

// A BMP written field by field: 16-bit pixels, with or without 5-6-5 bit fields.
std::string Bmp16(int w, int h, bool fields, std::mt19937& rng) {
    std::string s;
    // BMP rows are padded to a multiple of 4 bytes. For w = 21 this is (336 + 31) / 32 = 11 words,
    // or 44 bytes: 42 of pixels and 2 of padding. For w = 10 it is 20 bytes with no padding, so
    // the two pictures made in the setup cover both cases.
    int stride = ((w * 16 + 31) / 32) * 4;
    // Pixels start after the 14-byte file header and the 40-byte info header, at 54, or at 66 when
    // three 4-byte colour masks come between.
    uint32_t off = 14 + 40 + (fields ? 12 : 0);
    s += "BM";
    Put32(s, off + (uint32_t)(stride * h));
    Put32(s, 0);
    Put32(s, off);
    Put32(s, 40);
    Put32(s, (uint32_t)w);
    // A positive height means the rows are stored bottom-up, so the first row written below is the
    // lowest of the picture.
    Put32(s, (uint32_t)h);
    Put16(s, 1);
    Put16(s, 16);
    // Compression 3 says that colour masks follow the header; 0 means plain pixels, which at 16
    // bits are 5-5-5.
    Put32(s, fields ? 3 : 0);
    Put32(s, (uint32_t)(stride * h));
    for (int i = 0; i < 4; ++i) Put32(s, 0);
    if (fields) {
        // Red has the top 5 bits, green the middle 6 and blue the low 5. The masks must come
        // directly after the header, where the pixel offset has left room for them.
        Put32(s, 0xF800);
        Put32(s, 0x07E0);
        Put32(s, 0x001F);
    }
    for (int y = 0; y < h; ++y) {
        // With 5-6-5 all 16 bits carry colour. With 5-5-5 the top bit carries none, so it is kept
        // clear.
        for (int x = 0; x < w; ++x) Put16(s, (uint16_t)(fields ? rng() : rng() & 0x7FFF));
        for (int p = w * 2; p < stride; ++p) s.push_back(0);
    }
    return s;
}

// Makes the test pictures, then decodes each PNG, BMP and JPEG in the folder, including those put
// there before it ran. Each answer goes into a file named after the picture plus ".rgba": a text
// line with width and height, then the raw bytes in R, G, B, A order. The random seed is fixed, so
// the noise pictures do not change between runs.
const char kMakeAndDecode[] = R"PY(
import os, sys, random
from PIL import Image
d = sys.argv[1]
random.seed(5)
def noise(mode, w, h):
    im = Image.new(mode, (w, h))
    bands = len(im.getbands())
    im.putdata([tuple(random.randrange(256) for _ in range(bands)) if bands > 1 else random.randrange(256)
                for _ in range(w * h)])
    return im
grad = Image.new('RGB', (61, 47))
grad.putdata([(x * 4, y * 5, (x * y) % 256) for y in range(47) for x in range(61)])
grad.save(os.path.join(d, 'rgb.png'))
rgba = noise('RGBA', 33, 17)
rgba.putpixel((0, 0), (10, 20, 30, 0)); rgba.putpixel((1, 0), (200, 100, 50, 128))
rgba.save(os.path.join(d, 'rgba.png'))
noise('RGB', 19, 23).quantize(16).save(os.path.join(d, 'palette.png'), transparency=3)
noise('L', 20, 9).save(os.path.join(d, 'gray.png'))
noise('LA', 12, 12).save(os.path.join(d, 'grayalpha.png'))
noise('L', 30, 7).convert('1').save(os.path.join(d, 'mono.png'))
grad.save(os.path.join(d, 'rgb24.bmp'))
noise('RGB', 13, 11).quantize(200).save(os.path.join(d, 'pal8.bmp'))
noise('L', 17, 5).convert('1').save(os.path.join(d, 'mono.bmp'))
grad.convert('RGBA').save(os.path.join(d, 'rgb32.bmp'))
grad.save(os.path.join(d, 'photo.jpg'), quality=92)
grad.convert('L').save(os.path.join(d, 'gray.jpg'), quality=85)
grad.save(os.path.join(d, 'progressive.jpg'), quality=80, progressive=True)
for name in sorted(os.listdir(d)):
    if name.rsplit('.', 1)[-1] not in ('png', 'bmp', 'jpg'):
        continue
    im = Image.open(os.path.join(d, name)).convert('RGBA')
    with open(os.path.join(d, name + '.rgba'), 'wb') as f:
        f.write(('%d %d\n' % im.size).encode())
        f.write(im.tobytes())
)PY";

// The pictures are made once for the suite and shared through dir and ready, while each test gets
// a factory of its own in com. Tests only read the folder, so their order does not matter.
class ImagingPeer : public ::testing::Test {
protected:
    static std::string dir;
    static bool ready;
    static void SetUpTestSuite() {
        dir = ScratchDir() + "/pictures";
        fs::create_directories(dir);
        // One generator feeds both bitmaps in turn, so changing the size of the first also changes
        // the pixels of the second.
        std::mt19937 rng(11);
        WriteHostFile(dir + "/fields565.bmp", Bmp16(21, 13, true, rng));
        WriteHostFile(dir + "/plain555.bmp", Bmp16(10, 6, false, rng));
        // Real pictures made by other programs, when the shared corpus is beside the project.
        std::string corpus = CorpusPath("pictures");
        if (!corpus.empty())
            for (const auto& e : fs::directory_iterator(corpus)) {
                std::string ext = e.path().extension().string();
                // The comparisons here, in the script and in the tests expect lower-case
                // extensions, so a copied "A.JPG" is stored with ".jpg". The cast matters because
                // tolower is undefined for negative char values.
                for (char& c : ext) c = (char)std::tolower((unsigned char)c);
                if (ext == ".png" || ext == ".jpg" || ext == ".bmp")
                    fs::copy_file(e.path(), dir + "/corpus-" + e.path().stem().string() + ext,
                                  fs::copy_options::overwrite_existing);
            }
        // The script must run after the bitmaps and the corpus copies are in place, since a
        // picture added later would have no ".rgba" file and fail the comparison.
        WriteHostFile(dir + "/make.py", kMakeAndDecode);
        std::string cmd = "/usr/bin/python3 '" + dir + "/make.py' '" + dir + "' >/dev/null 2>&1";
        // A missing interpreter, a missing PIL and a script error all give a nonzero status, and
        // the tests that need the pictures then skip.
        ready = std::system(cmd.c_str()) == 0;
    }
    Com com;
};
std::string ImagingPeer::dir;
bool ImagingPeer::ready = false;

TEST_F(ImagingPeer, DecodedPixelsMatchPil) {
    if (!ready) GTEST_SKIP() << "python3 with PIL is not available";
    ASSERT_NE(com.factory, nullptr);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string path = entry.path().string();
        std::string ext = entry.path().extension().string();
        if (ext != ".png" && ext != ".bmp" && ext != ".jpg") continue;
        ++files;
        std::string bytes, expect;
        ASSERT_TRUE(ReadHostFile(path, bytes));
        ASSERT_TRUE(ReadHostFile(path + ".rgba", expect)) << path;
        // The header line ends at the first newline, as in "61 47"; whatever follows it is pixel
        // data, which may itself hold newline bytes, so the search must take the first one.
        size_t nl = expect.find('\n');
        unsigned ew = 0, eh = 0;
        std::sscanf(expect.substr(0, nl).c_str(), "%u %u", &ew, &eh);
        const uint8_t* rgba = reinterpret_cast<const uint8_t*>(expect.data() + nl + 1);
        IImage* image = nullptr;
        MemStream* stream = nullptr;
        ASSERT_EQ(com.Decode(bytes, &image, &stream), S_OK) << path;
        EXPECT_FALSE(stream->seekedFromEnd);
        std::vector<uint32_t> px;
        UINT w, h;
        ASSERT_TRUE(Pixels(com.factory, image, px, w, h)) << path;
        image->Release();
        ASSERT_EQ(w, ew) << path;
        ASSERT_EQ(h, eh) << path;
        double sq = 0;
        int mismatches = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            uint32_t p = px[i];
            // Puts our packed pixel into the R, G, B, A order of the expected bytes: 0x800000FF
            // becomes 0, 0, 255, 128.
            int got[4] = {(int)((p >> 16) & 0xFF), (int)((p >> 8) & 0xFF), (int)(p & 0xFF), (int)(p >> 24)};
            for (int c = 0; c < 4; ++c) {
                int diff = got[c] - rgba[i * 4 + c];
                sq += diff * diff;
                // Counts channels, not pixels: one pixel wrong in red and blue adds 2.
                if (diff) ++mismatches;
            }
        }
        if (ext == ".jpg") {
            // Averages over four channels. Where alpha agrees it adds no error but still counts in
            // the divisor, which lifts the result by about 1.25 dB over colour alone.
            double mse = sq / (px.size() * 4.0);
            // Identical pictures get 99 to avoid dividing by zero. The bound of 40 dB corresponds
            // to a mean squared error of about 6.5, or roughly 2.5 levels per channel.
            double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
            EXPECT_GE(psnr, 40.0) << path;
        } else {
            EXPECT_EQ(mismatches, 0) << path;
        }
    }
    // The script makes 13 pictures and the setup adds 2, so 15 are there even without the corpus.
    // The bound keeps an almost empty folder from passing.
    EXPECT_GE(files, 14);
}

TEST_F(ImagingPeer, InfoGivesSizeAndDepth) {
    if (!ready) GTEST_SKIP() << "python3 with PIL is not available";
    struct Case {
        const char* file;
        PixelFormatID format;
        GUID raw;
    } cases[] = {{"rgb24.bmp", PixelFormat24bppRGB, ImageFormatBMP},
                 {"fields565.bmp", PixelFormat16bppRGB565, ImageFormatBMP},
                 {"pal8.bmp", PixelFormat8bppIndexed, ImageFormatBMP},
                 {"rgba.png", PixelFormat32bppARGB, ImageFormatPNG},
                 {"rgb.png", PixelFormat24bppRGB, ImageFormatPNG},
                 {"photo.jpg", PixelFormat24bppRGB, ImageFormatJPEG}};
    // Each picture must report its own stored layout, not the 32-bit form used for comparing
    // pixels, along with the file kind it came from.
    for (const Case& c : cases) {
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(dir + "/" + c.file, bytes));
        IImage* image = nullptr;
        ASSERT_EQ(com.Decode(bytes, &image), S_OK) << c.file;
        ImageInfo info;
        ASSERT_EQ(image->GetImageInfo(&info), S_OK);
        EXPECT_EQ(info.PixelFormat, c.format) << c.file;
        EXPECT_TRUE(info.RawDataFormat == c.raw) << c.file;
        EXPECT_GT(info.Width, 0u);
        image->Release();
    }
    std::string bytes;
    ReadHostFile(dir + "/rgb24.bmp", bytes);
    IImage* image = nullptr;
    ASSERT_EQ(com.Decode(bytes, &image), S_OK);
    ImageInfo info;
    image->GetImageInfo(&info);
    EXPECT_EQ(GetPixelFormatSize(info.PixelFormat), 24);
    EXPECT_EQ(info.Width, 61u);
    EXPECT_EQ(info.Height, 47u);
    image->Release();
}

TEST_F(ImagingPeer, BrokenPicturesAnswerErrors) {
    if (!ready) GTEST_SKIP() << "python3 with PIL is not available";
    // A fixed seed makes a failing round repeatable. The generator runs on through the files, so a
    // change to the list or the round count changes the later damage too.
    std::mt19937 rng(3);
    for (const char* name : {"rgb.png", "palette.png", "rgb24.bmp", "pal8.bmp", "fields565.bmp", "photo.jpg",
                             "progressive.jpg"}) {
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(dir + "/" + name, bytes));
        // Truncated anywhere: always a failure.
        for (size_t cut : {(size_t)1, (size_t)9, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
            IImage* image = nullptr;
            // Even one missing byte counts, including in BMP files such as rgb24.bmp, where 61
            // pixels take 183 bytes of a 184-byte row and the last byte is only padding.
            EXPECT_EQ(com.Decode(bytes.substr(0, cut), &image), E_FAIL) << name << " cut at " << cut;
            EXPECT_EQ(image, nullptr);
        }
        // Damaged bytes: an answer either way, never a crash or a leak.
        for (int round = 0; round < 60; ++round) {
            std::string bad = bytes;
            int flips = 1 + (int)(rng() % 8);
            // Positions may repeat and a new byte may equal the old one, so a round can leave the
            // file undamaged; success is therefore a valid answer.
            for (int i = 0; i < flips; ++i) bad[rng() % bad.size()] = (char)rng();
            IImage* image = nullptr;
            HRESULT hr = com.Decode(bad, &image);
            if (SUCCEEDED(hr)) {
                std::vector<uint32_t> px;
                UINT w, h;
                // The result is ignored because damaged pixels have no right value. The call is
                // there to run the conversion and the locking on them.
                Pixels(com.factory, image, px, w, h);
                image->Release();
            } else {
                // E_NOTIMPL is accepted because damage can hit the signature and turn the file
                // into an unknown kind.
                EXPECT_TRUE(hr == E_FAIL || hr == E_NOTIMPL) << std::hex << hr;
            }
        }
    }
}

TEST(Imaging, UnknownKindsEmptyStreamsAndSizes) {
    Com com;
    ASSERT_NE(com.factory, nullptr);
    IImage* image = nullptr;
    // A signature of an unsupported kind is told apart from data too short to have one: the first
    // answers E_NOTIMPL, while zero bytes or one byte answer E_FAIL.
    EXPECT_EQ(com.Decode("GIF89a\x01\x00\x01\x00", &image), E_NOTIMPL);
    EXPECT_EQ(com.Decode("", &image), E_FAIL);
    EXPECT_EQ(com.Decode("B", &image), E_FAIL);
    // BMP headers with impossible sizes, refused before anything is allocated.
    std::mt19937 rng(1);
    for (auto [w, h] : {std::pair<int, int>{0, 5}, {-4, 5}, {5, 0}, {100000, 100000}, {16384, 16384}}) {
        std::string b = Bmp16(2, 2, true, rng);
        // Width lies at offset 18 and height at 22, after the 14-byte file header and the 4-byte
        // header size. Only these change; the body stays the 8 bytes of a 2x2 picture.
        std::memcpy(&b[18], &w, 4);
        std::memcpy(&b[22], &h, 4);
        EXPECT_EQ(com.Decode(b, &image), E_FAIL) << w << "x" << h;
    }
    std::string good = Bmp16(3, 2, true, rng);
    ASSERT_EQ(com.Decode(good, &image), S_OK);
    // Starts as a junk pointer so that the check below proves a refused call writes null into it.
    IBitmapImage* bm = reinterpret_cast<IBitmapImage*>(0x1);
    EXPECT_EQ(com.factory->CreateBitmapFromImage(image, 0, 4, PixelFormat32bppARGB, InterpolationHintDefault, &bm),
              E_INVALIDARG);
    EXPECT_EQ(bm, nullptr);
    // As an unsigned value -5 is 4294967291, so a negative size computed by a caller arrives as a
    // huge one and must be refused too.
    EXPECT_EQ(com.factory->CreateBitmapFromImage(image, (UINT)-5, 4, PixelFormat32bppARGB, InterpolationHintDefault, &bm),
              E_INVALIDARG);
    // Scales the 3x2 picture to 9x4, so the later checks can tell the new bitmap's size from its
    // source's.
    ASSERT_EQ(com.factory->CreateBitmapFromImage(image, 9, 4, PixelFormat24bppRGB, InterpolationHintDefault, &bm), S_OK);
    SIZE sz;
    bm->GetSize(&sz);
    EXPECT_EQ(sz.cx, 9);
    EXPECT_EQ(sz.cy, 4);
    IImage* asImage = nullptr;
    // The bitmap also answers as an image, with a reference of its own; that is why both pointers
    // are released at the end.
    ASSERT_EQ(bm->QueryInterface(IID_IImage, reinterpret_cast<void**>(&asImage)), S_OK);
    ImageInfo info;
    asImage->GetImageInfo(&info);
    EXPECT_EQ(info.Width, 9u);
    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(asImage->QueryInterface(IID_IStream, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    asImage->Release();
    bm->Release();
    image->Release();
}

TEST(Imaging, ComMustBeInitialised) {
    IImagingFactory* f = nullptr;
    // This holds only if COM is closed when the test starts, so other tests in the process must
    // balance their initialise calls, as the Com destructor does.
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                               reinterpret_cast<void**>(&f)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, 0), S_OK);
    // A second initialise answers S_FALSE but still counts, so two CoUninitialize calls are needed
    // at the end.
    EXPECT_EQ(CoInitializeEx(nullptr, 0), S_FALSE);
    // An interface id stands where a class id belongs, giving a well-formed id that is not
    // registered as a class.
    EXPECT_EQ(CoCreateInstance(IID_IImage, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory, reinterpret_cast<void**>(&f)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                               reinterpret_cast<void**>(&f)),
              S_OK);
    f->Release();
    CoUninitialize();
    CoUninitialize();
}

TEST(Imaging, DrawBlendsAlphaOverTheDC) {
    // A 2x1 32-bit BMP with alpha: one pixel transparent, one half covered.
    std::string b;
    b += "BM";
    Put32(b, 14 + 56 + 8);
    Put32(b, 0);
    Put32(b, 14 + 56);
    // A 56-byte header has the four colour masks inside it, alpha last, so the pixels begin at 14
    // + 56 = 70 and the file is 78 bytes long.
    Put32(b, 56);
    Put32(b, 2);
    Put32(b, 1);
    Put16(b, 1);
    Put16(b, 32);
    Put32(b, 3);
    Put32(b, 8);
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    Put32(b, 0x00FF0000);
    Put32(b, 0x0000FF00);
    Put32(b, 0x000000FF);
    Put32(b, 0xFF000000);
    Put32(b, 0x00FF0000); // red, alpha 0
    Put32(b, 0x800000FF); // blue, alpha 128
    Com com;
    IImage* image = nullptr;
    ASSERT_EQ(com.Decode(b, &image), S_OK);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 4;
    // A negative height makes the section top-down.
    bi.bmiHeader.biHeight = -2;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bm);
    // A white ground makes the blend visible: where nothing is drawn, all three channels stay at
    // 255.
    PatBlt(dc, 0, 0, 4, 2, WHITENESS);
    RECT dst{0, 0, 2, 1};
    EXPECT_EQ(image->Draw(dc, &dst, nullptr), S_OK);
    // Alpha 0 must leave the white untouched; if alpha were ignored, this pixel would be pure red.
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    COLORREF half = GetPixel(dc, 1, 0);
    // Blue at alpha 128 over white leaves 255 * 127 / 255 = 127 in red, with 2 levels of room for
    // rounding. Blue is full in both source and ground, so it stays 255.
    EXPECT_NEAR(GetRValue(half), 127, 2);
    EXPECT_EQ(GetBValue(half), 255);
    RECT stretched{0, 0, 4, 2}; // stretched: the blue half lands on the right
    EXPECT_EQ(image->Draw(dc, &stretched, nullptr), S_OK);
    EXPECT_EQ(GetBValue(GetPixel(dc, 3, 1)), 255);
    RECT empty{0, 0, 0, 0};
    EXPECT_EQ(image->Draw(dc, &empty, nullptr), E_INVALIDARG);
    // The bitmap must be out of the DC before it is deleted, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    image->Release();
}

} // namespace
