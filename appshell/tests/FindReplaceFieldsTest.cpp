// Reading a find dialog's two fields: both texts come back whole (long, empty, non-ASCII), earlier
// texts in the record are replaced, and a missing field reads as empty.
#include "appshell/FindReplaceFields.h"
#include "appshell/tests/ShellTestSupport.h"
#include "wince/Controls.h"

#include <cstdlib>

namespace {

// Creates two edit controls under an owner window and reads them repeatedly into one record with
// FindReplaceReadFields. Reusing the record shows that each read replaces the earlier texts, and
// destroying one control shows what a missing field gives.
TEST(FindReplaceFields, BothFieldsAreReadIntoTheRecord) {
    HWND owner = ShellCreateOwner();
    ASSERT_NE(owner, nullptr);
    auto field = [owner](int id) {
        // For a child window the menu argument carries the control id.
        return CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 100, 20, owner,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    };
    HWND find = field(1741);
    HWND replace = field(1742);
    struct Case {
        std::u16string find, replace;
    } cases[] = {
        {u"needle", u"thread"},
        {std::u16string(600, u'x'), u""},
        {u"Stra\u00dfe", u"\u00fcber"},
    };
    FindReplaceRecord record;
    // Gives the first read an earlier text to replace; it comes from calloc because the record's
    // texts are released with free.
    record.findText = static_cast<WCHAR*>(calloc(4, sizeof(WCHAR)));
    for (const Case& c : cases) {
        SetWindowTextW(find, c.find.c_str());
        SetWindowTextW(replace, c.replace.c_str());
        FindReplaceReadFields(&record, owner);
        ASSERT_NE(record.findText, nullptr);
        ASSERT_NE(record.replaceText, nullptr);
        EXPECT_EQ(std::u16string(record.findText), c.find);
        EXPECT_EQ(std::u16string(record.replaceText), c.replace);
    }
    // The record still holds the last case's replacement text, so an empty result proves it was
    // replaced.
    DestroyWindow(replace);
    FindReplaceReadFields(&record, owner);
    EXPECT_EQ(std::u16string(record.replaceText), u"");
    free(record.findText);
    free(record.replaceText);
    DestroyWindow(owner);
}

} // namespace
