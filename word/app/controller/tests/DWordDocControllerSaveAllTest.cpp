// Every document the controller opens saves in place with a typed word, and the peers (antiword,
// python-docx) read the saved file back with the rest of its text as it was; the documents it does not
// open are of an older Word version. The made documents of data/open_save hold the structures that were
// refused or lost before: a picture's reader open while saving, a padded paragraph exception, a style
// index past the sheet, a template, a content control bound to the title.
#include "word/app/controller/tests/ControllerRun.h"
#include "word/app/samples/tests/ScribonRunSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace scribon {

namespace {

const char* const kTyped = "Zq ";

std::string FixturePath(const std::string& name) {
    return SourceDir() + "/word/app/controller/tests/data/open_save/" + name;
}

std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    std::string e = dot == std::string::npos ? "" : name.substr(dot);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e;
}

std::vector<std::string> Documents(const std::string& folder, const std::vector<std::string>& extensions) {
    std::vector<std::string> out;
    const std::string root = CorpusPath(folder);
    if (root.empty() || !std::filesystem::is_directory(root))
        return out;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (std::find(extensions.begin(), extensions.end(), Extension(entry.path().string())) !=
            extensions.end())
            out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// What became of one document.
struct SaveOutcome {
    std::string name;
    QelError load = kQelOk;
    uint32_t kind = 0;
    QelError save = kQelOk;
    std::string savedCopy; // host path of the saved file
};

QelError TypeAtStart(DWordDocController& c, const char* text) {
    QelError e = ControllerRun::Select(c, 0, 0);
    VString v;
    if (e == kQelOk)
        e = v.SetBytes(text, uint32_t(strlen(text)), kVStringCp1252);
    return e ? e : c.InsertText(&v);
}

// Opens a copy of the document with the view drawing its first screen, types at its start and saves in
// place; the saved file is copied to keep.
SaveOutcome OpenTypeSave(const std::string& hostPath, const std::string& keep) {
    SaveOutcome out;
    out.name = hostPath.substr(hostPath.rfind('/') + 1);
    const std::string local = "d" + Extension(out.name);
    ControllerViewWorld w;
    std::string bytes;
    if (!ReadHostFile(hostPath, bytes) || !WriteHostFile(w.HostPath(local), bytes)) {
        out.load = generalErrInvalidParameter;
        return out;
    }
    VFile file;
    (void)file.SetPath(ControllerViewWorld::DevicePath(local).c_str());
    uint32_t lineEnd = 0;
    (void)w.controller.DetectFileType(&file, &out.kind, &lineEnd);
    DocumentId id{};
    out.load = w.Load(local, &id);
    if (out.load != kQelOk)
        return out;
    // The pictures of the document's start are held open as the program's picture cache holds them
    // while they are shown: readers of the document's own file, sharing it with readers only.
    std::vector<IQelStream*> shown;
    IModel* model = w.controller.GetModel();
    uint32_t start = 0, end = 0;
    EXPECT_EQ(model->GetStoryRange(kStoryMain, &start, &end), kQelOk);
    for (uint32_t p = start; p < end && p < start + 2000; ++p) {
        uint32_t kind = 0, flags = 0;
        PictureRecord record{};
        if (model->GetCharClass(kStoryMain, p, &kind, &flags) == kQelOk && kind == 15 &&
            model->GetPictureData(kStoryMain, p, 0, &record) == kQelOk && record.pictureData)
            shown.push_back(record.pictureData);
    }
    EXPECT_EQ(TypeAtStart(w.controller, kTyped), kQelOk) << out.name;
    out.save = w.controller.Save(&id);
    for (IQelStream* stream : shown)
        stream->Release();
    EXPECT_EQ(w.controller.Close(), kQelOk) << out.name;
    if (ReadHostFile(w.HostPath(local), bytes) && WriteHostFile(keep, bytes))
        out.savedCopy = keep;
    return out;
}

// Whether the model itself reads the typed word from a saved file.
bool ModelReadsTyped(const std::string& hostPath) {
    ControllerViewWorld w;
    std::string bytes;
    const std::string local = "r" + Extension(hostPath);
    return ReadHostFile(hostPath, bytes) && WriteHostFile(w.HostPath(local), bytes) &&
           w.Load(local) == kQelOk && RunMainText(w.controller).find("Zq") != std::string::npos;
}

// The peers' texts of the files, by path ("!! reason" when a peer cannot read one).
std::map<std::string, std::string> PeerTexts(const std::vector<std::string>& paths) {
    std::string command = "/usr/bin/python3 '" + FixturePath("peer_text.py") + "'";
    for (const std::string& p : paths)
        command += " '" + p + "'";
    const std::string output = CommandOutput(command + " 2>/dev/null");
    std::map<std::string, std::string> texts;
    std::string current;
    for (size_t at = 0; at < output.size();) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(at, end - at);
        if (line.rfind("== ", 0) == 0)
            current = line.substr(3), texts[current];
        else if (!current.empty())
            texts[current] += line + "\n";
        at = end + 1;
    }
    return texts;
}

// The text without white space (peers wrap and space their lines as they like) and without the first
// typed word; with loose, also without the marks of notes ("[1]", "[?]") and the rules antiword draws
// above their texts.
std::string Comparable(std::string text, bool dropTyped, bool loose) {
    if (loose) {
        std::string kept;
        for (size_t i = 0; i < text.size(); ++i) {
            const size_t close = text[i] == '[' ? text.find(']', i) : std::string::npos;
            if (close != std::string::npos && close - i <= 4) {
                i = close;
                continue;
            }
            if (text[i] != '-')
                kept += text[i];
        }
        text = kept;
    }
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
               text.end());
    const size_t typed = text.find("Zq");
    if (dropTyped && typed != std::string::npos)
        text.erase(typed, 2);
    return text;
}

bool HavePeers() {
    return CommandOutput("/usr/bin/python3 -c 'import docx; print(1)' 2>/dev/null") == "1\n" &&
           CommandOutput("antiword -h 2>&1; true").find("antiword") != std::string::npos;
}

// Documents whose start takes no typed word, with the reason.
const std::map<std::string, std::string> kNotTyped = {
    {"Bug54771a.docx", "it starts inside a content control bound to a document property"},
};
// Documents whose peer reading changes in ways of the peer's own, with the reason.
const std::map<std::string, std::string> kLooseReading = {
    {"test-fields.doc",
     "antiword ties no note of a fast-saved file to its reference ([?]); LibreOffice reads "
     "every note and reference of the saved file as of the original"},
};

void SaveEverything(const std::vector<std::string>& files) {
    TestDevice keepFolder;
    std::vector<SaveOutcome> outcomes;
    for (size_t i = 0; i < files.size(); ++i)
        outcomes.push_back(OpenTypeSave(files[i], keepFolder.Root() + "/" + std::to_string(i) + "-" +
                                                      files[i].substr(files[i].rfind('/') + 1)));
    std::vector<const SaveOutcome*> saved;
    std::vector<std::string> peerPaths;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const SaveOutcome& o = outcomes[i];
        SCOPED_TRACE(o.name);
        if (o.load != kQelOk) {
            // Only the documents of an older Word version are refused.
            EXPECT_EQ(o.kind, kFileKindOldDoc) << std::hex << o.load;
            continue;
        }
        EXPECT_EQ(o.save, kQelOk) << std::hex << o.save;
        if (o.save != kQelOk || o.savedCopy.empty())
            continue;
        saved.push_back(&o);
        peerPaths.push_back(files[i]);
        peerPaths.push_back(o.savedCopy);
    }
    EXPECT_GT(saved.size(), files.size() / 2);
    const bool peers = HavePeers();
    const std::map<std::string, std::string> peer =
        peers ? PeerTexts(peerPaths) : std::map<std::string, std::string>{};
    size_t compared = 0;
    for (size_t i = 0; i < saved.size(); ++i) {
        const SaveOutcome& o = *saved[i];
        SCOPED_TRACE(o.name);
        const bool typed = kNotTyped.count(o.name) == 0;
        const auto original = peer.find(peerPaths[2 * i]), now = peer.find(peerPaths[2 * i + 1]);
        if (original == peer.end() || original->second.rfind("!! ", 0) == 0) {
            // No peer reads this document: the model's own reading of the saved file.
            EXPECT_EQ(ModelReadsTyped(o.savedCopy), typed);
            continue;
        }
        ASSERT_NE(now, peer.end());
        ASSERT_EQ(now->second.rfind("!! ", 0), std::string::npos) << now->second;
        EXPECT_EQ(now->second.find("Zq") != std::string::npos, typed) << now->second;
        const bool loose = kLooseReading.count(o.name) != 0;
        EXPECT_EQ(Comparable(now->second, typed, loose), Comparable(original->second, false, loose));
        ++compared;
    }
    if (!peers)
        GTEST_SKIP() << "antiword or python-docx missing: only the model read the saved files back";
    EXPECT_GT(compared, saved.size() / 2);
}

} // namespace

TEST(DWordDocControllerSaveAll, EveryWordDocumentThatOpensSavesAndReadsBack) {
    const auto files = Documents("ole2/doc", {".doc"});
    if (files.empty())
        GTEST_SKIP() << "no corpus";
    SaveEverything(files);
}

TEST(DWordDocControllerSaveAll, EveryPackageThatOpensSavesAndReadsBack) {
    const auto files = Documents("ooxml/docx", {".docx", ".docm", ".dotx"});
    if (files.empty())
        GTEST_SKIP() << "no corpus";
    SaveEverything(files);
}

// The made documents that were refused or could not be saved before.
TEST(DWordDocControllerSaveAll, MadeDocumentsOfTheRefusedKindsSave) {
    std::vector<std::string> files;
    for (const char* name : {"scripts-and-picture.docx", "template-type.docx", "template.dotx",
                             "padded-exception.doc", "style-past-sheet.doc"})
        files.push_back(FixturePath(name));
    SaveEverything(files);
}

TEST(DWordDocControllerSaveAll, AFarEastWord95IdentifierIsAnOlderVersion) {
    ControllerViewWorld w;
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(FixturePath("older-ident.doc"), bytes));
    ASSERT_TRUE(WriteHostFile(w.HostPath("old.doc"), bytes));
    VFile file;
    ASSERT_EQ(file.SetPath(ControllerViewWorld::DevicePath("old.doc").c_str()), kQelOk);
    uint32_t kind = 0, lineEnd = 0;
    ASSERT_EQ(w.controller.DetectFileType(&file, &kind, &lineEnd), kQelOk);
    EXPECT_EQ(kind, kFileKindOldDoc);
}

// Text standing for the title in two content controls bound to it (one inside a paragraph, one around a
// paragraph) is not edited, so the saved title and the controls still say the same; the text around
// them is edited as any.
TEST(DWordDocControllerSaveAll, ControlsBoundToTheTitleKeepTheTitlesText) {
    ControllerViewWorld w;
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(FixturePath("bound-title.docx"), bytes));
    ASSERT_TRUE(WriteHostFile(w.HostPath("b.docx"), bytes));
    DocumentId id{};
    ASSERT_EQ(w.Load("b.docx", &id), kQelOk);
    DWordDocController& c = w.controller;
    const std::string title = "Quarterly Report";
    const std::string before = RunMainText(c);
    const uint32_t inline_ = uint32_t(before.find(title));
    const uint32_t block = uint32_t(before.find(title, inline_ + 1));
    ASSERT_NE(block, uint32_t(std::string::npos)) << before;
    struct Edit {
        const char* what;
        uint32_t from, to;
        const char* text; // nullptr: Backspace
    } const refused[] = {
        {"typing inside the inline control", inline_ + 3, inline_ + 3, "Zq"},
        {"typing at its first character", inline_, inline_, "Zq"},
        {"typing after its last character", inline_ + 16, inline_ + 16, "Zq"},
        {"replacing a word of it", inline_, inline_ + 9, "Annual"},
        {"Backspace inside it", inline_ + 4, inline_ + 4, nullptr},
        {"typing inside the paragraph's control", block + 5, block + 5, "Zq"},
        {"deleting from before it into it", block - 3, block + 4, ""},
    };
    for (const Edit& edit : refused) {
        ASSERT_EQ(ControllerRun::Select(c, edit.from, edit.to), kQelOk) << edit.what;
        VString text;
        ASSERT_EQ(text.SetBytes(edit.text ? edit.text : "", edit.text ? uint32_t(strlen(edit.text)) : 0,
                                kVStringCp1252),
                  kQelOk);
        ASSERT_EQ(edit.text ? c.InsertText(&text) : c.DeleteBackward(), kQelOk) << edit.what;
        EXPECT_EQ(RunMainText(c), before) << edit.what;
    }
    // The paragraph between the controls takes a word.
    const uint32_t between = uint32_t(before.find("Between"));
    ASSERT_EQ(ControllerRun::Select(c, between, between), kQelOk);
    VString word;
    ASSERT_EQ(word.SetBytes("Zq ", 3, kVStringCp1252), kQelOk);
    ASSERT_EQ(c.InsertText(&word), kQelOk);
    EXPECT_NE(RunMainText(c).find("Zq Between"), std::string::npos);
    ASSERT_EQ(c.Save(&id), kQelOk);
    ASSERT_EQ(c.Close(), kQelOk);
    if (CommandOutput("/usr/bin/python3 -c 'import docx; print(1)' 2>/dev/null") != "1\n")
        GTEST_SKIP() << "no python-docx";
    // python-docx's reading of the saved package: its title, and the text of each control.
    const std::string read =
        CommandOutput("/usr/bin/python3 -c 'import docx, sys\n"
                      "d = docx.Document(sys.argv[1]); print(d.core_properties.title)\n"
                      "W = \"{http://schemas.openxmlformats.org/wordprocessingml/2006/main}\"\n"
                      "for sdt in d.element.body.iter(W + \"sdtContent\"):\n"
                      "    print(\"\".join(t.text or \"\" for t in sdt.iter(W + \"t\")))\n"
                      "print(\"Zq Between\" in \"\".join(p.text for p in d.paragraphs))' '" +
                      w.HostPath("b.docx") + "' 2>&1");
    EXPECT_EQ(read, title + "\n" + title + "\n" + title + "\nTrue\n");
}

}  // namespace scribon
