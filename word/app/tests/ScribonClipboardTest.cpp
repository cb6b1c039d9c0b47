// Scribon's clipboard across programs: Scribon copies to the device's clipboard and this test, another
// program, reads it and puts its own texts there; the exchange files show which copy a paste takes.
#include "word/app/tests/ScribonTestSupport.h"

#include "wince/Clipboard.h"
#include "wince/Memory.h"

#include <cstring>

namespace scribon {

namespace {

// The Edit menu's items by position (separators not counted).
std::string EditItem(int position) {
    std::string keys = "key softkey2\nwait 200\nkey down\nkey right\nwait 100\n";
    for (int i = 0; i < position; ++i)
        keys += "key down\n";
    return keys + "key enter\nwait 300\n";
}
constexpr int kCopy = 3, kPaste = 4, kSelectAll = 5;

// Puts bytes on the device's clipboard in a format, as another program would; no closing zero.
void PutOnClipboard(UINT format, const void* bytes, size_t size) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, size);
    memcpy(LocalLock(block), bytes, size);
    LocalUnlock(block);
    SetClipboardData(format, block);
    CloseClipboard();
}

void PutText(const std::u16string& text) {
    PutOnClipboard(CF_UNICODETEXT, text.data(), text.size() * sizeof(char16_t));
}

std::u16string ClipboardText() {
    std::u16string text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        // Read as a program would: within the block, up to its zero.
        const auto* p = static_cast<const char16_t*>(LocalLock(data));
        const size_t units = LocalSize(data) / sizeof(char16_t);
        for (size_t i = 0; i < units && p[i]; ++i)
            text.push_back(p[i]);
        LocalUnlock(data);
    }
    CloseClipboard();
    return text;
}

class ScribonClipboardTest : public ScribonProcessTest {
protected:
    std::string Exchange(const char* name) const {
        std::string bytes;
        ReadHostFile(device_.Root() + "/Application Data/Scribon/" + name, bytes);
        return bytes;
    }
    std::u16string PlainFile() const {
        const std::string bytes = Exchange("QELPlainTextClipboard.tmp");
        std::u16string text(bytes.size() / 2, 0);
        memcpy(text.data(), bytes.data(), text.size() * 2);
        return text;
    }
    std::string RtfFile() const { return Exchange("QELRTFClipboard.tmp"); }
    // Each run opens the document as it is on disk: the kept work of the last run is forgotten.
    void ForgetDocument() {
        SetScribonDword(u"CurrentId", 0);
        SetScribonDword(u"CurrentChecksum", 0);
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        const char16_t empty[1] = {0};
        RegSetValueExW(key, u"CurrentPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(empty), sizeof empty);
        RegCloseKey(key);
    }
};

std::u16string WithoutFeeds(std::u16string text) {
    std::u16string out;
    for (char16_t c : text)
        if (c != u'\n')
            out.push_back(c);
    return out;
}

} // namespace

// Scribon's copy goes onto the clipboard with CR LF; pasted back (the same text from another program
// counts too) it takes the RTF copy; a clipboard without text leaves both files; another program's
// text replaces the text file, empties the RTF file and is pasted as it is.
TEST_F(ScribonClipboardTest, TheFourCasesAcrossPrograms) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc", "c.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    // Scribon copies the whole document.
    ASSERT_EQ(Run("copy", "wait 1500\n" + EditItem(kSelectAll) + EditItem(kCopy) + "quit\n", {HostOf(doc)}),
              0)
        << Errors("copy");
    const std::u16string copied = ClipboardText();
    const std::u16string plain = PlainFile();
    const std::string rtf = RtfFile();
    ASSERT_FALSE(plain.empty());
    ASSERT_GT(rtf.size(), 5u);
    EXPECT_EQ(rtf.substr(0, 5), "{\\rtf");
    EXPECT_EQ(plain.find(u'\n'), std::u16string::npos);
    ASSERT_NE(plain.find(u'\r'), std::u16string::npos);
    EXPECT_EQ(WithoutFeeds(copied), plain);
    // Every CR on the clipboard is followed by an LF.
    for (size_t i = 0; i < copied.size(); ++i)
        if (copied[i] == u'\r')
            EXPECT_TRUE(i + 1 < copied.size() && copied[i + 1] == u'\n') << i;

    // The same text from another program, without a closing zero: still Scribon's copy.
    PutText(copied);
    ForgetDocument();
    ASSERT_EQ(Run("same", "wait 1500\n" + EditItem(kPaste) + "quit\n", {HostOf(doc)}), 0) << Errors("same");
    EXPECT_EQ(PlainFile(), plain);
    EXPECT_EQ(RtfFile(), rtf);

    // No text on the clipboard: nothing changes.
    const char narrow[] = {'z', 'z'};
    PutOnClipboard(CF_TEXT, narrow, sizeof narrow);
    ForgetDocument();
    ASSERT_EQ(Run("narrow", "wait 1500\n" + EditItem(kPaste) + "quit\n", {HostOf(doc)}), 0)
        << Errors("narrow");
    EXPECT_EQ(PlainFile(), plain);
    EXPECT_EQ(RtfFile(), rtf);

    // Another program's "x": the text file takes it, the RTF copy is gone, the paste inserts it (seen
    // by copying the document's start afterwards).
    PutText(u"x");
    ForgetDocument();
    const int other = Start("other",
                            "wait 1500\n" + EditItem(kPaste) + "dump @/pasted.dump\nwait 3000\n" +
                                EditItem(kSelectAll) + EditItem(kCopy) + "quit\n",
                            {HostOf(doc)}, "240x320", true);
    ASSERT_TRUE(WaitForFile(Path("pasted.dump"), 60000)) << Errors("other");
    EXPECT_EQ(PlainFile(), u"x");
    EXPECT_EQ(RtfFile(), "");
    ASSERT_EQ(Wait(other, 60000), 0) << Errors("other");
    const std::u16string after = ClipboardText();
    EXPECT_EQ(after.substr(0, 1), u"x");
    EXPECT_EQ(WithoutFeeds(after).substr(1), plain);
}

}  // namespace scribon
