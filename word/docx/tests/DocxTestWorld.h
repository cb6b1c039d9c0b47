// A small .docx model for the tests of the part objects, the byte cache and the document information
// record: work files on the test device (the table stream and part streams), the record over the table
// stream and the listener map that brings it the stream notices, and the undo counters that the
// change journals read.
#pragma once

#include "foundation/messaging/ListenerMap.h"
#include "wince/testing/TestSupport.h"
#include "word/docx/DXmlFib.h"
#include "word/docx/DXmlDataObject.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"
#include "word/model/streams/StreamNotices.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <filesystem>
#include <string>

namespace scribon {

class DocxUndoCounters : public IWordUndoState {
public:
    uint32_t GetUndoPosition() const override { return undoPosition; }
    uint32_t GetChangeCount() const override { return changeCount; }
    uint32_t undoPosition = 0;
    uint32_t changeCount = 0;
};

// A work file of the device as a shift stream; with fresh it is written anew from content.
inline DStream* DocxOpenWorkStream(const std::u16string& path, const std::string& content, bool fresh)
{
    auto* s = new DStream();
    bool ok = s->file.SetPath(path.c_str()) == 0;
    if (ok && fresh) ok = s->file.CreateEmptyFile() == 0;
    if (ok) ok = s->file.Open(kVFileReadWrite) == 0 && s->file.SetBufferSize(4096) == 0;
    if (ok && fresh && !content.empty()) ok = s->file.Write(uint32_t(content.size()), content.data(), nullptr) == 0;
    if (!ok) {
        s->Release();
        return nullptr;
    }
    return s;
}

inline std::string DocxReadWhole(IQelShiftStream* s)
{
    uint32_t size = 0;
    if (s->GetSize(&size) || s->Seek(0, 0)) return "<error>";
    std::string out(size, '\0');
    uint32_t got = 0;
    if (size && s->Read(size, out.data(), &got)) return "<error>";
    out.resize(got);
    return out;
}

class DocxWorld {
public:
    explicit DocxWorld(const std::string& deviceRoot)
    {
        std::filesystem::create_directories(deviceRoot + "/Temp");
        ListenerMapInit(&map);
        journal.wordState = &state;
    }
    ~DocxWorld() { Close(); }

    // The table stream with a document information record (made new when fresh and no bytes are
    // given), and the context.
    bool Open(bool fresh, uint32_t undoPosition, const std::string& tableBytes = std::string())
    {
        // Given bytes stand for the table as an earlier run left it: written out before it is taken up.
        table = DocxOpenWorkStream(u"\\Temp\\7Table.qel", tableBytes, fresh || !tableBytes.empty());
        if (!table || fib.Load(table) != kQelOk) return false;
        if (ListenerMapAdd(&map, kStreamNoticeKey, &fib)) return false;
        state.undoPosition = state.changeCount = undoPosition;
        context = DataObjectContext{&fib, &map, nullptr, &journal, &extender, table, "7", undoPosition, nullptr,
                                    fresh ? 1u : 0u};
        return true;
    }

    void Close()
    {
        ListenerMapClear(&map);
        if (table) table->Release();
        table = nullptr;
    }

    TestModelExtender extender;
    ListenerMap map;
    DXmlFib fib;
    DocxUndoCounters state;
    GChangeJournal journal;
    DStream* table = nullptr;
    DataObjectContext context{};
};

// A part object for the tests: flushes its window like the story parts do.
class DocxTestPart : public DXmlDataObject {
public:
    QelError Flush() override { return dataStream ? dataStream->Flush() : kQelOk; }
};

// One part object over a work file of the device, in a world of its own.
class DocxPartRig {
public:
    explicit DocxPartRig(const std::string& deviceRoot, uint32_t kind = kXmlPartMainDoc)
        : world(deviceRoot), partKind(kind) {}
    ~DocxPartRig() { Close(); }

    // fresh: the part stream is written anew from content and the change file is made anew by the
    // first change; otherwise both are taken up as an earlier run left them, at undoPosition.
    bool Open(const std::string& content, bool fresh, uint32_t undoPosition, bool withStream = true)
    {
        if (!world.Open(true, undoPosition)) return false;
        world.context.createJournals = fresh ? 1 : 0;
        if (withStream) {
            stream = DocxOpenWorkStream(u"\\Temp\\7part.bin", content, fresh);
            if (!stream) return false;
        }
        world.context.partStream = stream;
        load = PartLoadContext{&world.context, nullptr, nullptr, nullptr};
        part = new DocxTestPart();
        return part->Init(&load, partKind) == kQelOk;
    }
    void Close()
    {
        if (part) (void)part->CloseFiles(false);
        delete part;
        part = nullptr;
        if (stream) stream->Release();
        stream = nullptr;
        world.Close();
    }
    // Everything written through, as the model does at the end of each change.
    QelError Checkpoint()
    {
        QelError e = part->Flush();
        if (!e) e = part->FlushJournal();
        if (!e && stream) e = stream->file.FlushBuffer();
        return e;
    }
    std::string Bytes()
    {
        if (part->Flush()) return "<error>";
        return DocxReadWhole(stream);
    }
    // One change of the model: the edits between StartChange and EndChange.
    template <typename Edits> QelError Change(Edits edits)
    {
        QelError e = part->StartChange();
        if (!e) e = edits();
        const QelError ended = part->EndChange();
        return e ? e : ended;
    }
    QelError InsertAt(uint32_t position, const std::string& bytes)
    {
        QelError e = part->dataStream->Seek(0, int32_t(position));
        return e ? e : part->RecordInsertion(bytes.data(), uint32_t(bytes.size()));
    }
    QelError DeleteAt(uint32_t position, uint32_t count)
    {
        QelError e = part->dataStream->Seek(0, int32_t(position));
        return e ? e : part->DeleteWithRecord(count);
    }

    DocxWorld world;
    uint32_t partKind;
    DStream* stream = nullptr;
    PartLoadContext load{};
    DocxTestPart* part = nullptr;
};

}  // namespace scribon
