// The test world of the .doc data objects: work streams, FIB, journals and the model's change brackets.
#include "word/doc/testing/DocTestWorld.h"

#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "wince/Paths.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/testing/StreamTestSupport.h"

#include <filesystem>
#include <memory>

namespace scribon {

namespace {

constexpr uint32_t kDocTestCopyBuffer = 60000;
constexpr uint32_t kDocTestEncryptionHeader = 52;

std::u16string DocTestWorkPath(const char* name) {
    std::u16string path = u"\\Temp\\";
    for (const char* p = kDocTestPrefix; *p; ++p)
        path += char16_t(*p);
    for (const char* p = name; *p; ++p)
        path += char16_t(*p);
    return path;
}

// Copies one stream of the compound file into a new work stream; *out gets it.
QelError DocTestCopyStream(OleStorageState* storage, const char* name, const char* workName, DStream** out) {
    *out = nullptr;
    OleStreamState* source = nullptr;
    QelError e = OleStorageOpenStreamForRead(storage, name, &source);
    if (e != kQelOk)
        return e;
    const std::u16string path = DocTestWorkPath(workName);
    DStream* work = OpenWorkStream(path.c_str(), std::string(), true);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kDocTestCopyBuffer]);
    if (!work)
        e = vfileErrCantCreateFile;
    while (e == kQelOk) {
        uint32_t got = 0;
        e = OleStreamRead(source, kDocTestCopyBuffer, buffer.get(), &got);
        if (e != kQelOk || got == 0)
            break;
        uint32_t written = 0;
        e = work->Write(got, buffer.get(), &written);
        if (e == kQelOk && written != got)
            e = vfileErrOutOfStorageSpace;
    }
    if (e == vfileErrEOF || e == oleErrEOF)
        e = kQelOk;
    const QelError closed = OleStreamClose(source);
    if (e == kQelOk)
        e = closed;
    if (e == kQelOk && work)
        e = work->file.FlushBuffer();
    if (e != kQelOk) {
        if (work)
            work->Release();
        return e;
    }
    *out = work;
    return kQelOk;
}

} // namespace

uint32_t FibStoryLengths::GetStoryLength(uint32_t story) const {
    switch (story) {
    case 0:
        return fib->GetCcpText();
    case 1:
        return fib->GetCcpFtn();
    case 2:
        return fib->GetCcpHdd();
    case 3:
        return fib->GetCcpAtn();
    case 4:
        return fib->GetCcpEdn();
    case 5:
        return fib->GetCcpTxbx();
    case 6:
        return fib->GetCcpHdrTxbx();
    default:
        return 0;
    }
}

void FibStoryLengths::AddToStoryLength(int32_t delta, uint32_t story) {
    switch (story) {
    case 0:
        fib->AddCcpText(delta);
        break;
    case 1:
        fib->AddCcpFtn(delta);
        break;
    case 2:
        fib->AddCcpHdd(delta);
        break;
    case 3:
        fib->AddCcpAtn(delta);
        break;
    case 4:
        fib->AddCcpEdn(delta);
        break;
    case 5:
        fib->AddCcpTxbx(delta);
        break;
    case 6:
        fib->AddCcpHdrTxbx(delta);
        break;
    default:
        break;
    }
}

std::string MakeTestFib(const uint32_t stories[7], const std::vector<PlexLocation>& plexes) {
    std::string b(kFibSize, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(b.data());
    WriteU16LE(p, kFibIdent);
    WriteU16LE(p + 2, 193);
    WriteU16LE(p + 152, 93);
    const uint32_t offsets[7] = {76, 80, 84, 92, 96, 100, 104}; // main, ftn, hdd, atn, edn, txbx, hdrtxbx
    for (int i = 0; i < 7; ++i)
        WriteU32LE(p + offsets[i], stories[i]);
    for (const auto& plex : plexes) {
        if (plex.kind >= kFibPairCount)
            continue;
        WriteU32LE(p + 154 + 8 * plex.kind, plex.fc);
        WriteU32LE(p + 154 + 8 * plex.kind + 4, plex.lcb);
    }
    return b;
}

DStream* OpenWorkStream(const char16_t* path, const std::string& content, bool truncate) {
    auto* s = new DStream();
    bool ok = s->file.SetPath(path) == 0;
    if (ok && truncate)
        ok = s->file.CreateEmptyFile() == 0;
    if (ok)
        ok = s->file.Open(kVFileReadWrite) == 0 && s->file.SetBufferSize(4096) == 0;
    if (ok && truncate && !content.empty())
        ok = s->file.Write(uint32_t(content.size()), content.data(), nullptr) == 0;
    if (!ok) {
        s->Release();
        return nullptr;
    }
    return s;
}

std::string ReadWhole(DStream* s) {
    return WholeStreamBytes(s);
}

DocTestWorld::DocTestWorld(const std::string& deviceRoot)
    : root(deviceRoot), lengths(&fib), mapper(&lengths) {
    std::error_code ec;
    std::filesystem::create_directories(root + "/Temp", ec);
    ListenerMapInit(&map);
}

DocTestWorld::~DocTestWorld() {
    Close();
}

bool DocTestWorld::Start(bool fresh, uint32_t savedUndo) {
    if (!document || !table)
        return false;
    if (fib.Read(document, 0))
        return false;
    mapper.SetStory(0, nullptr);
    mapper.activeLength = fib.GetCcpText();
    if (ListenerMapAdd(&map, kStreamNoticeKey, &fib) || ListenerMapAdd(&map, kStreamNoticeKey, &messenger))
        return false;
    if (journal.Open(&mapper, &extender, kDocTestPrefix, savedUndo, fresh))
        return false;
    journal.wordState = &state;
    state.undoPosition = state.changeCount = savedUndo;
    context = DataObjectContext{&fib,  &map,           &mapper,   &journal, &extender,
                                table, kDocTestPrefix, savedUndo, nullptr,  fresh ? 1u : 0u};
    return true;
}

bool DocTestWorld::Open(const std::string& documentBytes, const std::string& tableBytes, bool fresh,
                        uint32_t savedUndo) {
    document = OpenWorkStream(DocTestWorkPath("WdDoc.qel").c_str(), documentBytes, fresh);
    table = OpenWorkStream(DocTestWorkPath("Table.qel").c_str(), tableBytes, fresh);
    return Start(fresh, savedUndo);
}

QelError DocTestWorld::OpenDocFile(const std::string& hostPath) {
    VFile file;
    const std::u16string path = WinceDevicePath(hostPath);
    QelError e = file.SetPath(path.c_str());
    if (e != kQelOk)
        return e;
    if (file.Open(kVFileReadOnly) != kQelOk)
        return vfileErrFileNotFound;
    const bool compound = OleIsCompoundFile(&file);
    (void)file.Close();
    if (!compound)
        return wordErrNotWordDocument;
    OleStorageState* storage = nullptr;
    e = OleStorageOpen(&file, 0, &storage);
    if (e != kQelOk)
        return e;
    e = DocTestCopyStream(storage, "WordDocument", "WdDoc.qel", &document);
    if (e == oleErrNotFound)
        e = wordErrNotWordDocument;
    uint8_t head[12] = {};
    if (e == kQelOk) {
        uint32_t got = 0;
        e = document->Seek(0, kStreamSeekStart);
        if (e == kQelOk)
            e = document->Read(sizeof head, head, &got);
        // Word 6 and 95 files carry another identifier, older ones another still.
        if (e == kQelOk && (got != sizeof head || ReadU16LE(head) != kFibIdent))
            e = wordErrNotWordDocument;
    }
    const uint16_t flags = uint16_t(ReadU16LE(head + 10));
    if (e == kQelOk) {
        e = DocTestCopyStream(storage, (flags & 0x0200) ? "1Table" : "0Table", "Table.qel", &table);
        if (e == oleErrNotFound)
            e = wordErrNotWordDocument;
    }
    if (e == kQelOk) {
        OleDirEntry entry{};
        if (OleStorageFindEntry(storage, "Data", &entry) == kQelOk)
            e = DocTestCopyStream(storage, "Data", "Data.qel", &data);
    }
    const QelError closed = OleStorageClose(storage);
    if (e == kQelOk)
        e = closed;
    if (e != kQelOk)
        return e;
    if (flags & 0x0100) {
        // Encrypted: only the RC4 header of version 1.1 could be opened, and only with a password.
        uint8_t header[kDocTestEncryptionHeader] = {};
        uint32_t got = 0;
        e = table->Seek(0, kStreamSeekStart);
        if (e == kQelOk)
            e = table->Read(sizeof header, header, &got);
        if (e != kQelOk)
            return e;
        if (got != sizeof header || ReadU16LE(header) != 1 || ReadU16LE(header + 2) != 1)
            return wpdmErrEncryptionVersion;
        return wpdmErrPasswordCancelled;
    }
    if (!Start(true, 0))
        return wordErrNotWordDocument;
    uint32_t documentSize = 0, tableSize = 0;
    e = document->GetSize(&documentSize);
    if (e == kQelOk)
        e = table->GetSize(&tableSize);
    if (e == kQelOk)
        e = fib.CheckAgainstStreams(documentSize, tableSize);
    return e;
}

QelError DocTestWorld::Reopen(uint32_t savedUndo) {
    document = OpenWorkStream(DocTestWorkPath("WdDoc.qel").c_str(), std::string(), false);
    table = OpenWorkStream(DocTestWorkPath("Table.qel").c_str(), std::string(), false);
    const std::string dataHost = root + "/Temp/" + kDocTestPrefix + "Data.qel";
    std::error_code ec;
    if (std::filesystem::exists(dataHost, ec))
        data = OpenWorkStream(DocTestWorkPath("Data.qel").c_str(), std::string(), false);
    return Start(false, savedUndo) ? kQelOk : wordErrCorruptJournal;
}

void DocTestWorld::SetObjects(std::vector<DDataObject*> list) {
    objects = std::move(list);
    (void)messenger.SetObjects(objects.data(), uint32_t(objects.size()));
}

void DocTestWorld::AddObject(DDataObject* object) {
    objects.push_back(object);
    (void)messenger.SetObjects(objects.data(), uint32_t(objects.size()));
}

QelError DocTestWorld::BeginStep(uint32_t kind) {
    QelError e = kQelOk;
    if (state.undoPosition != state.changeCount) {
        // A new change after undo: the undone changes can no longer be redone.
        if ((e = messenger.DiscardRedo()))
            return e;
        if ((e = journal.DiscardRedo()))
            return e;
        state.changeCount = state.undoPosition;
    }
    // As the model does it: the journal's step is begun before the data objects hear of it, so they
    // see the step's first record as such.
    journal.ResetIfIdle();
    journal.BeginChange();
    journal.kind = kind;
    return messenger.StartChange();
}

QelError DocTestWorld::EndStep() {
    QelError e = journal.EndChange();
    if (e)
        return e;
    if ((e = messenger.EndChange()))
        return e;
    state.changeCount = ++state.undoPosition;
    if ((e = messenger.FlushJournal()))
        return e;
    return journal.Flush();
}

QelError DocTestWorld::UndoStep() {
    QelError e = journal.ReadPrevious();
    if (!e)
        e = messenger.Undo();
    if (e)
        return e;
    if (journal.kind != kChangeKindRange1 && journal.kind != kChangeKindRange4 &&
        journal.firstPosition != kChangeNoPosition)
        fib.AddCcpText(int32_t(journal.secondValue - journal.insertedCount));
    --state.undoPosition;
    return 0;
}

QelError DocTestWorld::RedoStep() {
    QelError e = journal.ReadNext();
    if (!e)
        e = messenger.Redo();
    if (e)
        return e;
    if (journal.kind != kChangeKindRange1 && journal.kind != kChangeKindRange4 &&
        journal.firstPosition != kChangeNoPosition)
        fib.AddCcpText(int32_t(journal.insertedCount - journal.secondValue));
    ++state.undoPosition;
    return 0;
}

QelError DocTestWorld::Checkpoint() {
    QelError e = messenger.Flush();
    if (!e)
        e = fib.Save();
    if (!e)
        e = journal.Flush();
    if (!e)
        e = table->file.FlushBuffer();
    if (!e)
        e = document->file.FlushBuffer();
    if (!e && data)
        e = data->file.FlushBuffer();
    return e;
}

void DocTestWorld::Close() {
    messenger.DestroyObjects();
    objects.clear();
    (void)messenger.SetObjects(nullptr, 0);
    ListenerMapClear(&map);
    for (DStream** s : {&document, &table, &data}) {
        if (*s)
            (*s)->Release();
        *s = nullptr;
    }
}

}  // namespace scribon
