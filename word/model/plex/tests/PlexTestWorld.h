// A small word model for the plex tests: the two work streams on files of the test device, the FIB read
// from the document stream, the listener map that carries stream notices to the FIB and the data
// messenger, a story mapper over the FIB, the general journal and the undo counters.
#pragma once

#include "foundation/base/ByteOrder.h"
#include "foundation/messaging/ListenerMap.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/DFib.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/model/StoryCpMapper.h"
#include "word/model/plex/DDataMessenger.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/StreamNotices.h"
#include "word/model/testing/TestModelExtender.h"

#include <filesystem>
#include <string>
#include <vector>

class FibStoryLengths : public IStoryLengths {
public:
    explicit FibStoryLengths(IFib* f) : fib(f) {}
    uint32_t GetStoryLength(uint32_t story) const override {
        switch (story) {
        case 0: return fib->GetCcpText();
        case 1: return fib->GetCcpFtn();
        case 2: return fib->GetCcpHdd();
        case 3: return fib->GetCcpAtn();
        case 4: return fib->GetCcpEdn();
        case 5: return fib->GetCcpTxbx();
        case 6: return fib->GetCcpHdrTxbx();
        default: return 0;
        }
    }
    void AddToStoryLength(int32_t delta, uint32_t story) override {
        switch (story) {
        case 0: fib->AddCcpText(delta); break;
        case 1: fib->AddCcpFtn(delta); break;
        case 2: fib->AddCcpHdd(delta); break;
        case 3: fib->AddCcpAtn(delta); break;
        case 4: fib->AddCcpEdn(delta); break;
        case 5: fib->AddCcpTxbx(delta); break;
        case 6: fib->AddCcpHdrTxbx(delta); break;
        default: break;
        }
    }
    IFib* fib;
};

class UndoCounters : public IWordUndoState {
public:
    uint32_t GetUndoPosition() const override { return undoPosition; }
    uint32_t GetChangeCount() const override { return changeCount; }
    uint32_t undoPosition = 0;
    uint32_t changeCount = 0;
};

struct PlexLocation {
    uint32_t kind;
    uint32_t fc;
    uint32_t lcb;
};

// FIB bytes with ccpText = mainLength, the other stories as given, and the plexes' locations.
inline std::string MakeTestFib(const uint32_t stories[7], const std::vector<PlexLocation>& plexes) {
    std::string b(kFibSize, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(b.data());
    WriteU16LE(p, kFibIdent);
    WriteU16LE(p + 2, 193);
    WriteU16LE(p + 152, 93);
    const uint32_t offsets[7] = {76, 80, 84, 92, 96, 100, 104}; // main, ftn, hdd, atn, edn, txbx, hdrtxbx
    for (int i = 0; i < 7; ++i) WriteU32LE(p + offsets[i], stories[i]);
    for (const auto& plex : plexes) {
        if (plex.kind >= kFibPairCount) continue;
        WriteU32LE(p + 154 + 8 * plex.kind, plex.fc);
        WriteU32LE(p + 154 + 8 * plex.kind + 4, plex.lcb);
    }
    return b;
}

inline DStream* OpenWorkStream(const char16_t* path, const std::string& content, bool truncate) {
    auto* s = new DStream();
    bool ok = s->file.SetPath(path) == 0;
    if (ok && truncate) ok = s->file.CreateEmptyFile() == 0;
    if (ok) ok = s->file.Open(kVFileReadWrite) == 0 && s->file.SetBufferSize(4096) == 0;
    if (ok && truncate && !content.empty()) ok = s->file.Write(uint32_t(content.size()), content.data(), nullptr) == 0;
    if (!ok) {
        s->Release();
        return nullptr;
    }
    return s;
}

inline std::string ReadWhole(DStream* s) {
    uint32_t size = 0;
    if (s->GetSize(&size) || s->Seek(0, 0)) return "<error>";
    std::string out(size, '\0');
    uint32_t got = 0;
    if (size && s->Read(size, out.data(), &got)) return "<error>";
    out.resize(got);
    return out;
}

// The model pieces around the plexes. Open() reads the FIB from the document work file; with fresh the
// work files are written anew from the given bytes, otherwise they are reopened as a crashed run left
// them.
class PlexWorld {
public:
    explicit PlexWorld(const std::string& deviceRoot) : root(deviceRoot), lengths(&fib), mapper(&lengths) {
        std::filesystem::create_directories(root + "/Temp");
        ListenerMapInit(&map);
    }
    ~PlexWorld() { Close(); }

    bool Open(const std::string& fibBytes, const std::string& tableBytes, bool fresh, uint32_t savedUndo) {
        document = OpenWorkStream(u"\\Temp\\7WdDoc.qel", fibBytes, fresh);
        table = OpenWorkStream(u"\\Temp\\7Table.qel", tableBytes, fresh);
        if (!document || !table) return false;
        if (fib.Read(document, 0)) return false;
        mapper.SetStory(0, nullptr);
        mapper.activeLength = fib.GetCcpText();
        if (ListenerMapAdd(&map, kStreamNoticeKey, &fib) || ListenerMapAdd(&map, kStreamNoticeKey, &messenger))
            return false;
        if (journal.Open(&mapper, &extender, "7", savedUndo, fresh)) return false;
        journal.wordState = &state;
        state.undoPosition = state.changeCount = savedUndo;
        context = DataObjectContext{&fib,  &map, &mapper, &journal, &extender, table, "7", savedUndo,
                                    nullptr, fresh ? 1u : 0u};
        return true;
    }

    void SetObjects(std::vector<DDataObject*> list) {
        objects = std::move(list);
        (void)messenger.SetObjects(objects.data(), uint32_t(objects.size()));
    }

    // The model's brackets around one edit step; edits() makes the edits and notes them.
    template <typename Edits> QelError Step(uint32_t kind, Edits edits) {
        QelError e = messenger.StartChange();
        if (e) return e;
        if (state.undoPosition != state.changeCount) {
            if ((e = journal.DiscardRedo())) return e;
            state.changeCount = state.undoPosition;
        }
        journal.ResetIfIdle();
        journal.BeginChange();
        journal.kind = kind;
        if ((e = edits())) return e;
        if ((e = journal.EndChange())) return e;
        if ((e = messenger.EndChange())) return e;
        state.changeCount = ++state.undoPosition;
        if ((e = messenger.FlushJournal())) return e;
        return journal.Flush();
    }
    QelError UndoStep() {
        QelError e = journal.ReadPrevious();
        if (!e) e = messenger.Undo();
        if (e) return e;
        if (journal.kind != kChangeKindRange1 && journal.kind != kChangeKindRange4)
            fib.AddCcpText(int32_t(journal.secondValue - journal.insertedCount));
        --state.undoPosition;
        return 0;
    }
    QelError RedoStep() {
        QelError e = journal.ReadNext();
        if (!e) e = messenger.Redo();
        if (e) return e;
        if (journal.kind != kChangeKindRange1 && journal.kind != kChangeKindRange4)
            fib.AddCcpText(int32_t(journal.insertedCount - journal.secondValue));
        ++state.undoPosition;
        return 0;
    }
    // Everything written through to the work files, as the model does when it saves its state.
    QelError Checkpoint() {
        QelError e = messenger.Flush();
        if (!e) e = fib.Save();
        if (!e) e = journal.Flush();
        if (!e) e = table->file.FlushBuffer();
        if (!e) e = document->file.FlushBuffer();
        return e;
    }

    void Close() {
        messenger.DestroyObjects();
        objects.clear();
        (void)messenger.SetObjects(nullptr, 0);
        ListenerMapClear(&map);
        if (document) document->Release();
        if (table) table->Release();
        document = table = nullptr;
    }

    std::string root;
    TestModelExtender extender;
    DFib fib;
    FibStoryLengths lengths;
    StoryCpMapper mapper;
    ListenerMap map;
    DDataMessenger messenger;
    GChangeJournal journal;
    UndoCounters state;
    DStream* document = nullptr;
    DStream* table = nullptr;
    DataObjectContext context{};
    std::vector<DDataObject*> objects;
};
