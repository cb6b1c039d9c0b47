/*
 * Runs a text script of edits against one presentation and collects a line of output for each. The
 * lines are split at each "kill": the stretch before it runs in a child process that ends without
 * closing the model, and its state comes back through a temporary report file, while the lines
 * after the last kill run in this process. ScriptRun carries the document, model and temp id from
 * line to line, so a "resume" can ask for the saved work. At the end the document is dumped,
 * followed by slide texts.
 */
#include "slides/pptx/testing/PptxEditScript.h"

#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/testing/PptxDump.h"
#include "slides/pptx/testing/PptxEdit.h"
#include "slides/pptx/testing/PptxModelLines.h"
#include "wince/ChildProcess.h"
#include "wince/Paths.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace vistrel {

namespace {

std::string ScriptStatus(QelError e) {
    if (e == kQelOk)
        return "ok";
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(e));
    return std::string("error 0x") + text;
}

// A model resource manager that answers every question with "yes" (restore, open anyway).
class ScriptExtender : public TestModelExtender {
public:
    explicit ScriptExtender(TestModelExtender* base) : inner(base) {}
    IModelResourceManager* GetResourceManager(uint32_t) override { return &answers; }
    TestModelExtender* inner;
    TestModelResources answers;
};

std::string ScriptTexts(DXmlPowerPointFile* model, const std::string& part, QelError* e) {
    std::string bytes;
    *e = PptxPartBytes(model, part, &bytes);
    std::string line = "texts " + part;
    for (const std::string& run : PptxTextRuns(bytes))
        line += " \"" + run + "\"";
    return line + "\n";
}

} // namespace

namespace {

// model and live are separate: after a close, a suspend or a failed open the object still exists
// but takes no edits, and the next open or the end of the run releases it. host and document name
// the same file, one as a host path and one as a device path, and must change together. status
// stays 1 once a line has failed.
struct ScriptRun {
    TestModelExtender* services = nullptr;
    ScriptExtender* answering = nullptr;
    VFile document;
    std::string host;
    DXmlPowerPointFile* model = nullptr;
    bool live = false;
    uint32_t ids[2] = {1, 0};
    int status = 0;
    std::string out;
};

// Runs one line; false for "kill".
bool ScriptLine(ScriptRun* run, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    // Gives what is left after the words already read, so it must be called after them. Inner
    // spaces are kept, which lets texts and file names contain them.
    auto rest = [&]() {
        std::string text;
        std::getline(in >> std::ws, text);
        return text;
    };
    DXmlPowerPointFile*& model = run->model;
    std::string printed;
    QelError r = kQelOk;
    if (verb == "kill") {
        if (run->live)
            (void)model->GetTempId(run->ids);
        return false;
    }
    if (verb == "open" || verb == "resume") {
        // Opening over live work is refused; it must be closed or suspended first.
        if (run->live) {
            r = generalErrInvalidParameter;
        } else {
            if (model)
                model->Release();
            model = new DXmlPowerPointFile();
            bool handled = false;
            r = verb == "open" ? model->OpenWithServices(&run->document, run->answering)
                               : model->OpenFromSavedStateWithServices(&run->document, run->answering, run->ids,
                                                                       nullptr, &handled);
            run->live = r == kQelOk;
        }
    } else if (!run->live) {
        r = ssdmErrFileNotRecognized;
    } else if (verb == "edit") {
        std::string part;
        uint32_t index = 0;
        in >> part >> index;
        r = PptxInsertInText(model, part, index, rest());
    } else if (verb == "texts") {
        std::string part;
        in >> part;
        printed = ScriptTexts(model, part, &r);
    } else if (verb == "modified") {
        bool modified = false;
        r = model->IsModified(&modified);
        printed = "modified " + std::to_string(modified ? 1 : 0) + "\n";
    } else if (verb == "save") {
        r = model->Save();
    } else if (verb == "saveas" || verb == "savecopy") {
        const std::string absolute = std::filesystem::absolute(rest()).string();
        VFile target;
        r = target.SetPath(WinceDevicePath(absolute).c_str());
        if (!r)
            r = verb == "saveas" ? model->SaveAs(&target, false) : model->SaveCopy(&target);
        if (!r && verb == "saveas") {
            // From here on the script works on the new file: a later open, the clipboard's folder
            // and the final dump follow it. savecopy leaves both paths alone.
            r = run->document.CopyPathFrom(target);
            run->host = absolute;
        }
    } else if (verb == "suspend") {
        // The temp id is taken while the model is live, because resume passes it back when it
        // opens the saved state.
        r = model->GetTempId(run->ids);
        if (!r)
            r = model->SaveState(nullptr);
        run->live = false;
    } else if (verb == "close") {
        r = model->Close();
        run->live = false;
    } else {
        bool handled = false;
        // The clipboard file lies beside the document.
        const std::string clipboard =
            (std::filesystem::path(run->host).parent_path() / "pptdump_clipboard.bin").string();
        // Verbs unknown here go to the model lines; one unknown there too is reported as an
        // invalid parameter.
        r = PptxRunModelLine(model, line, clipboard, &printed, &handled);
        if (!handled)
            r = generalErrInvalidParameter;
    }
    run->out += printed + line + ": " + ScriptStatus(r) + "\n";
    run->status |= r != kQelOk;
    return true;
}

// The lines up to a "kill" run in a child process, which ends there as a killed program does: nothing
// closed, nothing flushed. Its output, status, temp id and document path come back through a file.
void ScriptSegmentInChild(ScriptRun* run, const std::vector<std::string>& lines, size_t from, size_t kill) {
    const std::string report =
        (std::filesystem::temp_directory_path() / ("pptdump-kill-" + std::to_string(WinceHostProcessId()))).string();
    // Buffered output is written before the child starts, so that a child that begins as a copy of
    // this process does not print it again.
    std::fflush(nullptr);
    const int end = WinceRunInChild([&] {
        for (size_t i = from; i < kill; ++i)
            (void)ScriptLine(run, lines[i]);
        if (run->live)
            (void)run->model->GetTempId(run->ids);
        // The unnamed stream is destroyed, and so written out, at the end of this statement,
        // before the child ends. The first line holds status, ids and path; all that follows is
        // output.
        std::ofstream(report, std::ios::binary) << run->status << ' ' << run->ids[0] << ' ' << run->ids[1] << ' '
                                                << run->host << '\n'
                                                << run->out << lines[kill] << ": ok\n";
        WinceEndChild(0);
    });
    if (end != 0) {
        run->out += lines[kill] + ": error the run could not be started\n";
        run->status = 1;
        return;
    }
    std::ifstream in(report, std::ios::binary);
    int childStatus = 1;
    std::string host;
    in >> childStatus >> run->ids[0] >> run->ids[1] >> std::ws;
    // The path is read as a whole line because it may hold spaces.
    std::getline(in, host);
    run->status |= childStatus;
    // A saveas in the child moved the document, and this process has to follow it.
    if (host != run->host) {
        run->host = host;
        (void)run->document.SetPath(WinceDevicePath(host).c_str());
    }
    // Replaces rather than appends: the child started from the output so far and wrote all of it
    // back.
    run->out = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(report);
}

} // namespace

int PptxRunEditScript(TestModelExtender* services, const std::string& scriptPath, const std::string& hostPath,
                      std::string* out) {
    std::ifstream script(scriptPath);
    if (!script)
        return 2;
    std::vector<std::string> lines;
    for (std::string line; std::getline(script, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    ScriptExtender answering(services);
    answering.makeZlibStream = services->makeZlibStream;
    ScriptRun run;
    run.services = services;
    run.answering = &answering;
    run.host = std::filesystem::absolute(hostPath).string();
    if (run.document.SetPath(WinceDevicePath(run.host).c_str()))
        return 2;
    // "open" first, in whichever process runs the first lines.
    lines.insert(lines.begin(), "open");
    size_t from = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("kill", 0) != 0)
            continue;
        ScriptSegmentInChild(&run, lines, from, i);
        from = i + 1;
    }
    for (size_t i = from; i < lines.size(); ++i)
        (void)ScriptLine(&run, lines[i]);
    if (run.live)
        (void)run.model->Close();
    if (run.model)
        run.model->Release();
    int status = run.status;
    *out += run.out;
    // The document as the script left it, and the texts of its slides.
    std::string dump;
    status |= PptxDumpFile(services, run.host, hostPath, &dump) != kQelOk;
    *out += dump;
    DXmlPowerPointFile* reader = new DXmlPowerPointFile();
    VFile copy;
    // These texts are read through a fresh model from this device path, not from run.host, and
    // with the caller's own services instead of the ones that answer yes.
    if (copy.SetPath(u"\\My Documents\\dump.pptx") == kQelOk && reader->OpenWithServices(&copy, services) == kQelOk) {
        for (const std::string& part : PptxSlidePartList(reader)) {
            QelError t = kQelOk;
            *out += ScriptTexts(reader, part, &t);
            status |= t != kQelOk;
        }
        (void)reader->Close();
    }
    reader->Release();
    return status;
}

}  // namespace vistrel
