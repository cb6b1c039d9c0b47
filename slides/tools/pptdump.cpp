// pptdump: prints the structure of a PowerPoint 97-2003 file as the .ppt model reads it: current user,
// user-edit chain (newest first), persist directory, document container, document atom, slide show
// settings and the master, slide and notes lists. For developers and for the peer tests, which compare
// it with an independent walker line for line.
//
//   pptdump FILE.ppt...
//   pptdump --edit SCRIPT FILE.ppt
//   pptdump --slides FILE.ppt...
//   pptdump --texts FILE.ppt|FILE.pptx...
//
// Each file's block starts with "== FILE"; a file the model refuses prints "error NAME". Exit status 0
// when every file was read, 1 otherwise.
//
// A zip package goes to the Open XML model (.pptx, .pptm, .ppsx): the package check,
// main part, slide ids and targets, masters, slide size, default text style levels, theme colours and
// fonts, table styles, show settings, fonts and picture names.
//
// With --edit the file is opened by the model and the script's lines run in order, each printing "ok" or
// "error NAME"; afterwards the file's structure is printed. Objects are named by persist id, records
// inside them by their offset from the object's start:
//   prepare SLIDE              make slide SLIDE (0-based) part of the edit (its container is copied)
//   replace ID AT DATA OLD TEXT  replace OLD bytes at DATA of the record's data by TEXT
//   insert ID AT TYPE TEXT     insert a record of TYPE holding TEXT
//   delete ID AT               delete the record
//   step                       end the undo step
//   undo | redo
//   save | saveas FILE | savecopy FILE
//   suspend | resume           keep the work in the saved state and reopen it
//   modified                   prints "modified 0" or "modified 1"
//   slide goto N               the selection moves to slide N (0-based), as a slide command leaves it
//   slide new | slide duplicate | slide delete   the slide commands on the selected slide
//   slide order ID...          the slides in this order of slide ids
//   slide list                 prints "slides ID:TITLE ..." in list order
//   replaceall "FIND" "WITH"   replace-all through a finder that selects each match in the slide texts
//   select SLIDE TEXT FROM [TO]  select in text object TEXT ("notes": the notes text) of slide SLIDE
//   type TEXT                  types TEXT key by key (\r Enter, \v line break, \uXXXX any unit)
//   insert "TEXT"              replaces the selection by TEXT in one call
//   enter | backspace [N] | delete [N]
//   typing on|off | batch on|off
//   cut | copy | paste         through the clipboard file pptdump_clipboard.bin (raw UTF-16LE)
//   replace "TEXT"             replaces the selected text
//   demote | promote
//   text SLIDE TEXT            prints the text object's characters
//   addtitle SLIDE             the slide's title placeholder, made when it has none; prints its text object
// Every record change is tracked by the change journal before it happens (after it, for an insertion).
// A zip package takes the Open XML model's script instead (slides/pptx/testing/PptxEditScript.h): edit,
// texts, modified, save, saveas, savecopy, suspend, resume, close, kill and open, and the model's edit
// lines above (select, type, enter, backspace, delete, cut, copy, paste, replace, replaceall, demote,
// promote, undo, redo, text, slide ...; the record lines prepare, insert ID and step are the .ppt model's).
//
// With --texts it prints, for either format, per slide its title and body placeholders' texts and its notes
// with white space made one space (the form of the peer tables of slides/tools/tests/data).
//
// With --slides it prints, per slide, the text objects with their runs, resolved properties, bullet texts
// and notes, and every shape record a drawing callback receives; then the master styles, fonts and
// pictures.
#include "foundation/text/VString.h"
#include "slides/model/records/IFindEngine.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/testing/PptStructureDump.h"
#include "slides/ppt/testing/PptTextDump.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/testing/PptxDump.h"
#include "slides/pptx/testing/PptxEditScript.h"
#include "slides/pptx/testing/PptxModelLines.h"
#include "wince/Device.h"
#include "wince/Paths.h"

#include "platformlib/streams/VZlibStream.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace vistrel;

namespace {

// A zip signature picks the Open XML model; everything else (compound files first) goes to the .ppt model,
// which names what it refuses.
bool IsZipPackage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    return in.read(head, 4) && std::memcmp(head, "PK\x03\x04", 4) == 0;
}

std::string Status(QelError e) {
    return e == kQelOk ? "ok" : "error " + PptErrorText(e);
}

// A finder for replace-all: from the selection onwards, slide by slide and text object by text object, it
// selects the next occurrence of its text through the model and says when there is none left.
class ScriptFinder final : public IFindEngine {
public:
    ScriptFinder(DPowerPointFile* m, std::u16string text) : model(m), find(std::move(text)) {}
    QelError Find(const VString*, bool* done, uint32_t) override {
        *done = true;
        if (find.empty())
            return kQelOk;
        PresSelection s{};
        QelError e = model->GetSelection(&s);
        if (e != kQelOk)
            return e;
        uint16_t count = 0;
        if ((e = model->GetSlideCount(&count, 0)))
            return e;
        uint32_t slide = s.anchorSlide < count ? s.anchorSlide : 0;
        uint32_t object = s.anchorText < 0x4000 ? s.anchorText : 0;
        uint32_t from = s.anchorText < 0x4000 ? std::max(s.anchorPosition, s.activePosition) : 0;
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
    DPowerPointFile* model;
    std::u16string find;
};

std::u16string Widen(const std::string& utf8) {
    VString v;
    std::u16string out;
    if (v.SetBytes(utf8.data(), uint32_t(utf8.size()), kVStringUtf8) == kQelOk && v.ConvertTo(kVStringUtf16LE) == kQelOk)
        out.assign(reinterpret_cast<const char16_t*>(v.GetWideText()), v.GetLength());
    return out;
}

// The slide list commands of a script line; *handled false when the line is none of them.
QelError RunSlideLine(DPowerPointFile* model, const std::string& line, std::string* out, bool* handled) {
    std::istringstream in(line);
    std::string verb, what;
    in >> verb;
    *handled = true;
    if (verb == "replaceall") {
        std::string find, with;
        in >> std::quoted(find) >> std::quoted(with);
        ScriptFinder finder(model, Widen(find));
        VString replacement;
        QelError e = replacement.SetBytes(with.data(), uint32_t(with.size()), kVStringUtf8);
        uint16_t count = 0;
        if (e == kQelOk)
            e = model->SearchText(&finder, 0, &replacement, &count);
        if (e == kQelOk)
            *out += "replaced " + std::to_string(count) + "\n";
        return e;
    }
    if (verb != "slide") {
        *handled = false;
        return kQelOk;
    }
    in >> what;
    if (what == "goto") {
        uint32_t index = 0;
        in >> index;
        const PresSelection s = model->NormalisedSelection(uint16_t(index), false);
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
            if ((e = model->GetSlideId(i, &id, 0)) || (e = model->GetSlideTitle(id, &title)) ||
                (e = title.ConvertTo(kVStringUtf8)))
                break;
            *out += " " + std::to_string(id) + ":" + std::string(title.GetNarrowText(), title.GetByteLength());
        }
        *out += "\n";
        return e;
    }
    return generalErrInvalidParameter;
}


// The text commands: the selection, typing, deleting, levels, the clipboard and replacing. *handled is
// false for a verb that is not one of them (or is the record form of delete and replace).
QelError RunTextLine(DPowerPointFile* model, const std::string& line, std::string* out, bool* handled) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    std::string rest;
    {
        std::istringstream again(line);
        std::string skip;
        again >> skip;
        std::getline(again >> std::ws, rest);
    }
    *handled = true;
    auto object = [](const std::string& w) -> uint16_t { return w == "notes" ? kPresNotesText : uint16_t(std::stoul(w)); };
    auto number = [&](size_t i, uint32_t fallback) -> uint32_t { return i < words.size() ? uint32_t(std::stoul(words[i])) : fallback; };
    // Outside typing mode the caret moves after every key, which ends the step as the views' caret does.
    auto caretMove = [&]() -> QelError {
        PresSelection s{};
        QelError e = model->GetSelection(&s);
        return e == kQelOk ? model->SetSelection(&s) : e;
    };
    VFile clipboard;
    auto openClipboard = [&]() -> QelError {
        QelError e = clipboard.SetPath(WinceDevicePath(std::filesystem::absolute("pptdump_clipboard.bin").string()).c_str());
        if (e == kQelOk)
            e = std::filesystem::exists("pptdump_clipboard.bin") ? clipboard.Open(kVFileReadWrite) : clipboard.Create();
        return e;
    };
    QelError e = kQelOk;
    if (verb == "select" && words.size() >= 3) {
        const uint16_t slide = uint16_t(std::stoul(words[0]));
        const uint16_t text = object(words[1]);
        const uint32_t from = number(2, 0), to = number(3, from);
        const PresSelection s{slide, text, from, slide, text, to};
        e = model->SetSelection(&s);
    } else if (verb == "addtitle" && words.size() == 1) {
        uint16_t title = 0;
        e = model->AddTitlePlaceholder(uint16_t(std::stoul(words[0])), &title);
        if (e == kQelOk) {
            const PresSelection s{uint16_t(std::stoul(words[0])), title, 0, uint16_t(std::stoul(words[0])), title, 0};
            e = model->SetSelection(&s);
            *out += "title " + std::to_string(title) + "\n";
        }
    } else if (verb == "type") {
        for (char16_t c : PptxScriptUnescape(rest)) {
            const uint16_t unit = c;
            if ((e = model->InsertText(&unit, 1, 0)) != kQelOk || (e = caretMove()) != kQelOk)
                break;
        }
    } else if (verb == "insert" && !words.empty() && words[0][0] == '"') {
        const std::u16string text = PptxScriptUnescape(rest.substr(1, rest.size() >= 2 ? rest.size() - 2 : 0));
        e = model->InsertText(reinterpret_cast<const uint16_t*>(text.data()), uint32_t(text.size()), 0);
        if (e == kQelOk)
            e = caretMove();
    } else if (verb == "enter") {
        const uint16_t mark = 13;
        e = model->InsertText(&mark, 1, 0);
        if (e == kQelOk)
            e = caretMove();
    } else if (verb == "backspace" || (verb == "delete" && words.size() <= 1)) {
        const uint32_t times = number(0, 1);
        for (uint32_t i = 0; i < times && e == kQelOk; ++i) {
            e = model->InsertText(nullptr, 0, verb == "delete" ? 1 : 0);
            if (e == kQelOk)
                e = caretMove();
        }
    } else if (verb == "typing" || verb == "batch") {
        const bool on = !words.empty() && words[0] == "on";
        e = verb == "typing" ? model->SetTypingMode(on) : model->SetBatchEditMode(on);
    } else if (verb == "cut" || verb == "copy" || verb == "paste") {
        if ((e = openClipboard()) != kQelOk)
            return e;
        e = verb == "cut" ? model->CutToClipboard(&clipboard)
            : verb == "copy" ? model->CopyToClipboard(&clipboard)
                             : model->PasteFromClipboard(&clipboard);
        (void)clipboard.Close();
    } else if (verb == "replace" && !words.empty() && words[0][0] == '"') {
        const std::u16string text = PptxScriptUnescape(rest.substr(1, rest.size() >= 2 ? rest.size() - 2 : 0));
        VString value;
        if ((e = value.SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE)))
            return e;
        e = model->ReplaceSelectedText(&value);
    } else if (verb == "demote") {
        e = model->DemoteParagraph();
    } else if (verb == "promote") {
        e = model->PromoteParagraph();
    } else if (verb == "text" && words.size() >= 2) {
        uint32_t id = 0;
        ISlide* slide = nullptr;
        if ((e = model->GetSlideId(uint32_t(std::stoul(words[0])), &id, 0)) || (e = model->GetSlide(id, &slide)))
            return e;
        uint16_t* chars = nullptr;
        uint32_t length = 0;
        e = slide->GetText(object(words[1]), &chars, &length);
        slide->Release();
        if (e == kQelOk)
            *out += "text \"" + PptxScriptEscape(chars, length) + "\"\n";
        std::free(chars);
    } else {
        *handled = false;
    }
    return e;
}

// Runs one script line on the model; ids keeps the temp id across a suspension.
QelError RunLine(DPowerPointFile*& model, TestModelExtender* services, VFile* document, const std::string& line,
                 uint32_t ids[2], std::string* host, std::string* out) {
    bool slideLine = false;
    if (QelError r = RunSlideLine(model, line, out, &slideLine); slideLine)
        return r;
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    DPowerPointChange* journal = nullptr;
    auto at = [&](uint32_t persistId, uint32_t within, uint32_t* offset) -> QelError {
        QelError e = model->FindPersistObject(persistId, offset, nullptr);
        *offset += within;
        return e;
    };
    auto rest = [&]() {
        std::string text;
        std::getline(in >> std::ws, text);
        return text;
    };
    QelError e = kQelOk;
    bool textVerb = false;
    if ((e = RunTextLine(model, line, out, &textVerb)) != kQelOk || textVerb)
        return e;
    if (verb == "prepare") {
        uint32_t index = 0;
        in >> index;
        if (index >= model->Structure().slides.entries.size())
            return ssdmErrSlideNotFound;
        void* atom = nullptr;
        e = model->GetSlidePersistAtom(model->Structure().slides.entries[index].atomOffset, &atom);
        bool copied = false, journalled = false;
        if (e == kQelOk)
            e = model->PrepareSlideForEdit(atom, kPresNotFound, &copied, &journalled);
        std::free(atom);
    } else if (verb == "replace" || verb == "insert" || verb == "delete") {
        uint32_t persistId = 0, within = 0, offset = 0;
        in >> persistId >> within;
        if ((e = model->GetChangeJournal(&journal)) || (e = at(persistId, within, &offset)))
            return e;
        if (verb == "replace") {
            uint32_t data = 0, old = 0;
            in >> data >> old;
            const std::string text = rest();
            if ((e = journal->TrackRecord(offset, false)))
                return e;
            e = model->ReplaceRecordBytes(offset, data, old, uint32_t(text.size()), text.data(), 0, 0);
        } else if (verb == "insert") {
            uint32_t type = 0;
            in >> type;
            const std::string text = rest();
            if ((e = model->InsertRecord(offset, 0, uint16_t(type), uint32_t(text.size()), text.data())))
                return e;
            e = journal->TrackRecord(offset, true);
        } else {
            if ((e = journal->TrackRecord(offset, false)))
                return e;
            e = model->DeleteRecord(offset);
        }
    } else if (verb == "step") {
        if ((e = model->GetChangeJournal(&journal)))
            return e;
        e = journal->EndGroup();
    } else if (verb == "undo") {
        e = model->Undo();
    } else if (verb == "redo") {
        e = model->Redo();
    } else if (verb == "save") {
        e = model->Save();
    } else if (verb == "saveas" || verb == "savecopy") {
        const std::string path = rest();
        const std::string absolute = std::filesystem::absolute(path).string();
        VFile target;
        if ((e = target.SetPath(WinceDevicePath(absolute).c_str())))
            return e;
        e = verb == "saveas" ? model->SaveAs(&target, false) : model->SaveCopy(&target);
        if (e == kQelOk && verb == "saveas") {
            e = document->CopyPathFrom(target);
            *host = absolute;
        }
    } else if (verb == "suspend") {
        if ((e = model->GetTempId(ids)))
            return e;
        e = model->SaveState(nullptr);
        model->Release();
        model = new DPowerPointFile();
        model->UseFixedTempNumber(true);
    } else if (verb == "resume") {
        bool handled = false;
        e = model->OpenFromSavedStateWithServices(document, services, ids, nullptr, &handled);
        if (e == kQelOk && handled)
            e = ssdmErrOpenErrorAlreadyHandled;
    } else if (verb == "modified") {
        bool modified = false;
        e = model->IsModified(&modified);
        if (e == kQelOk)
            *out += "modified " + std::to_string(modified ? 1 : 0) + "\n";
    } else {
        return generalErrInvalidParameter;
    }
    return e;
}

// Opens file with the model, runs the script, prints each line's answer and then the file's structure.
int RunScript(const char* scriptPath, const char* file) {
    std::ifstream script(scriptPath);
    if (!script) {
        std::fprintf(stderr, "pptdump: cannot read %s\n", scriptPath);
        return 2;
    }
    const std::string absolute = std::filesystem::absolute(file).string();
    TestModelExtender services;
    VFile document;
    if (document.SetPath(WinceDevicePath(absolute).c_str()))
        return 2;
    auto* model = new DPowerPointFile();
    model->UseFixedTempNumber(true);
    std::string out;
    QelError e = model->OpenWithServices(&document, &services);
    out += "open " + Status(e) + "\n";
    int status = e == kQelOk ? 0 : 1;
    uint32_t ids[2] = {};
    std::string line, host = absolute;
    while (e == kQelOk && std::getline(script, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const QelError r = RunLine(model, &services, &document, line, ids, &host, &out);
        out += line + ": " + Status(r) + "\n";
        status |= r != kQelOk;
    }
    (void)model->Close();
    model->Release();
    std::string dump;
    // The document may have moved (saveas): the file the model ended on is dumped.
    status |= PptDumpFile(host.c_str(), file, &dump) != kQelOk;
    std::fputs(out.c_str(), stdout);
    std::fputs(dump.c_str(), stdout);
    return status;
}

// ---- Slide texts for the peer tables ----

// A text with its breaks and runs of white space as one space, none at the ends, as UTF-8: the peers
// break paragraphs and lines each their own way.
std::string PeerText(const uint16_t* units, uint32_t length) {
    std::string out;
    bool space = false;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 11 || c == 0xA0 || c == 0x2028 || c == 0x2029) {
            space = !out.empty();
            continue;
        }
        if (c < 0x20 || c == 0xFFFC)
            continue; // fields and objects the peers leave out or spell their own way
        if (space)
            out += ' ';
        space = false;
        char u[5] = {};
        VString::EncodeUtf8Char(c, u);
        out += u;
    }
    return out;
}

// Per slide its title placeholders' texts ("title"), the other placeholders' (body, subtitle, half and
// quarter bodies: "body") and its notes, empty texts left out, in the model's order of text objects.
QelError PeerTexts(IModel* model, std::string* out) {
    uint16_t count = 0;
    if (QelError e = model->GetSlideCount(&count, 0))
        return e;
    *out += "slides " + std::to_string(count) + "\n";
    for (uint16_t i = 0; i < count; ++i) {
        *out += "slide " + std::to_string(i) + "\n";
        uint32_t id = 0;
        ISlide* slide = nullptr;
        if (QelError e = model->GetSlideId(i, &id, 0))
            return e;
        if (QelError e = model->GetSlide(id, &slide))
            return e;
        uint32_t objects = 0;
        QelError e = slide->GetTextObjectCount(&objects);
        for (uint32_t t = 0; e == kQelOk && t < objects; ++t) {
            uint32_t type = 0;
            if (slide->GetTextType(t, &type) != kQelOk)
                continue;
            const bool title = type == kTextTypeTitle || type == kTextTypeCenterTitle;
            const bool body = type == 1 || type == 5 || type == 7 || type == 8;
            if (!title && !body)
                continue;
            uint16_t* chars = nullptr;
            uint32_t n = 0;
            if (slide->GetText(t, &chars, &n) == kQelOk && chars) {
                const std::string text = PeerText(chars, n);
                if (!text.empty())
                    *out += std::string(title ? "title " : "body ") + text + "\n";
            }
            std::free(chars);
        }
        bool has = false;
        if (e == kQelOk && slide->HasNotesText(&has) == kQelOk && has) {
            uint16_t* chars = nullptr;
            uint32_t n = 0;
            if (slide->GetNotesText(&chars, &n) == kQelOk && chars) {
                const std::string text = PeerText(chars, n);
                if (!text.empty())
                    *out += "notes " + text + "\n";
            }
            std::free(chars);
        }
        slide->Release();
        if (e)
            return e;
    }
    return kQelOk;
}

// One file's block for --texts: "== NAME", then the texts, or "error NAME" for a file the model refuses.
int PeerTextsFile(const std::string& absolute, const char* name, std::string* out) {
    *out += std::string("== ") + name + "\n";
    TestModelExtender services;
    services.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
    VFile document;
    if (document.SetPath(WinceDevicePath(absolute).c_str())) {
        *out += "error path\n";
        return 1;
    }
    IModel* model = nullptr;
    QelError e = kQelOk;
    if (IsZipPackage(absolute)) {
        auto* m = new DXmlPowerPointFile();
        model = m;
        e = m->OpenWithServices(&document, &services);
    } else {
        auto* m = new DPowerPointFile();
        m->UseFixedTempNumber(true);
        model = m;
        e = m->OpenWithServices(&document, &services);
    }
    std::string texts;
    if (e == kQelOk)
        e = PeerTexts(model, &texts);
    *out += e == kQelOk ? texts : "error " + PptErrorText(e) + "\n";
    (void)model->Close();
    model->Release();
    return e == kQelOk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pptdump FILE.ppt...\n       pptdump --edit SCRIPT FILE.ppt\n       pptdump --slides FILE.ppt...\n       pptdump --texts FILE.ppt|FILE.pptx...\n");
        return 2;
    }
    // The work files go into a device folder of the tool's own, removed afterwards.
    std::random_device random;
    const std::filesystem::path device =
        std::filesystem::temp_directory_path() / ("pptdump-" + std::to_string(random()));
    std::error_code ec;
    std::filesystem::create_directories(device / "Temp", ec);
    WinceSetDeviceRoot(device.string());
    int status = 0;
    if (std::string(argv[1]) == "--edit") {
        if (argc != 4) {
            std::fprintf(stderr, "usage: pptdump --edit SCRIPT FILE.ppt\n");
            status = 2;
        } else {
            std::string text;
            TestModelExtender services;
            services.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
            status = IsZipPackage(std::filesystem::absolute(argv[3], ec).string())
                         ? PptxRunEditScript(&services, argv[2], argv[3], &text)
                         : RunScript(argv[2], argv[3]);
            std::fputs(text.c_str(), stdout);
        }
    } else if (std::string(argv[1]) == "--texts") {
        for (int i = 2; i < argc; ++i) {
            std::string text;
            status |= PeerTextsFile(std::filesystem::absolute(argv[i], ec).string(), argv[i], &text);
            std::fputs(text.c_str(), stdout);
        }
    } else {
        const bool slides = std::string(argv[1]) == "--slides";
        for (int i = slides ? 2 : 1; i < argc; ++i) {
            const std::string absolute = std::filesystem::absolute(argv[i], ec).string();
            std::string text;
            if (IsZipPackage(absolute)) {
                TestModelExtender services;
                services.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
                status |= PptxDumpFile(&services, absolute, argv[i], &text) != kQelOk;
            } else if (slides)
                status |= PptDumpTextsFile(absolute.c_str(), argv[i], &text) != kQelOk;
            else
                status |= PptDumpFile(absolute.c_str(), argv[i], &text) != kQelOk;
            std::fputs(text.c_str(), stdout);
        }
    }
    WinceSetDeviceRoot("");
    std::filesystem::remove_all(device, ec);
    return status;
}
