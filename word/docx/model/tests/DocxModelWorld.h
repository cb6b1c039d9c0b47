// What the .docx model's tests stand on: a test device with the platform double and a notice recorder,
// small packages written with the suite's zip writer, and the model's stories read back as text.
#pragma once

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipWriter.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"
#include "word/docx/model/DXmlWordModel.h"
#include "word/model/model/tests/ModelTestWorld.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

struct DocxTestEntry {
    std::string name;
    std::string bytes;
    int method = 8; // 0 stored, 8 deflated
};

// Writes a package of the entries, in order, to a host path; false when the zip writer fails.
inline bool WriteDocxTestPackage(const std::string& hostPath, const std::vector<DocxTestEntry>& entries) {
    // remove does nothing when no file is there, so the same call serves new and repeated names.
    // Other failures, such as a file that cannot be deleted, leave as an exception and not as
    // false.
    std::filesystem::remove(hostPath);
    VFile file;
    // SetPath gives an error code, so a nonzero value is the failing branch.
    if (file.SetPath(WinceDevicePath(hostPath).c_str()))
        return false;
    // The writer reaches the file through funcs, which Init binds to this context. File, context
    // and funcs must therefore all stay alive until zipClose.
    ZipVFileContext context{&file, 0};
    ZipFileFuncs funcs{};
    ZipFileFuncsInitForVFile(&funcs, &context);
    ZipWriter* writer = zipOpen2(kZipVFileMarker, APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!writer)
        return false;
    // The first failure sticks: the && chain then skips each later zip call, but the function
    // still runs down to zipClose.
    bool ok = true;
    for (const DocxTestEntry& e : entries) {
        ZipFileInfo info{};
        ok = ok && zipOpenNewFileInZip(writer, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       e.method, e.method ? 6 : 0) == ZIP_OK;
        // An entry with no bytes is opened and closed without a write, so it still gets its place
        // in the package.
        ok = ok && (e.bytes.empty() ||
                    zipWriteInFileInZip(writer, e.bytes.data(), uint32_t(e.bytes.size())) == ZIP_OK);
        ok = ok && zipCloseFileInZip(writer) == ZIP_OK;
    }
    // zipClose stands to the left of && so that it runs, and releases the writer, even after an
    // entry has failed.
    return zipClose(writer, nullptr) == ZIP_OK && ok;
}

// The returned pointer refers to a static string that the next call overwrites, so copy it before
// calling again; DocxTestMinimal does so by putting it into an entry. The text in more goes in as
// raw XML just before the closing tag, which suits further Override elements.
inline const char* DocxTestContentTypes(const char* mainPart = "/word/document.xml",
                                        const char* type = "application/vnd.openxmlformats-officedocument."
                                                           "wordprocessingml.document.main+xml",
                                        const std::string& more = "") {
    static std::string text;
    text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" "
                       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"") +
           mainPart + "\" ContentType=\"" + type + "\"/>" + more + "</Types>";
    return text.c_str();
}

// The target is relative to the package root and has no leading slash, unlike the part name in
// DocxTestContentTypes. It is inserted without escaping.
inline std::string DocxTestRels(const char* target = "word/document.xml") {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
               "relationships/officeDocument\" Target=\"") +
           target + "\"/></Relationships>";
}

// The body goes in as raw XML, so it must be well formed and may use the w and r prefixes without
// declaring them. An empty sectPr is added after it, so the body should not bring its own final
// one.
inline std::string DocxTestDocument(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" +
           body + "<w:sectPr/></w:body></w:document>";
}

// Main part relationships: (type word, target) pairs.
inline std::string DocxTestMainRels(const std::vector<std::pair<std::string, std::string>>& rels,
                                    bool endTags = false) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int id = 1;
    // Ids follow the order of the pairs, starting at rId1, and a body refers to them by that
    // position. The pairs styles and footnotes, in this order, become rId1 and rId2. With endTags
    // the same element is written with a separate end tag instead of the short form.
    for (const auto& r : rels) {
        out += "<Relationship Id=\"rId" + std::to_string(id++) +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + r.first +
               "\" Target=\"" + r.second + "\"" + (endTags ? "></Relationship>" : "/>");
    }
    return out + "</Relationships>";
}

// A minimal package: content types, package relationships, the main part and any further entries.
inline std::vector<DocxTestEntry> DocxTestMinimal(const std::string& body,
                                                  const std::vector<DocxTestEntry>& more = {}) {
    // The content types name just the main part, so any further .xml entry has the plain default
    // type unless the caller builds its own list. Further entries are appended without a check for
    // names already present.
    std::vector<DocxTestEntry> entries = {{"[Content_Types].xml", DocxTestContentTypes()},
                                          {"_rels/.rels", DocxTestRels()},
                                          {"word/document.xml", DocxTestDocument(body)}};
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

// Tests place or write a package by name under My Documents, then load or open it by the same
// name. HostPath and DevicePath must keep naming the same folder, one as the host sees it and one
// as the device does.
class DocxModelWorld {
public:
    DocxModelWorld() {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/My Documents"));
        // Both channels report to one recorder, so their notices end up in a single place.
        for (uint32_t channel : {kChannelPassword, kChannelDataChange})
            (void)ListenerMapAdd(&extender.listeners, channel, &recorder);
    }
    // The destructor body runs before the members are destroyed, so the listener map lets go of
    // the recorder while it still exists.
    ~DocxModelWorld() { ListenerMapClear(&extender.listeners); }

    static std::u16string DevicePath(const std::string& name) {
        std::u16string p = u"\\My Documents\\";
        // Each char becomes one UTF-16 unit with no decoding, so names must be ASCII.
        for (char c : name)
            p += char16_t(c);
        return p;
    }
    std::string HostPath(const std::string& name) const { return device.HostPath("/My Documents/" + name); }

    bool Place(const std::string& hostPath, const std::string& name) {
        std::string bytes;
        return ReadHostFile(hostPath, bytes) && WriteHostFile(HostPath(name), bytes);
    }
    bool Write(const std::string& name, const std::vector<DocxTestEntry>& entries) {
        return WriteDocxTestPackage(HostPath(name), entries);
    }

    QelError Load(std::unique_ptr<DXmlWordModel>& model, const std::string& name,
                  uint32_t* loadFlags = nullptr) {
        // The new model replaces the caller's old one before anything can fail, so the caller
        // holds a model object after an error too.
        model = std::make_unique<DXmlWordModel>();
        VFile file;
        QelError e = file.SetPath(DevicePath(name).c_str());
        uint32_t flags = 0;
        if (e == kQelOk)
            e = model->LoadDocument(&file, &extender, 0, 0, nullptr, loadFlags ? loadFlags : &flags, 0);
        return e;
    }
    QelError Open(std::unique_ptr<DXmlWordModel>& model, const std::string& name, DocumentId id,
                  uint32_t mode) {
        model = std::make_unique<DXmlWordModel>();
        VFile file;
        QelError e = file.SetPath(DevicePath(name).c_str());
        if (e == kQelOk)
            e = model->OpenDocument(&file, &extender, &id, nullptr, mode);
        return e;
    }
    std::vector<std::string> WorkFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(device.HostPath("/Temp")))
            names.push_back(e.path().filename().string());
        // A directory iterator promises no order; sorting lets a test compare the list with a
        // fixed one or with an earlier call.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The device is declared first, so it exists before the recorder and extender and is destroyed
    // after them.
    TestDevice device;
    ModelNoticeRecorder recorder;
    TestModelExtender extender;
};

// A story's characters through the model.
inline QelError DocxModelStoryText(DXmlWordModel& model, uint32_t story, std::u16string* out) {
    // Cleared first, so each error return leaves an empty string and not the text of an earlier
    // call.
    out->clear();
    uint32_t start = 0, end = 0;
    QelError e = model.GetStoryRange(story, &start, &end);
    if (e != kQelOk)
        return e;
    VString text;
    // GetText takes a start and a count, while the range gives an end: a story from 100 to 120 is
    // asked for as 100 and 20.
    e = model.GetText(story, start, end - start, &text);
    if (e != kQelOk)
        return e;
    const WCHAR* units = text.GetLength() ? text.GetWideText() : nullptr;
    // The cast relies on WCHAR being 16 bits wide, like char16_t.
    if (units)
        out->assign(reinterpret_cast<const char16_t*>(units), text.GetLength());
    return kQelOk;
}

// The entries of a package on the host as name → raw local record (header, name, extra and data), read
// with the suite's zip reader; empty when it does not open.
inline std::map<std::string, std::string> DocxRawEntries(const std::string& hostPath) {
    std::map<std::string, std::string> out;
    std::string bytes;
    if (!ReadHostFile(hostPath, bytes))
        return out;
    // The file is read twice: whole into bytes, and through the zip reader, which serves just to
    // find where each record lies.
    VFile file;
    if (file.SetPath(WinceDevicePath(hostPath).c_str()))
        return out;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    unzFile reader = ZipOpenVFileReader(&file, &context, &funcs);
    if (!reader)
        return out;
    for (int r = unzGoToFirstFile(reader); r == UNZ_OK; r = unzGoToNextFile(reader)) {
        // The buffer starts zeroed and must keep a terminator, so names can have up to 299 bytes.
        char name[300] = {};
        unz_file_info info{};
        uint32_t offset = 0, length = 0;
        if (unzGetCurrentFileInfo(reader, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        // length covers what comes before the data, and compressed_size the data itself. A record
        // at offset 100 with length 50 and 200 compressed bytes is cut out as bytes 100 to 349.
        if (UnzGetCurrentFileRawInfo(reader, &offset, &length, &info) != UNZ_OK)
            break;
        // A record that would run past the end of the file stops the walk, since substr would
        // shorten it without an error. Widening offset to size_t keeps the sum from wrapping at 32
        // bits where size_t is larger.
        if (size_t(offset) + length + info.compressed_size > bytes.size())
            break;
        out[name] = bytes.substr(offset, length + info.compressed_size);
    }
    (void)unzClose(reader);
    // A break in the loop also ends here, so the map may hold just the entries read before a
    // failure.
    return out;
}

}  // namespace scribon
