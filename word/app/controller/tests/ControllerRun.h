// The scripted editing run of the controller's end-to-end tests: typing, Enter, Backspace, bold, a list, a
// table, a bookmark, a hyperlink, find and replace, copy and paste through the exchange files, undo and
// redo, each step a controller command (and the selection a pen or key would make).
#pragma once

#include "word/app/controller/tests/ControllerViewWorld.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/lists/IListFormat.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace scribon {

// The main text as the model has it, paragraph marks as '\r' (cp1252); at most limit characters from its
// start (the script's searches look at the start only, so that a large document is not read whole).
inline std::string RunMainText(DWordDocController& controller, uint32_t limit = 0xFFFFFFFF) {
    IModel* model = controller.GetModel();
    uint32_t start = 0, end = 0;
    VString text;
    if (!model || model->GetStoryRange(0, &start, &end) != kQelOk)
        return "<none>";
    // Comparing the length with the limit, not start + limit with end, keeps the default
    // 0xFFFFFFFF from overflowing. With start 0, end 50000 and limit 4096, end becomes 4096.
    if (end - start > limit)
        end = start + limit;
    // SelectWord uses offsets in the converted string as character positions in the model. That
    // rests on cp1252 having one byte per character and on the main text starting at 0.
    if (model->GetText(0, start, end - start, &text) != kQelOk || text.ConvertTo(kVStringCp1252) != kQelOk)
        return "<none>";
    // The explicit length keeps a zero byte inside the text from ending the string, and the empty
    // literal is there because std::string must not be built from a null pointer.
    return std::string(text.GetNarrowText() ? text.GetNarrowText() : "", text.GetByteLength());
}

// The words a reader sees: field instructions left out, only runs of letters.
inline std::vector<std::string> RunVisibleWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // Counts the fields whose instruction part is still open: \x13 opens one, \x14 ends its
    // instruction and starts the shown result. In "go \x13LINK a\x14south\x15 end" the count is 1
    // over "LINK a" and 0 again from "south" on, so the words are go, south and end. With nested
    // fields, text shows only once the count is back at 0.
    int instruction = 0;
    for (char c : text) {
        if (c == '\x13') {
            ++instruction;
            continue;
        }
        if (c == '\x14' || c == '\x15') {
            if (instruction > 0 && c == '\x14')
                --instruction;
            // A field mark is dropped without ending the current word, so letters directly before
            // a field and the first letters of its result join into one word.
            continue;
        }
        if (instruction > 0)
            continue;
        // Only ASCII letters build words; a digit, a paragraph mark, a cell mark or an accented
        // letter ends one. The byte 0xE9 between "caf" and "s" gives "caf" and "s".
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    // A word that runs up to the end of the text has no separator after it to push it.
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Owns the two exchange files and hands out the script as a list of steps. The entries point at
// the object's own files and the copy step captures this, so the object must stay in place,
// uncopied, and outlive the steps taken from it.
struct ControllerRun {
    ControllerRun() {
        // Google Test's fatal assertions cannot be used in a constructor, so a temporary file that
        // fails to open is recorded and construction goes on.
        EXPECT_EQ(plain.CreateTemporary(), kQelOk);
        EXPECT_EQ(rtf.CreateTemporary(), kQelOk);
        entries[0] = {0, &plain};
        entries[1] = {1, &rtf};
        // CopySelection is given both files through this list, while Paste later takes entries[1]
        // alone, the rtf one.
        list = {entries, 2};
    }
    struct Step {
        const char* what;
        std::function<QelError(DWordDocController&)> run;
    };

    static QelError Select(DWordDocController& c, uint32_t from, uint32_t to) {
        // The missing model is answered with the controller's own error code, so a step fails the
        // same way whether it selects first or calls a command directly.
        if (!c.GetModel())
            return docCtrlErrNULLPointer;
        // Equal ends make a caret instead of a selection, as in Select(c, 16, 16).
        const CpRange r{from, to};
        return c.GetModel()->GetSelectionChanger()->SetSelection(0, 1, &r, 2, kQelUnknown, kQelUnknown);
    }
    // Selects the first occurrence of a word of the main text.
    static QelError SelectWord(DWordDocController& c, const char* word) {
        // The match is case-sensitive and may lie inside a longer word. After the title and its
        // mark (17 characters) "Sales" is found at 17, so 17 to 22 is selected. The script's own
        // text stands at the front, which is why 4096 characters are enough and its words are met
        // before those of the document behind it.
        const size_t at = RunMainText(c, 4096).find(word);
        if (at == std::string::npos)
            return generalErrItemNotFound;
        return Select(c, uint32_t(at), uint32_t(at + std::strlen(word)));
    }
    static QelError Type(DWordDocController& c, const char* text) {
        VString v;
        const QelError e = v.SetBytes(text, uint32_t(std::strlen(text)), kVStringCp1252);
        // Success is zero, so "e ? e : next" stops at the first error and passes it on; the steps
        // below use the same form.
        return e ? e : c.InsertText(&v);
    }

    // The steps must run in this order on one document, since later ones look for text that
    // earlier ones typed. The body ends in an extra X only so that the Backspace step has
    // something of its own to delete.
    std::vector<Step> Steps() {
        return {
            {"type the title", [](DWordDocController& c) { return Type(c, "Quarterly report"); }},
            {"enter", [](DWordDocController& c) { return c.InsertParagraphMark(); }},
            {"type the body",
             [](DWordDocController& c) { return Type(c, "Sales grew in the north and in the south.X"); }},
            {"backspace", [](DWordDocController& c) { return c.DeleteBackward(); }},
            {"bold title",
             [](DWordDocController& c) {
                 DCharFormat bold;
                 bold.SetValid(kCharPropBold, true);
                 bold.bold = 1;
                 // "Quarterly report" is 16 characters long, so 0 to 16 covers the title without
                 // its paragraph mark. A changed title needs this range and the 16 in the paste
                 // step changed too.
                 QelError e = Select(c, 0, 16);
                 return e ? e : c.ApplyCharacterFormat(&bold);
             }},
            {"list",
             [](DWordDocController& c) {
                 // "Sales" stands in the body paragraph, so the list goes there and not on the
                 // title.
                 QelError e = SelectWord(c, "Sales");
                 return e ? e : c.ToggleList(1);
             }},
            {"bookmark",
             [](DWordDocController& c) {
                 VString name;
                 QelError e = name.SetBytes("region", 6, kVStringCp1252);
                 if (e == kQelOk)
                     e = SelectWord(c, "north");
                 return e ? e : c.InsertBookmark(&name);
             }},
            {"hyperlink",
             [](DWordDocController& c) {
                 VString address, shown;
                 // The byte counts here are written by hand and must follow the literals: 19 for
                 // the address, 14 for "southern shops".
                 QelError e = address.SetBytes("http://example.com/", 19, kVStringCp1252);
                 if (e == kQelOk)
                     e = shown.SetBytes("southern shops", 14, kVStringCp1252);
                 if (e == kQelOk)
                     e = SelectWord(c, "south");
                 return e ? e : c.InsertHyperlink(&address, &shown);
             }},
            {"replace",
             [](DWordDocController& c) {
                 VString from, to;
                 uint32_t count = 0, result = 0;
                 QelError e = from.SetBytes("grew", 4, kVStringCp1252);
                 if (e == kQelOk)
                     e = to.SetBytes("rose", 4, kVStringCp1252);
                 // The caret goes back to the start so that the search begins before the script's
                 // own "grew". "rose" is just as long, so replacing it shifts no later position.
                 if (e == kQelOk)
                     e = Select(c, 0, 0);
                 return e ? e : c.ReplaceAll(&from, &to, 0, nullptr, &count, &result);
             }},
            {"copy and paste",
             [this](DWordDocController& c) {
                 // The copy has to come before the caret moves, because moving it gives up the
                 // selection. Position 16 is the end of the title, just before its mark; the typed
                 // space keeps the pasted word apart from "report".
                 QelError e = SelectWord(c, "Sales");
                 if (e == kQelOk)
                     e = c.CopySelection(&list);
                 if (e == kQelOk)
                     e = Select(c, 16, 16);
                 if (e == kQelOk)
                     e = Type(c, " ");
                 return e ? e : c.Paste(&entries[1]);
             }},
            {"table",
             [](DWordDocController& c) {
                 uint32_t start = 0, end = 0;
                 // This step reads the model before it reaches Select, so it needs a null check of
                 // its own.
                 QelError e =
                     c.GetModel() ? c.GetModel()->GetStoryRange(0, &start, &end) : docCtrlErrNULLPointer;
                 // The story's end counts its last paragraph mark, so end - 1 puts the caret in
                 // front of that mark. The new paragraph then gives the table a place behind all
                 // the other text.
                 if (e == kQelOk)
                     e = Select(c, end - 1, end - 1);
                 if (e == kQelOk)
                     e = c.InsertParagraphMark();
                 if (e == kQelOk)
                     e = c.InsertTable(2, 2);
                 return e ? e : Type(c, "cell");
             }},
            {"undo and redo",
             [](DWordDocController& c) {
                 // Undo takes back the latest edit and Redo restores it, so the script ends with
                 // the document as the table step left it.
                 QelError e = c.Undo();
                 return e ? e : c.Redo();
             }},
        };
    }

    // The entries hold the addresses of these two files, so the files have to live as long as the
    // entries are in use.
    VFile plain, rtf;
    ExchangeFileEntry entries[2];
    ExchangeFileList list;
};

}  // namespace scribon
