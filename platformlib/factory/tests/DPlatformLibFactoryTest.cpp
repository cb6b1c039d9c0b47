// The class factory with its library-wide state in view: the class table, the
// main-window rule, the shared font manager's life across factories, and a
// failed font-manager start that is tried again.
#include "platformlib/factory/DPlatformLibFactory.h"

#include "foundation/io/IQelStream.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/fonts/IQelFont.h"
#include "platformlib/factory/tests/TestWindow.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

extern "C" QelError GetClassFactory(IQelClassFactory** factoryOut);

namespace {

// Owns a factory made through the export; destroys it at the end.
struct Factory {
    Factory() { EXPECT_EQ(GetClassFactory(&f), kQelOk); }
    ~Factory() { delete f; }
    IQelClassFactory* operator->() const { return f; }
    IQelClassFactory* f = nullptr;
};

void ReleaseObject(uint32_t id, void* object) {
    if (!object) return;
    if (id == kQelClassCanvas) static_cast<ICanvas*>(object)->Release();
    else if (id == kQelClassFontManager) static_cast<IQelFontManager*>(object)->Release();
    else if (id != kQelClassCreateFunction && id != kQelClassStorageFunction) static_cast<IQelStream*>(object)->Release();
}

class FactoryTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(DPlatformLibFactory::LiveFactoryCount(), 0); }
    TestDevice device;
    TestWindow main;
};

TEST_F(FactoryTest, ExportMakesAFactoryPerCall) {
    EXPECT_EQ(GetClassFactory(nullptr), generalErrInvalidParameter);
    EXPECT_EQ(DPlatformLibFactory::LiveFactoryCount(), 0);
    {
        Factory a, b;
        ASSERT_NE(a.f, nullptr);
        EXPECT_NE(a.f, b.f);
        EXPECT_EQ(DPlatformLibFactory::LiveFactoryCount(), 2);
        EXPECT_EQ(a->GetVersion(), 16u);
    }
    EXPECT_EQ(DPlatformLibFactory::LiveFactoryCount(), 0);
}

TEST_F(FactoryTest, ClassTableBeforeAndAfterTheMainWindow) {
    EXPECT_EQ(kQelClassCanvas, 0x636E7673u);
    struct Case {
        uint32_t id;
        QelError withoutWindow, withWindow;
    } cases[] = {
        {0x636E7673, generalErrNULLPointer, kQelOk}, // "cnvs"
        {0x666E746D, generalErrNULLPointer, kQelOk}, // "fntm"
        {0x666C7374, kQelOk, kQelOk},                // "flst"
        {0x7A6C7374, kQelOk, kQelOk},                // "zlst"
        {0x6F6C7373, kQelOk, kQelOk},                // "olss"
        {0x66636F66, kQelOk, kQelOk},                // "fcof"
        {0x666F6F66, kQelOk, kQelOk},                // "foof"
        {QelClassId('a', 'b', 'c', 'd'), generalErrUnknownProc, generalErrUnknownProc},
        {0, generalErrUnknownProc, generalErrUnknownProc},
    };
    Factory factory;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            ASSERT_EQ(factory->SetMainWindow(main.window), kQelOk);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.id << " pass " << pass);
            void* object = reinterpret_cast<void*>(0x1);
            EXPECT_EQ(factory->CreateInstance(c.id, &object), pass ? c.withWindow : c.withoutWindow);
            EXPECT_EQ(object != nullptr, (pass ? c.withWindow : c.withoutWindow) == kQelOk);
            EXPECT_EQ(factory->CreateInstance(c.id, nullptr), generalErrInvalidParameter);
            if (object && (c.id == kQelClassCreateFunction || c.id == kQelClassStorageFunction)) {
                // Compound files are made inside the programs: both functions refuse.
                auto function = reinterpret_cast<QelError (*)()>(object);
                EXPECT_EQ(function(), generalErrNotImplemented);
            }
            ReleaseObject(c.id, object);
        }
    }
}

TEST_F(FactoryTest, NullMainWindowKeepsThePreviousOne) {
    Factory factory;
    EXPECT_EQ(factory->SetMainWindow(nullptr), generalErrInvalidParameter);
    void* canvas = nullptr;
    EXPECT_EQ(factory->CreateInstance(kQelClassCanvas, &canvas), generalErrNULLPointer);
    ASSERT_EQ(factory->SetMainWindow(main.window), kQelOk);
    EXPECT_EQ(factory->SetMainWindow(nullptr), generalErrInvalidParameter);
    ASSERT_EQ(factory->CreateInstance(kQelClassCanvas, &canvas), kQelOk);
    ReleaseObject(kQelClassCanvas, canvas);
}

TEST_F(FactoryTest, SharedFontManagerOutlivesTheFactoriesThatMadeIt) {
    void* first = nullptr;
    void* second = nullptr;
    {
        Factory a, b;
        ASSERT_EQ(a->SetMainWindow(main.window), kQelOk);
        ASSERT_EQ(b->SetMainWindow(main.window), kQelOk);
        ASSERT_EQ(a->CreateInstance(kQelClassFontManager, &first), kQelOk);
        ASSERT_EQ(b->CreateInstance(kQelClassFontManager, &second), kQelOk);
        EXPECT_EQ(first, second);
        EXPECT_EQ(DPlatformLibFactory::SharedFontManager(), first);
        // The factories' reference and one per request: this Release leaves two.
        EXPECT_EQ(static_cast<IQelFontManager*>(second)->Release(), 2u);
    }
    // The last factory gave its reference back; the program's keeps it alive.
    EXPECT_EQ(DPlatformLibFactory::SharedFontManager(), nullptr);
    auto* manager = static_cast<IQelFontManager*>(first);
    uint32_t count = 0;
    EXPECT_EQ(manager->GetFontCount(&count), kQelOk);
    EXPECT_GT(count, 0u);

    // A new factory starts a fresh instance while the old one is still held.
    Factory c;
    ASSERT_EQ(c->SetMainWindow(main.window), kQelOk);
    void* fresh = nullptr;
    ASSERT_EQ(c->CreateInstance(kQelClassFontManager, &fresh), kQelOk);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(manager->Release(), 0u);
    static_cast<IQelFontManager*>(fresh)->Release();
}

TEST_F(FactoryTest, FailedFontManagerStartIsTriedAgain) {
    Factory factory;
    factory->SetResolution(96);
    // A window handle the platform does not know: the font manager cannot list fonts.
    ASSERT_EQ(factory->SetMainWindow(reinterpret_cast<HWND>(0x7654321)), kQelOk);
    void* manager = reinterpret_cast<void*>(0x1);
    EXPECT_NE(factory->CreateInstance(kQelClassFontManager, &manager), kQelOk);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(DPlatformLibFactory::SharedFontManager(), nullptr);
    ICanvas* canvas = nullptr;
    const CanvasRect bounds{0, 0, 10, 10};
    EXPECT_NE(factory->CreateCanvasWithFonts(&canvas, kQelCanvasOffscreen, &bounds), kQelOk);
    EXPECT_EQ(canvas, nullptr);

    ASSERT_EQ(factory->SetMainWindow(main.window), kQelOk);
    ASSERT_EQ(factory->CreateInstance(kQelClassFontManager, &manager), kQelOk);
    uint32_t count = 0;
    EXPECT_EQ(static_cast<IQelFontManager*>(manager)->GetFontCount(&count), kQelOk);
    EXPECT_GT(count, 0u);
    static_cast<IQelFontManager*>(manager)->Release();
}

TEST_F(FactoryTest, CanvasWithFonts) {
    Factory factory;
    const CanvasRect bounds{0, 0, 40, 30};
    ICanvas* canvas = reinterpret_cast<ICanvas*>(0x1);
    EXPECT_EQ(factory->CreateCanvasWithFonts(&canvas, kQelCanvasOffscreen, &bounds), generalErrNULLPointer);
    EXPECT_EQ(canvas, nullptr);
    EXPECT_EQ(factory->CreateCanvasWithFonts(nullptr, kQelCanvasOffscreen, &bounds), generalErrInvalidParameter);
    ASSERT_EQ(factory->SetMainWindow(main.window), kQelOk);

    // An unknown kind: the canvas's own answer, and the canvas is still handed out.
    EXPECT_EQ(factory->CreateCanvasWithFonts(&canvas, 2, &bounds), canvasErrNotImplemented);
    ASSERT_NE(canvas, nullptr);
    canvas->Release();

    for (int32_t kind : {kQelCanvasWindow, kQelCanvasOffscreen, kQelCanvasOffscreenNoGlyphCache}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(factory->CreateCanvasWithFonts(&canvas, kind, &bounds), kQelOk);
        int32_t readKind = -1;
        EXPECT_EQ(canvas->GetCanvasKind(&readKind), kQelOk);
        EXPECT_EQ(readKind, kind == kQelCanvasWindow ? 0 : 1);
        CanvasRect got{};
        EXPECT_EQ(canvas->GetBounds(&got), kQelOk);
        EXPECT_EQ(got.width, 40);
        EXPECT_EQ(got.height, 30);
        canvas->Release();
    }
}

TEST_F(FactoryTest, FactoryDestroyedWhileACanvasHoldsTheFontManager) {
    ICanvas* canvas = nullptr;
    {
        Factory factory;
        ASSERT_EQ(factory->SetMainWindow(main.window), kQelOk);
        const CanvasRect bounds{0, 0, 60, 30};
        ASSERT_EQ(factory->CreateCanvasWithFonts(&canvas, kQelCanvasOffscreen, &bounds), kQelOk);
    }
    EXPECT_EQ(DPlatformLibFactory::SharedFontManager(), nullptr);
    // The canvas's own reference keeps the font manager and its fonts usable.
    FontDescription font;
    font.sizeInTwips = 240;
    uint8_t exact = 0;
    ASSERT_EQ(canvas->SelectFont(&font, &exact), kQelOk);
    const CanvasPoint at{2, 20};
    EXPECT_EQ(canvas->DrawCharAt(u'W', &at), kQelOk);
    int32_t width = 0;
    EXPECT_EQ(canvas->GetCharWidth(u'W', &width), kQelOk);
    EXPECT_GT(width, 0);
    canvas->Release();
}

} // namespace
