// The .docx model on a large LibreOffice-written package, against LibreOffice and Info-ZIP in the same
// run. The package (about 40,000 paragraphs with lists and tables) is written by python-docx and
// converted by LibreOffice (word/docx/model/tools/make_large_docx.py), once, into bench/ of the build
// folder; the 4x package repeats its body four times in the same XML. Without LibreOffice everything is
// skipped.
//   BM_DocxFirstScreen/1 and /4: docx_first_screen (open, then the text and formats of 60 paragraphs) as
//     a child; wall time and peak resident memory from wait4 (peak_MB). /4 also gives rss_growth, its
//     peak over /1's (goal <= 1.2).
//   BM_LibreOfficeToText: soffice --headless --convert-to txt of the same 1x package; time_ratio and
//     rss_ratio are ours over LibreOffice's (goals <= 0.2 and <= 0.1).
//   BM_DocxSaveAfterEdit: one recorded insertion into the main part, then Save (timed alone), on a fresh
//     copy each time. BM_ZipReplaceEntries: Info-ZIP zip replacing the same entries in a fresh copy;
//     save_ratio is ours over zip's (goal <= 10).
#include "foundation/io/VFile.h"
#include "wince/Paths.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/model/DXmlWordModel.h"
#include "word/docx/model/DocxPackageXml.h"
#include "word/model/streams/DataStream.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

namespace {

namespace fs = std::filesystem;

struct DocxBenchRun {
    bool ok = false;
    double seconds = 0;
    double peakMb = 0;
};

double gOursSeconds = 0, gOursPeakMb = 0, gOursSaveSeconds = 0, gOursSaveProgramSeconds = 0;

std::string DocxBenchFolder() {
    return BinaryDir() + "/bench/docx-model";
}

// The 1x package (made by LibreOffice) or the 4x one (its body four times); empty when it cannot be made.
std::string DocxBenchPackage(int times) {
    const std::string folder = DocxBenchFolder();
    const std::string one = folder + "/large-1x.docx";
    const std::string path = folder + "/large-" + std::to_string(times) + "x.docx";
    std::error_code ec;
    if (fs::exists(path, ec))
        return path;
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        return "";
    fs::create_directories(folder, ec);
    if (!fs::exists(one, ec)) {
        const std::string command = "/usr/bin/python3 '" + SourceDir() +
                                    "/word/docx/model/tools/make_large_docx.py' '" + one + "' 40000";
        if (std::system(command.c_str()) != 0)
            return "";
    }
    if (times != 1) {
        const std::string command = "/usr/bin/python3 '" + SourceDir() +
                                    "/word/docx/model/tools/repeat_docx_body.py' '" + one + "' '" + path +
                                    "' " + std::to_string(times);
        if (std::system(command.c_str()) != 0)
            return "";
    }
    return fs::exists(path, ec) ? path : "";
}

// Runs argv in a child; its wall time and its own peak resident memory (wait4).
DocxBenchRun DocxBenchSpawn(const std::vector<std::string>& args, const std::string& folder = "") {
    DocxBenchRun run;
    long peakKb = 0;
    run.ok = RunProgramMeasured(args, {}, folder, &run.seconds, &peakKb);
    run.peakMb = double(peakKb) / 1024.0;
    return run;
}

void BM_DocxFirstScreen(benchmark::State& state) {
    const std::string path = DocxBenchPackage(int(state.range(0)));
    if (path.empty())
        return state.SkipWithError("no LibreOffice to make the large package");
    static double onePeakMb = 0;
    double total = 0, peak = 0;
    for (auto _ : state) {
        const DocxBenchRun run = DocxBenchSpawn({BinaryDir() + "/bench/docx_first_screen", path, "60"});
        if (!run.ok)
            return state.SkipWithError("docx_first_screen failed");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
    }
    state.counters["peak_MB"] = peak;
    if (state.range(0) == 1) {
        gOursSeconds = total / double(state.iterations());
        gOursPeakMb = onePeakMb = peak;
    } else if (onePeakMb > 0) {
        state.counters["rss_growth"] = peak / onePeakMb;
    }
}
BENCHMARK(BM_DocxFirstScreen)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LibreOfficeToText(benchmark::State& state) {
    const std::string path = DocxBenchPackage(1);
    if (path.empty())
        return state.SkipWithError("no LibreOffice");
    if (LibreOfficeProfileArgument().empty())
        return state.SkipWithError("no kept LibreOffice profile");
    const std::string out = DocxBenchFolder() + "/lo-text";
    double total = 0, peak = 0;
    for (auto _ : state) {
        const DocxBenchRun run =
            DocxBenchSpawn({"soffice", LibreOfficeProfileArgument(), "--headless", "--invisible", "--nologo",
                            "--norestore", "--convert-to", "txt:Text", "--outdir", out, path});
        if (!run.ok)
            return state.SkipWithError("soffice failed");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
        peak = std::max(peak, run.peakMb);
    }
    const double seconds = total / double(state.iterations());
    state.counters["peak_MB"] = peak;
    if (gOursSeconds > 0 && seconds > 0)
        state.counters["time_ratio"] = gOursSeconds / seconds;
    if (gOursPeakMb > 0 && peak > 0)
        state.counters["rss_ratio"] = gOursPeakMb / peak;
}
BENCHMARK(BM_LibreOfficeToText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// One recorded insertion at the start of the main part's first w:t, as one change.
QelError DocxBenchEdit(DXmlWordModel& model) {
    std::string xml;
    if (QelError e = model.mainPart->Flush())
        return e;
    if (QelError e = DocxReadStream(model.PartStream(kXmlPartMainDoc), &xml))
        return e;
    size_t at = xml.find("<w:t>");
    if (at == std::string::npos)
        at = xml.find("<w:t ");
    const size_t close = at == std::string::npos ? at : xml.find('>', at);
    if (close == std::string::npos)
        return wpdmErrNotFound;
    QelError e = model.BeginChange(kChangeKindText, 1);
    if (e == kQelOk)
        e = model.mainPart->dataStream->Seek(0, int32_t(close + 1));
    if (e == kQelOk)
        e = model.mainPart->RecordInsertion("Edit ", 5);
    const QelError ended = model.EndChange();
    return e ? e : ended;
}

// The names the save rewrites in this package, as the zip stores them.
std::vector<std::string> DocxBenchSavedEntries(const DXmlWordModel& model) {
    std::vector<std::string> names = {"[Content_Types].xml"};
    for (uint32_t i : {kDocxNameMain, kDocxNameFootnotes, kDocxNameEndnotes, kDocxNameComments,
                       kDocxNameStyles, kDocxNameFonts, kDocxNameNumbering})
        if (!model.partNames[i].empty())
            names.push_back(model.partNames[i]);
    for (uint32_t i : {kDocxNameMain, kDocxNameFootnotes, kDocxNameEndnotes, kDocxNameComments})
        if (!model.partNames[i].empty())
            names.push_back(DXmlWordModel::GetRelationshipsName(model.partNames[i]));
    return names;
}

std::vector<std::string> gSavedEntries;

void BM_DocxSaveAfterEdit(benchmark::State& state) {
    const std::string path = DocxBenchPackage(1);
    if (BenchWorkOnce()) {
        // The same work as a process of its own: a fresh copy opened, edited and saved.
        bool saved = false;
        if (!path.empty()) {
            TestDevice device;
            std::error_code ec;
            fs::create_directories(device.HostPath("/Temp"), ec);
            fs::create_directories(device.HostPath("/My Documents"), ec);
            fs::copy_file(path, device.HostPath("/My Documents/save.docx"), fs::copy_options::overwrite_existing, ec);
            TestModelExtender extender;
            auto model = std::make_unique<DXmlWordModel>();
            VFile source;
            uint32_t flags = 0;
            saved = !ec && !source.SetPath(u"\\My Documents\\save.docx") &&
                    !model->LoadDocument(&source, &extender, 0, 0, nullptr, &flags, 0) && !DocxBenchEdit(*model) &&
                    !model->Save() && !model->CloseDocument();
        }
        std::_Exit(saved ? 0 : 1);
    }
    if (path.empty())
        return state.SkipWithError("no LibreOffice to make the large package");
    TestDevice device;
    std::error_code ec;
    fs::create_directories(device.HostPath("/Temp"), ec);
    fs::create_directories(device.HostPath("/My Documents"), ec);
    const std::string copy = device.HostPath("/My Documents/save.docx");
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
        TestModelExtender extender;
        auto model = std::make_unique<DXmlWordModel>();
        VFile source;
        uint32_t flags = 0;
        if (ec || source.SetPath(u"\\My Documents\\save.docx") ||
            model->LoadDocument(&source, &extender, 0, 0, nullptr, &flags, 0) || DocxBenchEdit(*model))
            return state.SkipWithError("the large package does not open or take the edit");
        gSavedEntries = DocxBenchSavedEntries(*model);
        const auto start = std::chrono::steady_clock::now();
        const QelError saved = model->Save();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (saved || model->CloseDocument())
            return state.SkipWithError("the save failed");
        state.SetIterationTime(seconds);
        total += seconds;
        state.ResumeTiming();
    }
    gOursSaveSeconds = total / double(state.iterations());
    long kb = 0;
    if (RunBenchmarkOnce(__func__, &gOursSaveProgramSeconds, &kb))
        state.counters["program_save_ms"] = gOursSaveProgramSeconds * 1000;
}
BENCHMARK(BM_DocxSaveAfterEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZipReplaceEntries(benchmark::State& state) {
    const std::string path = DocxBenchPackage(1);
    if (path.empty() || gSavedEntries.empty() || std::system("command -v zip >/dev/null 2>&1") != 0)
        return state.SkipWithError("no package, no saved entries or no zip");
    // The entries as files under a folder of their own, taken from the package once.
    const std::string folder = DocxBenchFolder() + "/zip-entries";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (std::system(("cd '" + folder + "' && unzip -q -o '" + path + "'").c_str()) != 0)
        return state.SkipWithError("unzip failed");
    const std::string copy = DocxBenchFolder() + "/zip-copy.docx";
    std::vector<std::string> args = {"zip", "-q", copy};
    for (const std::string& name : gSavedEntries)
        args.push_back(name);
    double total = 0;
    for (auto _ : state) {
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
        const DocxBenchRun run = DocxBenchSpawn(args, folder);
        if (ec || !run.ok)
            return state.SkipWithError("zip failed");
        state.SetIterationTime(run.seconds);
        total += run.seconds;
    }
    const double seconds = total / double(state.iterations());
    if (gOursSaveProgramSeconds > 0 && seconds > 0)
        state.counters["save_ratio"] = gOursSaveProgramSeconds / seconds;
}
BENCHMARK(BM_ZipReplaceEntries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

}  // namespace scribon
