/*
 * Runs one script line against the presentation model and appends what it prints. The verb picks
 * the model call; slide lines and replaceall read their arguments in their own way, while the
 * other verbs share a word list and the raw rest of the line. Script text may write control
 * characters and other units as backslash escapes, and text read back is printed in the same form,
 * so both can stay plain ASCII. A verb that no branch takes is reported through handled, not
 * through the returned error.
 */
#include "slides/pptx/testing/PptxModelLines.h"

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "slides/model/IModel.h"
#include "slides/model/records/IFindEngine.h"
#include "wince/Paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <vector>

namespace vistrel {

namespace {

// A finder for replace-all: from the selection onwards, slide by slide and text object by text object, it
// selects the next occurrence of its text through the model and says when there is none left.
class LineFinder final : public IFindEngine {
public:
    LineFinder(IModel* m, std::u16string text) : model(m), find(std::move(text)) {}
    // Each call looks for one occurrence after the current selection and selects it. done is set
    // first, so every exit but a match ends the search, errors included. The search does not wrap:
    // text before the starting selection is left alone.
    QelError Find(const VString*, bool* done, uint32_t) override {
        *done = true;
        // An empty text would match at every position, so the search would never run out of
        // matches.
        if (find.empty())
            return kQelOk;
        PresSelection s{};
        QelError e = model->GetSelection(&s);
        if (e != kQelOk)
            return e;
        uint16_t count = 0;
        if ((e = model->GetSlideCount(&count, 0)))
            return e;
        // A selection without a text object starts the search at the first object of its slide; a
        // slide index out of range starts it at slide 0.
        const bool onText = PresSelectionIsValid(&s) && s.anchorText < kPresWholeSlide;
        uint32_t slide = s.anchorSlide < count ? s.anchorSlide : 0;
        uint32_t object = onText ? s.anchorText : 0;
        // Starts at the later end whichever way the selection was made: with 4 to 7 still
        // selected, the next search begins at 7 and cannot find the same match again.
        uint32_t from = onText ? std::max(s.anchorPosition, s.activePosition) : 0;
        // The starting object and offset hold for the first slide only; later slides are searched
        // from their beginning.
        for (; slide < count; ++slide, object = 0, from = 0) {
            uint32_t id = 0;
            ISlide* sl = nullptr;
            if ((e = model->GetSlideId(slide, &id, 0)) || (e = model->GetSlide(id, &sl)))
                return e;
            uint32_t objects = 0;
            (void)sl->GetTextObjectCount(&objects);
            for (; object < objects; ++object, from = 0) {
                uint16_t* chars = nullptr;
                uint32_t n = 0;
                // The text arrives in a buffer that has to be freed here, on the failure path too.
                // It is copied below so that the buffer can go before the search.
                if (sl->GetText(object, &chars, &n) != kQelOk || !chars) {
                    std::free(chars);
                    continue;
                }
                const std::u16string text(reinterpret_cast<const char16_t*>(chars), n);
                std::free(chars);
                const size_t at = from <= text.size() ? text.find(find, from) : std::u16string::npos;
                if (at == std::u16string::npos)
                    continue;
                sl->Release();
                // Offsets count UTF-16 units: a three-unit text found at 4 gives a selection from
                // 4 to 7.
                const PresSelection match{uint16_t(slide), uint16_t(object), uint32_t(at),
                                          uint16_t(slide), uint16_t(object), uint32_t(at + find.size())};
                *done = false;
                return model->SetSelection(&match);
            }
            sl->Release();
        }
        return kQelOk;
    }

private:
    IModel* model;
    std::u16string find;
};

// Converts UTF-8 to UTF-16. When the conversion fails the result is an empty string, and the
// caller gets no error.
std::u16string Widen(const std::string& utf8) {
    VString v;
    std::u16string out;
    if (v.SetBytes(utf8.data(), uint32_t(utf8.size()), kVStringUtf8) == kQelOk &&
        v.ConvertTo(kVStringUtf16LE) == kQelOk)
        out.assign(reinterpret_cast<const char16_t*>(v.GetWideText()), v.GetLength());
    return out;
}

QelError RunSlideLine(IModel* model, std::istringstream& in, std::string* out) {
    std::string what;
    in >> what;
    if (what == "goto") {
        uint32_t index = 0;
        in >> index;
        const PresSelection s{uint16_t(index), kPresWholeSlide, 0, uint16_t(index), kPresWholeSlide, 0};
        return model->SetSelection(&s);
    }
    if (what == "new")
        return model->InsertNewSlide();
    if (what == "duplicate")
        return model->DuplicateSlide();
    if (what == "delete")
        return model->DeleteSlide();
    if (what == "order") {
        std::vector<uint32_t> ids;
        for (uint32_t id = 0; in >> id;)
            ids.push_back(id);
        uint16_t count = 0;
        QelError e = model->GetSlideCount(&count, 0);
        // SetSlideOrder gets a bare pointer with no length, so there must be as many ids as
        // slides. Only their number is checked here, not their values.
        if (e == kQelOk && ids.size() != count)
            e = ssdmErrSlideNotFound;
        return e == kQelOk ? model->SetSlideOrder(ids.data()) : e;
    }
    if (what == "list") {
        uint16_t count = 0;
        QelError e = model->GetSlideCount(&count, 0);
        *out += "slides";
        for (uint32_t i = 0; e == kQelOk && i < count; ++i) {
            uint32_t id = 0;
            VString title;
            // An id or title that fails ends the list early, but the line still gets its newline
            // and the error is returned.
            if ((e = model->GetSlideId(i, &id, 0)) || (e = model->GetSlideTitle(id, &title)))
                break;
            if (title.GetByteLength() && (e = title.ConvertTo(kVStringUtf8)))
                break;
            *out += " " + std::to_string(id) + ":" +
                    (title.GetByteLength() ? std::string(title.GetNarrowText(), title.GetByteLength()) : "");
        }
        *out += "\n";
        return e;
    }
    return generalErrInvalidParameter;
}

} // namespace

std::u16string PptxScriptUnescape(const std::string& utf8) {
    const std::u16string text = Widen(utf8);
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c != u'\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char16_t n = text[++i];
        if (n == u'r')
            out += u'\r';
        else if (n == u'v')
            out += char16_t(11);
        else if (n == u't')
            out += u'\t';
        else if (n == u'u' && i + 4 < text.size()) {
            std::string hex;
            for (size_t k = 1; k <= 4 && i + k < text.size(); ++k)
                hex += char(text[i + k]);
            out += char16_t(std::strtoul(hex.c_str(), nullptr, 16));
            i += 4;
        } else
            out += n;
    }
    return out;
}

std::string PptxScriptEscape(const uint16_t* chars, uint32_t length) {
    std::string out;
    for (uint32_t i = 0; i < length; ++i) {
        const uint16_t c = chars[i];
        if (c == 13)
            out += "\\r";
        else if (c == 11)
            out += "\\v";
        else if (c == 9)
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (c >= 32 && c < 127)
            out += char(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(c));
            out += hex;
        }
    }
    return out;
}

QelError PptxRunModelLine(IModel* model, const std::string& line, const std::string& clipboardHostPath,
                          std::string* out, bool* handled) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    *handled = true;
    if (verb == "slide")
        return RunSlideLine(model, in, out);
    if (verb == "replaceall") {
        std::string find, with;
        in >> std::quoted(find) >> std::quoted(with);
        LineFinder finder(model, PptxScriptUnescape(find));
        const std::u16string wide = PptxScriptUnescape(with);
        VString replacement;
        QelError e = wide.empty() ? kQelOk
                                  : replacement.SetWide(reinterpret_cast<const WCHAR*>(wide.data()),
                                                        uint32_t(wide.size()), kVStringUtf16LE);
        uint16_t count = 0;
        if (e == kQelOk)
            e = model->SearchText(&finder, 0, &replacement, &count);
        if (e == kQelOk)
            *out += "replaced " + std::to_string(count) + "\n";
        return e;
    }
    // The line is read twice more: words gives the separate arguments, and rest keeps the text
    // with its inner spaces.
    std::vector<std::string> words;
    {
        std::istringstream again(line);
        std::string skip;
        again >> skip;
        for (std::string w; again >> w;)
            words.push_back(w);
    }
    std::string rest;
    {
        std::istringstream again(line);
        std::string skip;
        again >> skip;
        std::getline(again >> std::ws, rest);
    }
    auto object = [](const std::string& w) -> uint16_t {
        return w == "notes" ? kPresNotesText : uint16_t(std::strtoul(w.c_str(), nullptr, 10));
    };
    // The fallback covers a missing word only; a word that is not a number reads as 0.
    auto number = [&](size_t i, uint32_t fallback) -> uint32_t {
        return i < words.size() ? uint32_t(std::strtoul(words[i].c_str(), nullptr, 10)) : fallback;
    };
    // Drops the first and last character unchecked, so callers test for the opening quote and the
    // line must end with the closing one.
    auto quoted = [&]() { return PptxScriptUnescape(rest.size() >= 2 ? rest.substr(1, rest.size() - 2) : ""); };
    // Outside typing mode the caret moves after every key, which ends the step as the views' caret does.
    auto caretMove = [&]() -> QelError {
        PresSelection s{};
        QelError e = model->GetSelection(&s);
        return e == kQelOk ? model->SetSelection(&s) : e;
    };
    QelError e = kQelOk;
    // With three words the end repeats the start, so "select 0 1 5" puts a caret at 5 while
    // "select 0 1 5 9" selects 5 to 9. Fewer words leave the line unhandled.
    if (verb == "select" && words.size() >= 3) {
        const uint16_t slide = uint16_t(number(0, 0));
        const uint16_t text = object(words[1]);
        const uint32_t from = number(2, 0), to = number(3, from);
        const PresSelection s{slide, text, from, slide, text, to};
        e = model->SetSelection(&s);
    } else if (verb == "type") {
        // One insertion per unit, each followed by a caret move, as separate key presses would be;
        // "insert" sends its whole text as one insertion instead.
        for (char16_t c : PptxScriptUnescape(rest)) {
            const uint16_t unit = c;
            if ((e = model->InsertText(&unit, 1, 0)) != kQelOk || (e = caretMove()) != kQelOk)
                break;
        }
    } else if (verb == "insert" && !rest.empty() && rest[0] == '"') {
        const std::u16string text = quoted();
        e = model->InsertText(reinterpret_cast<const uint16_t*>(text.data()), uint32_t(text.size()), 0);
        if (e == kQelOk)
            e = caretMove();
    } else if (verb == "enter") {
        const uint16_t mark = 13;
        e = model->InsertText(&mark, 1, 0);
        if (e == kQelOk)
            e = caretMove();
    } else if (verb == "backspace" || verb == "delete") {
        const uint32_t times = number(0, 1);
        for (uint32_t i = 0; i < times && e == kQelOk; ++i) {
            // No text is inserted; the last argument tells a forward delete (1) from a backspace
            // (0).
            e = model->InsertText(nullptr, 0, verb == "delete" ? 1 : 0);
            if (e == kQelOk)
                e = caretMove();
        }
    } else if (verb == "typing" || verb == "batch") {
        // Only the word "on" switches the mode on; another word, or none, switches it off.
        const bool on = !words.empty() && words[0] == "on";
        e = verb == "typing" ? model->SetTypingMode(on) : model->SetBatchEditMode(on);
    } else if (verb == "cut" || verb == "copy" || verb == "paste") {
        VFile clipboard;
        const std::string absolute = std::filesystem::absolute(clipboardHostPath).string();
        if ((e = clipboard.SetPath(WinceDevicePath(absolute).c_str())))
            return e;
        // Create only makes the file; it is opened as an existing one is.
        if (!std::filesystem::exists(absolute) && (e = clipboard.Create()))
            return e;
        if ((e = clipboard.Open(kVFileReadWrite)))
            return e;
        // The file is closed even when the operation failed, and the operation's error is the one
        // returned; the result of Close is dropped.
        e = verb == "cut"    ? model->CutToClipboard(&clipboard)
            : verb == "copy" ? model->CopyToClipboard(&clipboard)
                             : model->PasteFromClipboard(&clipboard);
        (void)clipboard.Close();
    } else if (verb == "replace" && !rest.empty() && rest[0] == '"') {
        const std::u16string text = quoted();
        VString value;
        if (!text.empty() &&
            (e = value.SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE)))
            return e;
        e = model->ReplaceSelectedText(&value);
    } else if (verb == "demote") {
        e = model->DemoteParagraph();
    } else if (verb == "promote") {
        e = model->PromoteParagraph();
    } else if (verb == "undo") {
        e = model->Undo();
    } else if (verb == "redo") {
        e = model->Redo();
    } else if (verb == "text" && words.size() >= 2) {
        uint32_t id = 0;
        ISlide* slide = nullptr;
        if ((e = model->GetSlideId(number(0, 0), &id, 0)) || (e = model->GetSlide(id, &slide)))
            return e;
        uint16_t* chars = nullptr;
        uint32_t length = 0;
        // The characters stay usable after the slide is released, and their buffer is freed below
        // whether or not the call succeeded.
        e = object(words[1]) == kPresNotesText ? slide->GetNotesText(&chars, &length)
                                               : slide->GetText(object(words[1]), &chars, &length);
        slide->Release();
        if (e == kQelOk)
            *out += "text \"" + PptxScriptEscape(chars, length) + "\"\n";
        std::free(chars);
    } else {
        *handled = false;
    }
    return e;
}

}  // namespace vistrel
