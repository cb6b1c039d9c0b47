// A stand-in for the document controller the dialogs talk to: answers from fields the test sets,
// records what the dialogs asked it to do, and can fail any command.
#pragma once

#include "word/app/dialogs/IWordDialogController.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"

#include <map>
#include <string>
#include <vector>

struct FakeBookmark {
    std::u16string name;
    uint32_t flags = 0;
};

class FakeDialogController : public IWordDialogController {
public:
    // A command named here answers the code instead of acting.
    std::map<std::string, QelError> failures;
    // What the dialogs did, one line each ("InsertTable 3x2", "ApplyCharacterFormat", ...).
    std::vector<std::string> calls;

    // Selection formats the Get commands hand out (copied) and the last applied ones.
    DCharFormat charFormat;
    DCharFormat appliedChar;
    DParaFormat paraFormat;
    DParaFormat appliedPara;
    std::vector<std::u16string> fonts{u"Arial Black", u"Arial", u"Courier New", u"Times New Roman"};

    uint32_t counts[4] = {};
    uint8_t tableEnabled = 1;
    std::vector<FakeBookmark> bookmarks;
    std::u16string findText;

    QelError Fail(const std::string& name) {
        calls.push_back(name);
        auto f = failures.find(name);
        return f == failures.end() ? kQelOk : f->second;
    }

    QelError GetCharacterFormat(DCharFormat* format) override {
        if (QelError e = Fail("GetCharacterFormat"))
            return e;
        return format->CopyFrom(&charFormat);
    }
    QelError ApplyCharacterFormat(DCharFormat* format) override {
        if (QelError e = Fail("ApplyCharacterFormat"))
            return e;
        return appliedChar.CopyFrom(format);
    }
    QelError GetFontCount(uint32_t* count) override {
        *count = static_cast<uint32_t>(fonts.size());
        return kQelOk;
    }
    QelError GetFontName(uint32_t index, VString* name) override {
        if (index >= fonts.size())
            return generalErrIndexOutOfRange;
        return name->SetWideString(reinterpret_cast<const WCHAR*>(fonts[index].c_str()), kVStringUtf16LE);
    }
    QelError GetParagraphFormat(DParaFormat* format) override {
        if (QelError e = Fail("GetParagraphFormat"))
            return e;
        *format = paraFormat;
        return kQelOk;
    }
    QelError ApplyParagraphFormat(DParaFormat* format) override {
        if (QelError e = Fail("ApplyParagraphFormat"))
            return e;
        appliedPara = *format;
        return kQelOk;
    }
    QelError CreateListManager(IListManager** manager) override {
        *manager = nullptr;
        return Fail("CreateListManager");
    }
    QelError GetListFormat(IListFormat** format, uint8_t* continueList) override {
        *format = nullptr;
        *continueList = 0;
        return Fail("GetListFormat");
    }
    QelError CanContinueList(IListFormat*, IListManager*, uint8_t* can) override {
        *can = 0;
        return Fail("CanContinueList");
    }
    QelError ApplyListFormat(IListFormat*, IListManager*, uint8_t) override {
        return Fail("ApplyListFormat");
    }

    QelError GetBookmarkCount(uint32_t* count) override {
        *count = static_cast<uint32_t>(bookmarks.size());
        return kQelOk;
    }
    QelError GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) override {
        if (index >= bookmarks.size())
            return generalErrIndexOutOfRange;
        *flags = bookmarks[index].flags;
        return name->SetWideString(reinterpret_cast<const WCHAR*>(bookmarks[index].name.c_str()),
                                   kVStringUtf16LE);
    }
    QelError RenameBookmark(uint32_t index, const VString* name) override {
        if (QelError e = Fail("RenameBookmark " + std::to_string(index)))
            return e;
        std::u16string to = Text(name);
        // The model drops another bookmark of the new name.
        for (size_t i = 0; i < bookmarks.size(); ++i)
            if (i != index && bookmarks[i].name == to) {
                bookmarks[index].name = to;
                bookmarks.erase(bookmarks.begin() + static_cast<long>(i));
                return kQelOk;
            }
        bookmarks[index].name = to;
        return kQelOk;
    }
    QelError DeleteBookmark(uint32_t index) override {
        if (QelError e = Fail("DeleteBookmark " + std::to_string(index)))
            return e;
        bookmarks.erase(bookmarks.begin() + static_cast<long>(index));
        return kQelOk;
    }
    QelError ValidateBookmarkName(const VString* name, uint8_t* valid, uint8_t* exists) override {
        std::u16string n = Text(name);
        *valid = !n.empty() && ((n[0] >= u'A' && n[0] <= u'Z') || (n[0] >= u'a' && n[0] <= u'z'));
        for (char16_t c : n)
            if (c == u' ')
                *valid = 0;
        *exists = 0;
        for (const FakeBookmark& b : bookmarks)
            if (b.name == n)
                *exists = 1;
        return kQelOk;
    }
    QelError InsertBookmark(const VString* name) override {
        if (QelError e = Fail("InsertBookmark"))
            return e;
        bookmarks.push_back({Text(name), 0});
        return kQelOk;
    }
    QelError GetSelectionAsFindText(VString* text) override {
        return text->SetWideString(reinterpret_cast<const WCHAR*>(findText.c_str()), kVStringUtf16LE);
    }
    QelError GetWordCount(uint32_t c[4]) override {
        if (QelError e = Fail("GetWordCount"))
            return e;
        for (int i = 0; i < 4; ++i)
            c[i] = counts[i];
        return kQelOk;
    }
    QelError IsCommandEnabled(uint32_t query, uint8_t* enabled) override {
        *enabled = query == kQueryInsertTable ? tableEnabled : 0;
        return kQelOk;
    }
    QelError InsertTable(uint32_t columns, uint32_t rows) override {
        return Fail("InsertTable " + std::to_string(columns) + "x" + std::to_string(rows));
    }

    static std::u16string Text(const VString* s) {
        const WCHAR* w = s ? s->GetWideText() : nullptr;
        return w ? std::u16string(reinterpret_cast<const char16_t*>(w)) : std::u16string();
    }
};
