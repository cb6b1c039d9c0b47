// A stand-in for the document controller the dialogs talk to: answers from fields the test sets,
// records what the dialogs asked it to do, and can fail any command.
#pragma once

#include "word/app/dialogs/IWordDialogController.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/lists/IListFormat.h"
#include "word/model/lists/IListManager.h"

#include <map>
#include <string>
#include <vector>

namespace scribon {

// Lets dialog tests run without a document: bookmarks, fonts, formats and counts are plain fields,
// and list formats and managers are made on request. Many commands pass through Fail, which logs a
// line in calls and then looks for a code set in failures; the plain queries answer without a
// trace. Bookmark commands really change the bookmarks vector, so a dialog that reads its list
// again sees the effect, while applied formats are copied aside and list and table commands leave
// only their line. The list objects report their end through a live counter and the managerDeleted
// flag.
struct FakeBookmark {
    std::u16string name;
    uint32_t flags = 0;
};

// A list format known by its name ("bullet 0", "numbered 3", "document 1"): its number text is the
// level and number ("1.", "1.1") or its bullet, its levels' font the one given.
class FakeListFormat : public IListFormat {
public:
    // A new format starts with one reference, the caller's, and counts itself in live, so a test
    // can see whether the dialog released what it got.
    FakeListFormat(std::string name, std::u16string bullet, std::u16string font)
        : name(std::move(name)), bullet(std::move(bullet)) {
        (void)level.fontName.SetWideString(font.c_str(), kVStringUtf16LE);
        ++live;
    }
    IListFormat* AddRef() override {
        ++references;
        return this;
    }
    // The count is kept in a local because the object is gone after delete this; the protected
    // destructor leaves Release as the way to end it.
    uint32_t Release() override {
        uint32_t left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    // An empty bullet marks a numbered format, whose code is 0 at each level.
    QelError GetLevelNumberFormat(uint32_t, uint8_t* nfc) override {
        *nfc = bullet.empty() ? 0 : kListNfcBullet;
        return kQelOk;
    }
    // Formats are equal when their names are, so two objects made for "bullet 0" match. The cast
    // needs other to be a non-null FakeListFormat.
    bool IsSameFormat(IListFormat* other) override {
        return static_cast<FakeListFormat*>(other)->name == name;
    }
    QelError BuildNumberText(uint32_t lvl, uint32_t count, VString* text) override {
        std::u16string t = bullet;
        // A bullet is the whole text; a number repeats the count's last digit for each level down
        // to lvl. Level 1 with count 3 gives "3.3.", and level 0 with count 12 gives "2.".
        if (t.empty())
            for (uint32_t i = 0; i <= lvl; ++i)
                t += static_cast<char16_t>(u'0' + count % 10) + std::u16string(u".");
        return text->SetWideString(t.c_str(), kVStringUtf16LE);
    }
    QelError GetLevelParagraphFormat(uint32_t, DParaFormat**) override { return generalErrNotImplemented; }
    // The format handed out belongs to this object and is valid only as long as it lives.
    QelError GetLevelCharacterFormat(uint32_t, DCharFormat** format) override {
        *format = &level;
        return kQelOk;
    }
    uint32_t GetKind() const override { return 0; }

    std::string name;
    std::u16string bullet;
    DCharFormat level;
    uint32_t references = 1;
    static inline int live = 0;

protected:
    ~FakeListFormat() override { --live; }
};

// Galleries of five presets for kinds 0-2 and the document's lists as kind 3.
class FakeListManager : public IListManager {
public:
    explicit FakeListManager(std::vector<std::string> documentLists, bool* deleted, QelError failure)
        : documentLists(std::move(documentLists)), deleted(deleted), failure(failure) {}
    // Sets the flag of the controller that made the manager, so that controller must outlive it.
    ~FakeListManager() override {
        if (deleted)
            *deleted = true;
    }
    QelError GetGalleryCount(uint32_t gallery, uint32_t* count) override {
        *count = gallery == 3 ? static_cast<uint32_t>(documentLists.size()) : kListGalleryPresets;
        return kQelOk;
    }
    QelError GetGalleryEntry(uint32_t gallery, uint32_t index, IListFormat** format) override {
        *format = nullptr;
        // Tested before the index, so a set failure hits each entry of each gallery, while
        // GetGalleryCount still succeeds.
        if (failure)
            return failure;
        static const char* kinds[] = {"bullet", "numbered", "outline"};
        if (gallery < 3) {
            // Past the end the answer is success with a null format, in the presets as in the
            // document's lists.
            if (index >= kListGalleryPresets)
                return kQelOk;
            const char16_t* fonts[] = {u"Symbol", u"Wingdings", u"Courier New", u"Arial", u"Times New Roman"};
            *format = new FakeListFormat(std::string(kinds[gallery]) + " " + std::to_string(index),
                                         gallery == 0 ? u"*" : u"", fonts[index]);
            return kQelOk;
        }
        if (index >= documentLists.size())
            return kQelOk;
        *format = new FakeListFormat(documentLists[index], u"", u"Arial");
        return kQelOk;
    }
    QelError CreateDefaultFormat(bool, IListFormat**) override { return generalErrNotImplemented; }

    std::vector<std::string> documentLists;
    bool* deleted;
    QelError failure;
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
    // Lists: the document's lists, the one in force at the selection, whether the selection goes on
    // with a list, whether a preceding list of a format exists; a failure of every gallery entry.
    std::vector<std::string> documentLists;
    // The name for the format GetListFormat makes; when it is empty, that call answers a null
    // format.
    std::string listInForce;
    uint8_t selectionContinues = 0;
    uint8_t canContinue = 0;
    QelError galleryFailure = kQelOk;
    // True until a manager is created and again once it is deleted, so a test can end by checking
    // that none is left over.
    bool managerDeleted = true;

    // The line is logged before the lookup, so a refused command still shows in calls. The key is
    // the full line with its arguments: a failure for "DeleteBookmark 1" leaves "DeleteBookmark 3"
    // working.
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
        if (QelError e = Fail("CreateListManager"))
            return e;
        // Cleared only once a manager really is handed out; after a failure the flag stays as it
        // was and *manager is null.
        managerDeleted = false;
        *manager = new FakeListManager(documentLists, &managerDeleted, galleryFailure);
        return kQelOk;
    }
    // Each call with a list in force makes a new format, whose one reference the caller must
    // release.
    QelError GetListFormat(IListFormat** format, uint8_t* continueList) override {
        *format = listInForce.empty() ? nullptr : new FakeListFormat(listInForce, u"", u"Arial");
        *continueList = selectionContinues;
        return kQelOk;
    }
    QelError CanContinueList(IListFormat*, IListManager*, uint8_t* can) override {
        *can = canContinue;
        return kQelOk;
    }
    // A null format is logged as "none", so removing a list with continueList 0 reads
    // "ApplyListFormat none 0".
    QelError ApplyListFormat(IListFormat* format, IListManager*, uint8_t continueList) override {
        std::string what = format ? static_cast<FakeListFormat*>(format)->name : "none";
        return Fail("ApplyListFormat " + what + " " + std::to_string(continueList));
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
                // The name goes in before the erase, which shifts later entries down: with index 5
                // and i 1 the renamed bookmark ends up at 4.
                bookmarks[index].name = to;
                bookmarks.erase(bookmarks.begin() + static_cast<long>(i));
                return kQelOk;
            }
        bookmarks[index].name = to;
        return kQelOk;
    }
    // The index must be that of a stored bookmark; later ones move down by one.
    QelError DeleteBookmark(uint32_t index) override {
        if (QelError e = Fail("DeleteBookmark " + std::to_string(index)))
            return e;
        bookmarks.erase(bookmarks.begin() + static_cast<long>(index));
        return kQelOk;
    }
    // Valid means a Latin letter first and no space, so "two words" fails and "Chapter1" passes.
    // exists compares exactly, with case, and is answered for invalid names too.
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

    // A null string, or one without wide text, reads as empty.
    static std::u16string Text(const VString* s) {
        const WCHAR* w = s ? s->GetWideText() : nullptr;
        return w ? std::u16string(reinterpret_cast<const char16_t*>(w)) : std::u16string();
    }
};

}  // namespace scribon
