// pptdump: prints the structure of a PowerPoint 97-2003 file as the .ppt model reads it: current user,
// user-edit chain (newest first), persist directory, document container, document atom, slide show
// settings and the master, slide and notes lists. For developers and for the peer tests, which compare
// it with an independent walker line for line.
//
//   pptdump FILE.ppt...
//   pptdump --edit SCRIPT FILE.ppt
//   pptdump --slides FILE.ppt...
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
// Every record change is tracked by the change journal before it happens (after it, for an insertion).
//
// With --slides it prints, per slide, the text objects with their runs, resolved properties, bullet texts
// and notes, and every shape record a drawing callback receives; then the master styles, fonts and
// pictures.
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/testing/PptStructureDump.h"
#include "slides/ppt/testing/PptTextDump.h"
#include "slides/pptx/testing/PptxDump.h"
#include "wince/Device.h"
#include "wince/Paths.h"

#include "platformlib/streams/VZlibStream.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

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

// Runs one script line on the model; ids keeps the temp id across a suspension.
QelError RunLine(DPowerPointFile*& model, TestModelExtender* services, VFile* document, const std::string& line,
                 uint32_t ids[2], std::string* host, std::string* out) {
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

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pptdump FILE.ppt...\n       pptdump --edit SCRIPT FILE.ppt\n       pptdump --slides FILE.ppt...\n");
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
            status = RunScript(argv[2], argv[3]);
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
