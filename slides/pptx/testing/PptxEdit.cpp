/*
 * Reads the XML of a presentation part as raw bytes and inserts text into it through the model's
 * journalled change path. Offsets found by scanning for <a:t> tags serve both the reading of runs
 * and the insertion, so an index means the same element in both. An insertion opens the part's
 * streams, loads a temporary part object on them and registers it as a listener before the edit
 * begins; afterwards it flushes, unregisters and releases in that order. The slide list comes from
 * the names in the zip directory.
 */
#include "slides/pptx/testing/PptxEdit.h"

#include "foundation/messaging/ListenerMap.h"
#include "slides/pptx/DXmlDataObject.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PartStreams.h"
#include "third_party/minizip/unzip.h"

#include <algorithm>

namespace vistrel {

namespace {

// A part object with nothing of its own that follows the model's change messages while it edits.
class PptxEditPart : public DXmlDataObject, public IListener {
public:
    QelError Flush() override { return FlushBuffer(); }
    // Turns each model change message into the matching journal call on this part. Other keys,
    // other message types and a null message are answered with success.
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        if (key != kPresKeyModelChange || !message)
            return kQelOk;
        switch (message->GetType()) {
        case kModelChangeStart:
            return StartChange();
        case kModelChangeEnd:
            return EndChange();
        case kModelChangeFlushJournal:
            return FlushJournal();
        case kModelChangeClearJournal:
            return ClearJournal();
        case kModelChangeDiscardRedo:
            return DiscardRedo();
        default:
            return kQelOk;
        }
    }
};

// Rewinds, then appends chunks until a read gives no bytes. End of file counts as success, and
// bytes that arrive together with it are kept: 10000 bytes may come as 8192 and 1808. After a real
// error the bytes read so far are returned and error is set.
std::string PptxEditReadAll(IQelStream* stream, QelError* error) {
    std::string out;
    QelError e = stream->Seek(0, kStreamSeekStart);
    char buffer[8192];
    while (e == kQelOk) {
        uint32_t got = 0;
        e = stream->Read(sizeof buffer, buffer, &got);
        if (e == vfileErrEOF)
            e = kQelOk;
        if (e || got == 0)
            break;
        out.append(buffer, got);
    }
    *error = e;
    return out;
}

std::string PptxEditEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// Offsets just after the start tag of every <a:t> element with content.
std::vector<size_t> PptxEditTextStarts(const std::string& bytes) {
    std::vector<size_t> starts;
    for (size_t at = bytes.find("<a:t"); at != std::string::npos; at = bytes.find("<a:t", at + 4)) {
        const size_t after = at + 4;
        // The search text also begins longer tags such as <a:tbl> and <a:tc>, so the next
        // character must be '>' or a space.
        if (after >= bytes.size() || (bytes[after] != '>' && bytes[after] != ' '))
            continue;
        const size_t close = bytes.find('>', after);
        if (close == std::string::npos)
            break;
        // A self-closing <a:t /> has no content to point into. An empty pair <a:t></a:t> does
        // count, with its start at the closing tag.
        if (bytes[close - 1] == '/')
            continue;
        starts.push_back(close + 1);
    }
    return starts;
}

} // namespace

QelError PptxPartBytes(DXmlPowerPointFile* model, const std::string& partName, std::string* out) {
    out->clear();
    PackagePartCache* cache = model->Cache();
    if (!cache)
        return ssdmErrFileNotRecognized;
    // A missing archive is not final here: the request to the cache below decides whether the part
    // can be read.
    if (QelError e = cache->OpenArchiveReader(); e && e != vfileErrFileNotFound)
        return e;
    IQelStream* stream = nullptr;
    QelError e = cache->OpenPartForRead(partName.c_str(), &stream);
    if (!e) {
        *out = PptxEditReadAll(stream, &e);
        stream->Release();
    }
    cache->CloseArchiveReader();
    return e;
}

std::vector<std::string> PptxTextRuns(const std::string& bytes) {
    std::vector<std::string> runs;
    for (size_t start : PptxEditTextStarts(bytes)) {
        const size_t end = bytes.find("</a:t>", start);
        if (end == std::string::npos)
            break;
        runs.push_back(bytes.substr(start, end - start));
    }
    return runs;
}

QelError PptxInsertInText(DXmlPowerPointFile* model, const std::string& partName, uint32_t index,
                          const std::string& text) {
    DXmlStream* stream = nullptr;
    if (QelError e = model->OpenPartStreams(partName.c_str(), false, 1, &stream, nullptr))
        return e;
    QelError e = kQelOk;
    const std::string bytes = PptxEditReadAll(stream, &e);
    const std::vector<size_t> starts = PptxEditTextStarts(bytes);
    if (!e && index >= starts.size())
        e = ssdmErrSlideNotFound;
    if (e) {
        model->ReleasePartStreams(&stream, nullptr);
        return e;
    }
    auto* part = new (std::nothrow) PptxEditPart();
    if (!part) {
        model->ReleasePartStreams(&stream, nullptr);
        return ssdmErrMemoryError;
    }
    PartLoadRequest request;
    model->PreparePartContext(&request, stream, partName.c_str());
    const std::string escaped = PptxEditEscape(text);
    e = part->Load(request);
    bool listening = false;
    if (!e)
        listening = (e = ListenerMapAdd(model->GetListenerMap(), kPresKeyModelChange, part)) == kQelOk;
    if (!e)
        e = model->BeginEdit(1);
    if (!e) {
        // The offsets were computed from this same stream and nothing has been inserted since, so
        // they still fit; an earlier insertion would shift them.
        e = part->Buffer()->Seek(0, int64_t(starts[index]));
        if (!e)
            e = part->InsertWithRecord(escaped.data(), uint32_t(escaped.size()));
        // A change once begun is ended even when the seek or the insertion failed; the earlier
        // error is the one returned.
        const QelError ended = model->EndEdit();
        if (!e)
            e = ended;
    }
    if (!e)
        e = part->Flush();
    // The listener map must let go of the part before it is deleted.
    if (listening)
        (void)ListenerMapRemove(model->GetListenerMap(), kPresKeyModelChange, part);
    delete part;
    model->ReleasePartStreams(&stream, nullptr);
    return e;
}

std::vector<std::string> PptxSlidePartList(DXmlPowerPointFile* model) {
    std::vector<std::string> names;
    PackagePartCache* cache = model->Cache();
    unzFile reader = nullptr;
    if (!cache || cache->LocateInPackage("[Content_Types].xml", &reader) || !reader)
        return names;
    for (int r = unzGoToFirstFile(reader); r == UNZ_OK; r = unzGoToNextFile(reader)) {
        char name[300] = {};
        if (unzGetCurrentFileInfo(reader, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        const std::string n = name;
        // "ppt/slides/" is 11 characters, so a further '/' means a subfolder such as _rels, and a
        // length above 15 leaves at least one character before ".xml".
        if (n.rfind("ppt/slides/", 0) == 0 && n.find('/', 11) == std::string::npos && n.size() > 15 &&
            n.compare(n.size() - 4, 4, ".xml") == 0)
            names.push_back(n);
    }
    // This is byte order, not slide order: slide10.xml comes before slide2.xml.
    std::sort(names.begin(), names.end());
    return names;
}

std::string PptxFirstSlideWithText(DXmlPowerPointFile* model) {
    for (const std::string& name : PptxSlidePartList(model)) {
        std::string bytes;
        if (PptxPartBytes(model, name, &bytes))
            continue;
        for (const std::string& run : PptxTextRuns(bytes))
            if (!run.empty())
                return name;
    }
    return {};
}

}  // namespace vistrel
