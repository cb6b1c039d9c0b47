// The COM stream over our streams: interfaces, reading, seeking by origin,
// copying and the operations it refuses.
#include "platformlib/pictures/DWinIStream.h"
#include "platformlib/pictures/tests/PictureTestSupport.h"
#include "wince/Imaging.h"

#include <gtest/gtest.h>

namespace {

// Collects what is written to it.
class Sink final : public IStream {
public:
    std::string data;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(void*, ULONG, ULONG*) override { return S_FALSE; }
    HRESULT Write(const void* b, ULONG n, ULONG* w) override {
        data.append(static_cast<const char*>(b), n);
        if (w) *w = n;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER) override { return S_OK; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return S_OK; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
    HRESULT Stat(STATSTG*, DWORD) override { return S_OK; }
    HRESULT Clone(IStream**) override { return S_OK; }
};

LARGE_INTEGER Move(int64_t v) {
    LARGE_INTEGER m;
    m.QuadPart = v;
    return m;
}

TEST(DWinIStream, InterfacesAndReferences) {
    auto* s = new DWinIStream();
    void* out = reinterpret_cast<void*>(1);
    for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
        ASSERT_EQ(s->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<IStream*>(s));
        EXPECT_EQ(s->Release(), 1u);
    }
    EXPECT_EQ(s->QueryInterface(IID_IImage, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(s->QueryInterface(IID_IStream, nullptr), HRESULT(generalErrNULLPointer));
    // Without a stream everything answers S_OK and does nothing.
    char b[4];
    ULONG got = 7;
    EXPECT_EQ(s->Read(b, 4, &got), S_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s->Seek(Move(3), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(s->Release(), 0u);
}

TEST(DWinIStream, SeekByOrigin) {
    OwnedPointerStream bytes(std::string("0123456789"));
    auto* s = new DWinIStream();
    s->SetStream(bytes.get());
    struct Case {
        int64_t move;
        DWORD origin;
        uint64_t want;
        HRESULT result;
    } cases[] = {
        {4, STREAM_SEEK_SET, 4, S_OK},   {2, STREAM_SEEK_CUR, 6, S_OK},  {-3, STREAM_SEEK_CUR, 3, S_OK},
        {0, STREAM_SEEK_CUR, 3, S_OK},   {-2, STREAM_SEEK_END, 8, S_OK}, {2, STREAM_SEEK_END, 8, S_OK},
        {5, 9, 0, S_OK},                 {-4, STREAM_SEEK_CUR, 0, STG_E_INVALIDFUNCTION},
        {11, STREAM_SEEK_SET, 0, STG_E_INVALIDFUNCTION},
        // Moves beyond 32 bits must not wrap around to a small position.
        {(int64_t(1) << 32) + 2, STREAM_SEEK_SET, 0, STG_E_INVALIDFUNCTION},
        {(int64_t(1) << 32) + 1, STREAM_SEEK_CUR, 0, STG_E_INVALIDFUNCTION},
        {-(int64_t(1) << 32) - 1, STREAM_SEEK_END, 0, STG_E_INVALIDFUNCTION},
    };
    for (const Case& k : cases) {
        ULARGE_INTEGER at{};
        at.QuadPart = 99;
        EXPECT_EQ(s->Seek(Move(k.move), k.origin, &at), k.result) << k.move << " " << k.origin;
        if (k.result == S_OK) {
            EXPECT_EQ(at.QuadPart, k.want) << k.move << " " << k.origin;
        }
    }
    char b[3];
    ULONG got = 0;
    ASSERT_EQ(s->Seek(Move(7), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(s->Read(b, 3, &got), S_OK);
    EXPECT_EQ(std::string(b, got), "789");
    EXPECT_EQ(s->Release(), 0u);
}

TEST(DWinIStream, CopyToAndRefusals) {
    std::string text(200000, 'x');
    text[199999] = 'y';
    OwnedPointerStream bytes(text);
    auto* s = new DWinIStream();
    s->SetStream(bytes.get());
    Sink sink;
    ULARGE_INTEGER count{}, read{}, written{};
    count.QuadPart = 0xFFFFFFFFu; // more than there is: what there is gets copied
    EXPECT_EQ(s->CopyTo(&sink, count, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 200000u);
    EXPECT_EQ(written.QuadPart, 200000u);
    EXPECT_EQ(sink.data, text);
    ULARGE_INTEGER zero{};
    EXPECT_EQ(s->LockRegion(zero, zero, 0), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->UnlockRegion(zero, zero, 0), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Stat(nullptr, 0), STG_E_ACCESSDENIED);
    EXPECT_EQ(s->Commit(0), S_OK);
    EXPECT_EQ(s->Revert(), S_OK);
    IStream* clone = s;
    EXPECT_EQ(s->Clone(&clone), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(clone, nullptr);
    // Our memory stream is read-only: SetSize and Write fail.
    EXPECT_EQ(s->SetSize(zero), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Write("a", 1, nullptr), S_FALSE);
    EXPECT_EQ(s->Release(), 0u);
}

} // namespace
