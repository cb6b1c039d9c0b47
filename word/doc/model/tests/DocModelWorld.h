// What the .doc model's tests stand on: a test device with the platform double and a notice recorder
// (which answers password requests from a script), corpus files copied onto the device, patched copies
// of a .doc whose FIB bytes a test changes, and the story texts the test world reads for comparison.
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "foundation/text/VString.h"
#include "platformlib/streams/VZlibStream.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/doc/drawing/DShapeMgr.h"
#include "word/doc/model/DWordModel.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/model/tests/ModelTestWorld.h"
#include "word/model/plex/DPlex.h"
#include "word/model/plex/DRangePlex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

// The host offset of a stream's first byte in a compound file whose stream lies in regular sectors (at
// least 4096 bytes), or -1.
inline long DocModelStreamFileOffset(const std::string& hostPath, const char* stream) {
    VFile file;
    if (file.SetPath(WinceDevicePath(hostPath).c_str())) return -1;
    OleStorageState* storage = nullptr;
    if (OleStorageOpen(&file, 0, &storage)) return -1;
    OleDirEntry entry{};
    const bool found = OleStorageFindEntry(storage, stream, &entry) == kQelOk;
    (void)OleStorageClose(storage);
    if (!found || entry.size < 4096) return -1;
    std::string bytes;
    if (!ReadHostFile(hostPath, bytes) || bytes.size() < 512) return -1;
    const uint32_t shift = uint8_t(bytes[30]) | uint32_t(uint8_t(bytes[31])) << 8;
    const long sector = 1L << shift;
    return sector * (long(entry.start) + 1);
}

class DocModelWorld {
public:
    DocModelWorld() {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/My Documents"));
        for (uint32_t channel : {kChannelPassword, kChannelDataChange})
            (void)ListenerMapAdd(&extender.listeners, channel, &recorder);
        // The platform library's inflating stream, as the program gets it from the loaded library.
        extender.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
        extender.setZlibSource = [](IQelStream* zlibStream, IQelStream* source) -> QelError {
            return static_cast<IQelZlibStream*>(zlibStream)->SetSourceStream(source);
        };
    }
    ~DocModelWorld() { ListenerMapClear(&extender.listeners); }

    static std::u16string DevicePath(const std::string& name) {
        std::u16string p = u"\\My Documents\\";
        for (char c : name) p += char16_t(c);
        return p;
    }
    std::string HostPath(const std::string& name) const { return device.HostPath("/My Documents/" + name); }

    // Copies a host file onto the device under name; with patch the bytes of its "WordDocument" stream
    // (from the stream's start) may be changed first. False when the copy or the patch fails.
    bool Place(const std::string& hostPath, const std::string& name,
               const std::function<void(uint8_t* wordDocument)>& patch = nullptr) {
        std::string bytes;
        if (!ReadHostFile(hostPath, bytes)) return false;
        if (patch) {
            const long at = DocModelStreamFileOffset(hostPath, "WordDocument");
            if (at < 0 || size_t(at) + 1024 > bytes.size()) return false;
            patch(reinterpret_cast<uint8_t*>(bytes.data()) + at);
        }
        return WriteHostFile(HostPath(name), bytes);
    }

    // A new model loading a device document for the first time.
    QelError Load(std::unique_ptr<DWordModel>& model, const std::string& name, uint32_t* loadFlags = nullptr) {
        model = std::make_unique<DWordModel>();
        VFile file;
        QelError e = file.SetPath(DevicePath(name).c_str());
        uint32_t flags = 0;
        if (e == kQelOk) e = model->LoadDocument(&file, &extender, 0, 0, nullptr, loadFlags ? loadFlags : &flags, 0);
        return e;
    }
    // A new model opening a document under a known id (mode 1 restore, 2 discard).
    QelError Open(std::unique_ptr<DWordModel>& model, const std::string& name, DocumentId id, uint32_t mode) {
        model = std::make_unique<DWordModel>();
        VFile file;
        QelError e = file.SetPath(DevicePath(name).c_str());
        if (e == kQelOk) e = model->OpenDocument(&file, &extender, &id, nullptr, mode);
        return e;
    }

    // The names of the files in the device's temporary folder.
    std::vector<std::string> WorkFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(device.HostPath("/Temp")))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string WorkFilePath(const std::string& id, const char* name) const {
        return device.HostPath("/Temp/" + id + name);
    }

    TestDevice device;
    ModelNoticeRecorder recorder;
    TestModelExtender extender;
};

// Every plex of the model whose count and stored length disagree: a plex of n entries stores n + 1 CPs
// and n elements (4 + n * (element size + 4) bytes), an empty one nothing or its final CP alone. Held
// entries are written first, as a save does.
inline std::string PlexLengthMismatches(DWordModel& model) {
    EXPECT_EQ(model.FlushChanges(), 0u);
    std::vector<DPlex*> plexes;
    for (uint32_t i = 0; i < kDocObjectCount; ++i)
        if (auto* plex = dynamic_cast<DPlex*>(model.objects[i])) plexes.push_back(plex);
    auto add = [&](auto*... more) { (plexes.push_back(more), ...); };
    if (model.bookmarks) add(model.bookmarks->startPlex, model.bookmarks->endPlex);
    if (model.commentRefs) add(model.commentRefs->startPlex, model.commentRefs->endPlex);
    if (DShapeMgr* shapes = model.shapes)
        add(shapes->mainAnchors, shapes->headerAnchors, shapes->textBoxes, shapes->headerTextBoxes,
            shapes->textBoxBreaks, shapes->headerTextBoxBreaks);
    std::string out;
    for (DPlex* plex : plexes) {
        if (!plex || !plex->fib) continue;
        uint32_t fc = 0, lcb = 0;
        EXPECT_EQ(plex->GetStoredLocation(&fc, &lcb), 0u);
        const uint64_t expected = plex->count ? 4 + uint64_t(plex->count) * (plex->storedSize + 4) : 0;
        const bool agrees = plex->count ? lcb == expected : lcb == 0 || lcb == 4;
        if (!agrees)
            out += "plex (kind " + std::to_string(plex->kind) + "): count " +
                   std::to_string(plex->count) + ", held " + std::to_string(plex->heldCount) + ", stored " +
                   std::to_string(lcb) + " bytes\n";
    }
    return out;
}

// A story's text through the model, as UTF-16 units.
inline QelError DocModelStoryText(DWordModel& model, uint32_t story, std::u16string* out) {
    out->clear();
    uint32_t start = 0, end = 0;
    QelError e = model.GetStoryRange(story, &start, &end);
    if (e != kQelOk) return e;
    VString text;
    e = model.GetText(story, start, end - start, &text);
    if (e != kQelOk) return e;
    const WCHAR* units = text.GetLength() ? text.GetWideText() : nullptr;
    if (units) out->assign(reinterpret_cast<const char16_t*>(units), text.GetLength());
    return kQelOk;
}

// The main text's paragraphs with their properties, and what a test compares of them.
struct Paragraph {
    uint32_t start, end;
    ParagraphProperties pap;
};

inline std::vector<Paragraph> Paragraphs(DWordModel& model) {
    std::u16string text;
    EXPECT_EQ(DocModelStoryText(model, kStoryMain, &text), 0u);
    std::vector<Paragraph> out;
    for (uint32_t cp = 0; cp < text.size();) {
        Paragraph p{};
        EXPECT_EQ(model.GetParagraphProperties(kStoryMain, cp, &p.start, &p.end, &p.pap), 0u);
        if (p.end <= cp)
            break;
        out.push_back(p);
        cp = p.end;
    }
    return out;
}

// What a test compares of a paragraph: bounds, style, alignment, indents, spacing, list and table.
inline std::string Describe(const std::vector<Paragraph>& paragraphs) {
    std::string out;
    for (const Paragraph& p : paragraphs)
        out += "[" + std::to_string(p.start) + "," + std::to_string(p.end) + ") s" +
               std::to_string(p.pap.istd) + " jc" + std::to_string(p.pap.jc) + " l" +
               std::to_string(p.pap.leftIndent) + " f" + std::to_string(p.pap.firstLineIndent) + " b" +
               std::to_string(p.pap.spaceBefore) + " list" + std::to_string(p.pap.ilfo) + "/" +
               std::to_string(p.pap.ilvl) + " t" + std::to_string(p.pap.inTable) + "/" +
               std::to_string(p.pap.tableDepth) + "\n";
    return out;
}

}  // namespace scribon
