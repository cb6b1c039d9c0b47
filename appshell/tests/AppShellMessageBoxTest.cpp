// The document programs' message box: the icon of each kind, the buttons and the answer, and texts of
// other encodings shown as UTF-16.
#include "appshell/AppShellMessageBox.h"

#include "foundation/text/VString.h"
#include "wince/Dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct BoxSeen {
    HWND owner = nullptr;
    std::u16string text, caption;
    UINT type = 0;
    int pressed = IDOK;
    int calls = 0;
} gBox;

int RecordingBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    ++gBox.calls;
    gBox.owner = owner;
    gBox.text = text;
    gBox.caption = caption;
    gBox.type = type;
    return gBox.pressed;
}

TEST(AppShellMessageBox, KindButtonsAndAnswer) {
    struct Case {
        uint32_t style;
        uint32_t okCancel;
        int pressed;
        UINT type;
        uint32_t answer;
    };
    const Case cases[] = {
        {0, 0, IDOK, MB_OK | MB_ICONINFORMATION, 1},
        {1, 1, IDOK, MB_OKCANCEL | MB_ICONQUESTION, 1},
        {1, 1, IDCANCEL, MB_OKCANCEL | MB_ICONQUESTION, 2},
        {2, 0, IDCANCEL, MB_OK | MB_ICONEXCLAMATION, 1}, // one button: always the one answer
        {3, 1, 0, MB_OKCANCEL | MB_ICONHAND, 2},         // closed without a button
        {7, 0, IDOK, MB_OK | MB_ICONINFORMATION, 1},     // an unknown style shows as information
    };
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    VString caption, text;
    ASSERT_EQ(caption.SetBytes("Caf\xE9", 4, kVStringCp1252), kQelOk);
    ASSERT_EQ(text.SetBytes("\xC3\xA9t\xC3\xA9", 6, kVStringUtf8), kQelOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style * 100 + c.okCancel * 10 + c.pressed);
        gBox = {};
        gBox.pressed = c.pressed;
        uint32_t answer = 0;
        EXPECT_EQ(AppShellShowMessageBox(RecordingBox, owner, AppShellMessageKindOf(c.style), caption, text,
                                         c.okCancel, &answer),
                  kQelOk);
        EXPECT_EQ(gBox.calls, 1);
        EXPECT_EQ(gBox.owner, owner);
        EXPECT_EQ(gBox.type, c.type);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(gBox.caption, u"Caf\u00e9");
        EXPECT_EQ(gBox.text, u"\u00e9t\u00e9");
    }
    // The answer is optional, and empty texts show as empty.
    gBox = {};
    VString empty;
    EXPECT_EQ(AppShellShowMessageBox(RecordingBox, owner, AppShellMessageKind::Error, empty, empty, 1, nullptr),
              kQelOk);
    EXPECT_EQ(gBox.calls, 1);
    EXPECT_EQ(gBox.text, u"");
    EXPECT_EQ(gBox.caption, u"");
}

} // namespace
