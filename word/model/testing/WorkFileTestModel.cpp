// The test model: a piece plex over an append-only text stream, with the base doing everything else.
#include "word/model/testing/WorkFileTestModel.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/VString.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/model/DWordState.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/plex/DDataMessenger.h"
#include "word/model/plex/DPointPlex.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/StreamNotices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace scribon {

namespace {

constexpr int32_t kPieceKind = 89; // a point plex kind with 4-byte elements: the piece's byte offset
constexpr uint32_t kTextGroupOverhead = 24;
constexpr char kSourceMagic[4] = {'T', 'W', 'F', '1'};
constexpr uint32_t kSourceHeader = 12;
constexpr uint32_t kWriteChunkUnits = 64;

const char* const kWorkFileNames[] = {"Info.qel",      "Table.qel",   "Text.qel",       "TextChange.qel",
                                      "asumy.qel",     "GChange.qel", "SelChange.qel",  "RSelChange.qel",
                                      "SavedState.qel"};

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QelError ReadWholeFile(VFile* file, std::string* out) {
    QelError e = file->Open(kVFileReadOnly);
    uint32_t size = 0, got = 0;
    if (e == kQelOk) e = file->GetSize(&size);
    if (e == kQelOk) {
        out->assign(size, '\0');
        if (size) e = file->Read(size, out->data(), &got);
        if (e == kQelOk && got != size) e = vfileErrEOF;
    }
    const QelError closed = file->Close();
    return e ? e : closed;
}

QelError WriteWorkFile(IPlatformModelExtender* platform, const char* prefix, const char* name, const void* bytes,
                       uint32_t size) {
    VFile f;
    QelError e = TempFileOpen(platform, &f, name, prefix, true);
    if (e == kQelOk && size) e = f.Write(size, bytes, nullptr);
    const QelError closed = f.Close();
    return e ? e : closed;
}

std::string MakeFibBytes(uint32_t mainLength, uint32_t plexLcb) {
    std::string b(kFibSize, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(b.data());
    WriteU16LE(p, kFibIdent);
    WriteU16LE(p + 2, 193);
    WriteU16LE(p + 152, uint16_t(kFibPairCount));
    WriteU32LE(p + 76, mainLength);
    WriteU32LE(p + 154 + 8 * kPieceKind, 0);
    WriteU32LE(p + 154 + 8 * kPieceKind + 4, plexLcb);
    return b;
}

// The parts of a source document: the text stream's units and the pieces (first CPs, the final CP last,
// and byte offsets into the stream). The plain form has one piece for its text and one for the final mark.
struct SourceParts {
    uint32_t flags = 0;
    std::string stream;
    std::vector<uint32_t> cps, offsets;
};

bool ParseSource(const std::string& bytes, SourceParts* parts) {
    if (bytes.size() < kSourceHeader || std::memcmp(bytes.data(), kSourceMagic, 4) != 0) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    parts->flags = ReadU32LE(p + 4);
    const uint32_t units = ReadU32LE(p + 8);
    const size_t left = bytes.size() - kSourceHeader;
    if (left / 2 < units) return false;
    parts->stream = bytes.substr(kSourceHeader, 2 * size_t(units));
    parts->cps.clear();
    parts->offsets.clear();
    if (!(parts->flags & kTestSourcePieces)) {
        parts->stream.push_back('\r');
        parts->stream.push_back('\0');
        if (units > 0) {
            parts->cps = {0, units, units + 1};
            parts->offsets = {0, 2 * units};
        } else {
            parts->cps = {0, 1};
            parts->offsets = {0};
        }
        return left == 2 * size_t(units);
    }
    size_t at = kSourceHeader + 2 * size_t(units);
    if (bytes.size() - at < 4) return false;
    const uint32_t pieces = ReadU32LE(p + at);
    at += 4;
    if (pieces == 0 || (bytes.size() - at) / 8 < pieces || bytes.size() - at != 8 * size_t(pieces) + 4) return false;
    for (uint32_t i = 0; i <= pieces; ++i) parts->cps.push_back(ReadU32LE(p + at + 4 * i));
    at += 4 * (size_t(pieces) + 1);
    for (uint32_t i = 0; i < pieces; ++i) parts->offsets.push_back(ReadU32LE(p + at + 4 * i));
    // Every piece lies inside the stream, and the pieces follow each other from CP 0.
    if (parts->cps[0] != 0) return false;
    for (uint32_t i = 0; i < pieces; ++i) {
        const uint32_t length = parts->cps[i + 1] - parts->cps[i];
        if (parts->cps[i + 1] <= parts->cps[i] || parts->offsets[i] % 2 != 0 ||
            parts->offsets[i] > parts->stream.size() || (parts->stream.size() - parts->offsets[i]) / 2 < length)
            return false;
    }
    return true;
}

std::u16string PartsText(const SourceParts& parts) {
    std::u16string text;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(parts.stream.data());
    for (size_t i = 0; i + 1 < parts.cps.size(); ++i)
        for (uint32_t k = 0; k < parts.cps[i + 1] - parts.cps[i]; ++k)
            text += char16_t(ReadU16LE(s + parts.offsets[i] + 2 * k));
    if (!text.empty()) text.pop_back(); // the final mark
    return text;
}

} // namespace

bool TestDocumentText(const std::string& bytes, std::u16string* textOut) {
    SourceParts parts;
    if (!ParseSource(bytes, &parts)) return false;
    *textOut = PartsText(parts);
    return true;
}

std::string MakeTestSource(const std::u16string& text, uint32_t flags) {
    std::string b(kSourceHeader + 2 * text.size(), '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(b.data());
    std::memcpy(p, kSourceMagic, 4);
    WriteU32LE(p + 4, flags);
    WriteU32LE(p + 8, uint32_t(text.size()));
    for (size_t i = 0; i < text.size(); ++i) WriteU16LE(p + kSourceHeader + 2 * i, text[i]);
    return b;
}

uint32_t TestSourceChecksum(const std::string& bytes) {
    return Crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// ---- The text store ----

DWorkText::~DWorkText() {
    delete textFile;
    delete journalFile;
}

uint32_t DWorkText::UndoPosition() const {
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetUndoPosition() : 0;
}

uint32_t DWorkText::ChangeCount() const {
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetChangeCount() : 0;
}

QelError DWorkText::Open(VFile* textStream, GChangeJournal* journal, IPlatformModelExtender* platformObject,
                         const char* prefix, uint32_t savedUndoPosition, bool create) {
    textFile = textStream;
    changeJournal = journal;
    platform = platformObject;
    QelError e = textFile->GetSize(&length);
    groupStart = length;
    if (e == kQelOk) {
        journalFile = new (std::nothrow) VFile();
        if (!journalFile) e = wordErrMemoryError;
    }
    if (e == kQelOk) e = TempFileOpen(platform, journalFile, "TextChange.qel", prefix, create);
    bool open = false;
    if (e == kQelOk) (void)journalFile->IsOpen(&open);
    // A run that never appended left no journal: start one.
    if (e == kQelOk && !open) e = TempFileOpen(platform, journalFile, "TextChange.qel", prefix, true);
    if (e == kQelOk) e = journalFile->SetBufferSize(1024);
    if (e == kQelOk && !create) e = SeekToChange(savedUndoPosition);
    return e;
}

QelError DWorkText::SeekToChange(uint32_t savedUndoPosition) {
    uint32_t size = 0, offset = 0, place = 0;
    bool placed = savedUndoPosition == 0;
    QelError e = journalFile->GetSize(&size);
    while (e == kQelOk && size - offset >= kTextGroupOverhead) {
        uint8_t head[12], tail[12];
        uint32_t got = 0;
        e = journalFile->SeekTo(offset);
        if (e == kQelOk) e = journalFile->Read(12, head, &got);
        if (e != kQelOk) break;
        const uint32_t number = ReadU32LE(head), count = ReadU32LE(head + 8);
        if (size - offset - kTextGroupOverhead < count) break; // a group a crash cut short
        e = journalFile->SeekTo(offset + 12 + count);
        if (e == kQelOk) e = journalFile->Read(12, tail, &got);
        if (e != kQelOk) break;
        if (ReadU32LE(tail) != ReadU32LE(head + 4) || ReadU32LE(tail + 4) != count || ReadU32LE(tail + 8) != number)
            return wordErrCorruptJournal;
        if (!placed && number >= savedUndoPosition) {
            place = offset;
            placed = true;
        }
        offset += kTextGroupOverhead + count;
    }
    if (e != kQelOk) return e;
    if (offset < size) e = journalFile->SetSize(offset);
    if (e == kQelOk) e = journalFile->SeekTo(placed ? place : offset);
    return e;
}

QelError DWorkText::Append(const void* bytes, uint32_t count, uint32_t* offsetOut) {
    QelError e = textFile->SeekTo(length);
    if (e == kQelOk) e = textFile->Write(count, bytes, nullptr);
    if (e != kQelOk) return e;
    if (offsetOut) *offsetOut = length;
    length += count;
    return kQelOk;
}

QelError DWorkText::ReadUnits(uint32_t offset, uint32_t units, char16_t* out) {
    if (uint64_t(offset) + 2ull * units > length) return wordErrCorruptJournal;
    std::vector<uint8_t> b(2 * size_t(units));
    uint32_t got = 0;
    QelError e = textFile->SeekTo(offset);
    if (e == kQelOk && units) e = textFile->Read(2 * units, b.data(), &got);
    if (e == kQelOk && got != 2 * units) e = vfileErrEOF;
    for (uint32_t i = 0; e == kQelOk && i < units; ++i) out[i] = char16_t(ReadU16LE(&b[2 * i]));
    return e;
}

QelError DWorkText::CloseFiles(bool discard) {
    QelError e = journalFile ? TempFileClose(platform, journalFile, discard) : kQelOk;
    const QelError t = textFile ? TempFileClose(platform, textFile, discard) : kQelOk;
    return e ? e : t;
}

QelError DWorkText::Flush() { return textFile ? textFile->FlushBuffer() : kQelOk; }

QelError DWorkText::StartChange() {
    groupStart = length;
    if (UndoPosition() != ChangeCount()) return TempFileTrimAtPosition(journalFile);
    return kQelOk;
}

// Each End notice that finds the stream grown writes a group with the bytes the step appended.
QelError DWorkText::EndChange() {
    if (length <= groupStart) return kQelOk;
    const uint32_t count = length - groupStart, number = UndoPosition();
    std::vector<uint8_t> group(kTextGroupOverhead + size_t(count));
    WriteU32LE(&group[0], number);
    WriteU32LE(&group[4], groupStart);
    WriteU32LE(&group[8], count);
    uint32_t got = 0, at = 0;
    QelError e = textFile->SeekTo(groupStart);
    if (e == kQelOk) e = textFile->Read(count, &group[12], &got);
    if (e == kQelOk && got != count) e = vfileErrEOF;
    WriteU32LE(&group[12 + count], groupStart);
    WriteU32LE(&group[16 + count], count);
    WriteU32LE(&group[20 + count], number);
    if (e == kQelOk) e = journalFile->Tell(&at);
    if (e == kQelOk) e = journalFile->Write(uint32_t(group.size()), group.data(), nullptr);
    if (e == kQelOk) e = TempFileTrimAtPosition(journalFile);
    if (e != kQelOk) {
        if (journalFile->SetSize(at) == kQelOk) (void)journalFile->SeekTo(at);
        return e;
    }
    groupStart = length;
    return kQelOk;
}

QelError DWorkText::Undo() {
    uint32_t position = 0;
    QelError e = journalFile->Tell(&position);
    if (e != kQelOk || position < kTextGroupOverhead) return e;
    uint8_t tail[12], head[12];
    uint32_t got = 0;
    e = journalFile->SeekTo(position - 12);
    if (e == kQelOk) e = journalFile->Read(12, tail, &got);
    if (e != kQelOk) return e;
    const uint32_t before = ReadU32LE(tail), count = ReadU32LE(tail + 4), number = ReadU32LE(tail + 8);
    if (UndoPosition() == 0 || number != UndoPosition() - 1) return journalFile->SeekTo(position);
    if (position - kTextGroupOverhead < count) return wordErrCorruptJournal;
    const uint32_t start = position - kTextGroupOverhead - count;
    e = journalFile->SeekTo(start);
    if (e == kQelOk) e = journalFile->Read(12, head, &got);
    if (e != kQelOk) return e;
    if (ReadU32LE(head) != number || ReadU32LE(head + 4) != before || ReadU32LE(head + 8) != count ||
        uint64_t(before) + count != length)
        return wordErrCorruptJournal;
    e = textFile->SetSize(before);
    if (e == kQelOk) {
        length = groupStart = before;
        e = journalFile->SeekTo(start);
    }
    return e;
}

QelError DWorkText::Redo() {
    uint32_t position = 0, size = 0;
    QelError e = journalFile->Tell(&position);
    if (e == kQelOk) e = journalFile->GetSize(&size);
    if (e != kQelOk || size - position < kTextGroupOverhead) return e;
    uint8_t head[12];
    uint32_t got = 0;
    e = journalFile->Read(12, head, &got);
    if (e != kQelOk) return e;
    const uint32_t number = ReadU32LE(head), before = ReadU32LE(head + 4), count = ReadU32LE(head + 8);
    if (number != UndoPosition()) return journalFile->SeekTo(position);
    if (size - position - kTextGroupOverhead < count || before != length) return wordErrCorruptJournal;
    std::vector<uint8_t> bytes(count);
    if (count) e = journalFile->Read(count, bytes.data(), &got);
    if (e == kQelOk && got != count) e = wordErrCorruptJournal;
    if (e == kQelOk) e = Append(bytes.data(), count, nullptr);
    if (e == kQelOk) {
        groupStart = length;
        e = journalFile->SeekTo(position + kTextGroupOverhead + count);
    }
    return e;
}

// Each step's end writes its group through; the text stream's window is not written with it. The group
// holds the bytes the step appended, and a restore after a kill makes the text stream afresh from the
// source and replays the groups, so the stream's own copy is written when its window moves and at every
// flush notice (suspend, save, close), not once more per key.
QelError DWorkText::FlushJournal() { return journalFile ? journalFile->FlushBuffer() : kQelOk; }

QelError DWorkText::ClearJournal() {
    if (!journalFile) return kQelOk;
    QelError e = journalFile->SetSize(0);
    if (e == kQelOk) e = journalFile->SeekTo(0);
    return e;
}

QelError DWorkText::DiscardRedo() { return journalFile ? TempFileTrimAtPosition(journalFile) : kQelOk; }

QelError DWorkText::OnStreamShift(uint32_t, int32_t, IQelShiftStream*) { return kQelOk; }

// ---- Story lengths ----

uint32_t TestFibStoryLengths::GetStoryLength(uint32_t story) const {
    if (!fib) return 0;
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

void TestFibStoryLengths::AddToStoryLength(int32_t delta, uint32_t story) {
    if (!fib) return;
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

// ---- The model ----

WorkFileTestModel::WorkFileTestModel() { storyLengths.fib = &fib; }

WorkFileTestModel::~WorkFileTestModel() {
    if (messenger) {
        messenger->DestroyObjects();
        ForgetObjects();
    }
    if (messageQueue) {
        (void)ListenerMapRemove(messageQueue, kStreamNoticeKey, &fib);
        if (messenger) {
            (void)ListenerMapRemove(messageQueue, kStreamNoticeKey, messenger);
            (void)ListenerMapRemove(messageQueue, kChangeNoticeKey, messenger);
        }
    }
    delete messenger;
    if (infoStream) infoStream->Release();
    if (tableStream) tableStream->Release();
}

void WorkFileTestModel::ForgetObjects() {
    pieces = nullptr;
    text = nullptr;
    state = nullptr;
    for (DDataObject*& o : objects) o = nullptr;
}

QelError WorkFileTestModel::CreateDataMessenger() {
    if (!messenger) messenger = new (std::nothrow) DDataMessenger();
    if (!messenger) return wordErrMemoryError;
    findState = findNextState = 5;
    return messenger->SetObjects(objects, 3);
}

QelError WorkFileTestModel::OpenSourceFile(VFile* sourceFile, uint32_t) {
    QelError e = ReadWholeFile(sourceFile, &sourceBytes);
    if (e != kQelOk) return e;
    SourceParts parts;
    if (!ParseSource(sourceBytes, &parts)) return wordErrNotWordDocument;
    sourceFlags = parts.flags;
    return kQelOk;
}

QelError WorkFileTestModel::ReadProtectionFlags(uint32_t* flagsOut) {
    *flagsOut = 0;
    if (sourceFlags & kTestSourceEncrypted) *flagsOut |= kProtectionEncrypted;
    if (sourceFlags & kTestSourceWriteReservation) {
        *flagsOut |= kProtectionWriteReservation;
        readOnly = 1;
    }
    return kQelOk;
}

QelError WorkFileTestModel::Decrypt(const VString* passwordText, uint8_t* acceptedOut) {
    std::u16string given;
    if (passwordText && passwordText->byteLength) {
        VString copy;
        QelError e = copy.Assign(passwordText);
        if (e == kQelOk) e = copy.ConvertTo(1);
        if (e != kQelOk) return e;
        given.assign(reinterpret_cast<const char16_t*>(copy.GetWideText()), copy.GetLength());
    }
    passwordsTried.push_back(given);
    *acceptedOut = given == password ? 1 : 0;
    return kQelOk;
}

QelError WorkFileTestModel::HasRecoveryData(IPlatformModelExtender* platformObject, uint8_t* hasDataOut) {
    *hasDataOut = 0;
    for (const char* name : {"Info.qel", "GChange.qel", "SavedState.qel"}) {
        VFile f;
        std::string full = std::string(documentIdText) + name;
        uint8_t exists = 0;
        QelError e = platformObject->SetTempFilePath(&f, full.c_str());
        if (e == kQelOk) e = platformObject->FileExists(&f, &exists);
        if (e != kQelOk) return e;
        if (!exists) return kQelOk;
        if (std::strcmp(name, "SavedState.qel") == 0) {
            uint32_t size = 0;
            e = f.Open(kVFileReadOnly);
            if (e == kQelOk) e = f.GetSize(&size);
            (void)f.Close();
            if (e != kQelOk) return e;
            if (size == 0) return kQelOk;
        }
    }
    *hasDataOut = 1;
    return kQelOk;
}

// Packing stops at its first failure; deleting goes on through every file.
QelError WorkFileTestModel::DeleteWorkFiles(uint8_t keep) {
    VFile packed;
    bool packing = keep != 0;
    QelError first = kQelOk;
    if (packing) {
        first = CreateRecoveredDataFile(&packed);
        packing = first == kQelOk;
    }
    for (const char* name : kWorkFileNames) {
        VFile f;
        uint8_t exists = 0;
        QelError e = TempFileOpen(platform, &f, name, documentIdText, false);
        if (e == kQelOk) e = platform->FileExists(&f, &exists);
        if (e == kQelOk && exists && packing) {
            e = AppendFileToRecoveredData(&packed, &f, name);
            if (e != kQelOk) packing = false;
        }
        if (first == kQelOk) first = e;
        if (exists) {
            const QelError d = TempFileClose(platform, &f, true);
            if (first == kQelOk) first = d;
        }
    }
    if (keep) {
        const QelError c = packed.Close();
        if (first == kQelOk) first = c;
    }
    return first;
}

QelError WorkFileTestModel::MakeFreshWorkFiles(bool newId) {
    if (newId) {
        if (platform->KeepsTempFiles()) {
            std::strcpy(documentIdText, "1");
        } else {
            for (;;) {
                std::snprintf(documentIdText, sizeof documentIdText, "%d", std::rand() % 32766 + 1);
                VFile probe;
                uint8_t exists = 0;
                std::string full = std::string(documentIdText) + "Info.qel";
                QelError e = platform->SetTempFilePath(&probe, full.c_str());
                if (e == kQelOk) e = platform->FileExists(&probe, &exists);
                if (e != kQelOk) return e;
                if (!exists) break;
            }
        }
    }
    // The story is the source's text and a final paragraph mark, which has a piece of its own so that
    // the plex never runs empty; a saved document brings its stream and pieces as they were.
    SourceParts parts;
    if (!ParseSource(sourceBytes, &parts)) return wordErrNotWordDocument;
    const std::string& textBytes = parts.stream;
    const uint32_t length = parts.cps.back();
    std::string table(4 * (parts.cps.size() + parts.offsets.size()), '\0');
    uint8_t* t = reinterpret_cast<uint8_t*>(table.data());
    for (size_t i = 0; i < parts.cps.size(); ++i) WriteU32LE(t + 4 * i, parts.cps[i]);
    for (size_t i = 0; i < parts.offsets.size(); ++i) WriteU32LE(t + 4 * (parts.cps.size() + i), parts.offsets[i]);
    const std::string info = MakeFibBytes(length, uint32_t(table.size()));
    QelError e = WriteWorkFile(platform, documentIdText, "Info.qel", info.data(), uint32_t(info.size()));
    if (e == kQelOk) e = WriteWorkFile(platform, documentIdText, "Table.qel", table.data(), uint32_t(table.size()));
    if (e == kQelOk)
        e = WriteWorkFile(platform, documentIdText, "Text.qel", textBytes.data(), uint32_t(textBytes.size()));
    return e;
}

QelError WorkFileTestModel::OpenWorkStreams(bool) {
    for (DStream** slot : {&infoStream, &tableStream}) {
        if (*slot) (*slot)->Release();
        *slot = new (std::nothrow) DStream();
        if (!*slot) return wordErrMemoryError;
        QelError e = TempFileOpen(platform, &(*slot)->file, slot == &infoStream ? "Info.qel" : "Table.qel",
                                  documentIdText, false);
        bool open = false;
        if (e == kQelOk) (void)(*slot)->file.IsOpen(&open);
        if (e == kQelOk && !open) e = vfileErrFileNotFound;
        if (e == kQelOk) e = (*slot)->file.SetBufferSize(4096);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError WorkFileTestModel::ReplayJournals() {
    while (state->undoPosition < state->stepCount) {
        const uint32_t before = state->undoPosition;
        QelError e = Redo();
        if (e != kQelOk) return e;
        if (state->undoPosition == before) return wordErrCorruptJournal;
    }
    QelError e = DiscardRedo();
    if (e == kQelOk) e = CheckJournals();
    return e;
}

QelError WorkFileTestModel::ExtractSourceData(uint32_t* dataFlagOut, uint32_t* loadFlags, uint8_t* builtOut) {
    *dataFlagOut = 0;
    *builtOut = 0;
    RecoveryDecision decision{};
    QelError e = DecideRecovery(TestSourceChecksum(sourceBytes), loadFlags, &decision);
    if (e != kQelOk) return e;
    switch (decision.action) {
    case RecoveryAction::Continue:
        *dataFlagOut = decision.undoPosition;
        return OpenWorkStreams(false);
    case RecoveryAction::Restore:
        if (decision.status != kStateStatusRecovering) e = WriteSavedState(kStateStatusRecovering, platform);
        if (e == kQelOk) e = MakeFreshWorkFiles(false);
        if (e == kQelOk) e = OpenWorkStreams(false);
        if (e == kQelOk) e = InitializeModel(0, 0);
        if (e == kQelOk) e = ReplayJournals();
        if (e == kQelOk) *loadFlags |= kLoadRestored;
        return e;
    case RecoveryAction::FreshCopy:
        if (documentIdText[0]) e = DeleteWorkFiles(decision.packWorkFiles);
        if (e == kQelOk) e = MakeFreshWorkFiles(true);
        if (e == kQelOk) e = OpenWorkStreams(true);
        if (e == kQelOk) {
            documentChecksum = TestSourceChecksum(sourceBytes);
            *builtOut = 1;
        }
        return e;
    }
    return kQelOk;
}

QelError WorkFileTestModel::DeleteExtractedFiles(uint8_t discard) {
    if (messageQueue) {
        (void)ListenerMapRemove(messageQueue, kStreamNoticeKey, &fib);
        if (messenger) {
            (void)ListenerMapRemove(messageQueue, kStreamNoticeKey, messenger);
            (void)ListenerMapRemove(messageQueue, kChangeNoticeKey, messenger);
        }
    }
    QelError first = kQelOk;
    for (DStream** slot : {&infoStream, &tableStream}) {
        if (!*slot) continue;
        const QelError e = TempFileClose(platform, &(*slot)->file, discard != 0);
        if (first == kQelOk) first = e;
        (*slot)->Release();
        *slot = nullptr;
    }
    return first;
}

QelError WorkFileTestModel::LoadFib(IStoryLengths** documentInfoOut, uint32_t) {
    QelError e = infoStream ? fib.Read(infoStream, 0) : generalErrNotInitialized;
    if (e == kQelOk) *documentInfoOut = &storyLengths;
    return e;
}

QelError WorkFileTestModel::CreateDeleteQueue(uint32_t, uint8_t) {
    QelError e = ListenerMapAdd(messageQueue, kStreamNoticeKey, &fib);
    if (e == kQelOk) e = ListenerMapAdd(messageQueue, kStreamNoticeKey, messenger);
    if (e == kQelOk) e = ListenerMapAdd(messageQueue, kChangeNoticeKey, messenger);
    return e;
}

QelError WorkFileTestModel::BuildModel(uint32_t dataFlag, uint8_t builtFlag) {
    if (messenger) {
        messenger->DestroyObjects();
        ForgetObjects();
    }
    state = new (std::nothrow) DWordState();
    pieces = new (std::nothrow) DPointPlex();
    text = new (std::nothrow) DWorkText();
    objects[0] = pieces;
    objects[1] = text;
    objects[2] = state;
    if (!state || !pieces || !text) return wordErrMemoryError;
    QelError e = state->Open(storyMapper, platform, documentIdText, builtFlag != 0, selection);
    if (e == kQelOk && builtFlag) e = state->SetStatus(kStateStatusNew);
    DataObjectContext context{&fib, messageQueue, storyMapper, generalJournal, platform, tableStream,
                              documentIdText, dataFlag, pendingDataChange, builtFlag ? 1u : 0u};
    if (e == kQelOk) e = pieces->Init(&context, kPieceKind);
    VFile* textFile = e == kQelOk ? new (std::nothrow) VFile() : nullptr;
    if (e == kQelOk && !textFile) e = wordErrMemoryError;
    if (e == kQelOk) {
        e = TempFileOpen(platform, textFile, "Text.qel", documentIdText, false);
        if (e == kQelOk) e = textFile->SetBufferSize(4096);
        if (e != kQelOk) delete textFile;
        else e = text->Open(textFile, generalJournal, platform, documentIdText, dataFlag, builtFlag != 0);
    }
    return e;
}

QelError WorkFileTestModel::CompleteModelBuild(uint32_t, uint8_t) {
    QelError e = messenger->CompleteLoad();
    if (e == kQelOk) e = SetActiveStory(kStoryMain);
    return e;
}

QelError WorkFileTestModel::CloseDocumentObjects(uint8_t discard) {
    const QelError e = DWordModelBase::CloseDocumentObjects(discard);
    if (messenger && e == kQelOk) ForgetObjects();
    return e;
}

QelError WorkFileTestModel::SetActiveStory(uint32_t story) {
    if (!storyMapper) return generalErrNotInitialized;
    storyMapper->SetStory(story, nullptr);
    activeFieldPlex = nullptr;
    return kQelOk;
}

QelError WorkFileTestModel::StoreSelection(uint32_t count, const CpRange* ranges, uint8_t recordFlag) {
    if (!selection || !storyMapper) return generalErrNotInitialized;
    selection->Clear();
    selection->story = storyMapper->activeStory;
    for (uint32_t i = 0; i < count; ++i) {
        QelError e = selection->AddRange(ranges[i].start, ranges[i].end);
        if (e != kQelOk) return e;
    }
    if (!recordFlag) return kQelOk;
    return imeActive ? EnsureChange(kChangeKindText) : EndPendingChange();
}

DWordState* WorkFileTestModel::GetWordState() { return state; }
DDataMessenger* WorkFileTestModel::GetDataMessenger() { return messenger; }
IFib* WorkFileTestModel::GetFib() { return fib.data ? &fib : nullptr; }
DLvc* WorkFileTestModel::GetLvc() { return nullptr; }
DBkmkMgr* WorkFileTestModel::GetBookmarkManager() { return nullptr; }

// ---- Text ----

QelError WorkFileTestModel::ReadStory(uint32_t start, uint32_t count, std::u16string* out) {
    out->clear();
    if (!pieces || !text || !storyMapper) return generalErrNotInitialized;
    uint32_t global = 0;
    storyMapper->ToGlobalCp(start, &global);
    const uint32_t end = global + count;
    while (global < end) {
        bool exists = false;
        uint32_t index = 0, cp = 0, offset = 0, next = 0;
        QelError e = pieces->FindLastEntryBefore(global + 1, &exists, &index);
        if (e == kQelOk && !exists) e = wordErrCorruptJournal;
        if (e == kQelOk) e = pieces->GetEntry(index, &cp, &offset);
        if (e == kQelOk) e = pieces->GetCp(index + 1, &next);
        if (e == kQelOk && next <= global) e = wordErrCorruptJournal;
        if (e != kQelOk) return e;
        const uint32_t stop = next < end ? next : end;
        std::u16string piece(stop - global, u'\0');
        e = text->ReadUnits(offset + 2 * (global - cp), stop - global, piece.data());
        if (e != kQelOk) return e;
        *out += piece;
        global = stop;
    }
    return kQelOk;
}

QelError WorkFileTestModel::TestText(std::u16string* out) {
    QelError e = SetActiveStory(kStoryMain);
    if (e == kQelOk) e = ReadStory(0, storyMapper->activeLength - 1, out);
    return e;
}

QelError WorkFileTestModel::GetStoryRange(uint32_t story, uint32_t* startOut, uint32_t* endOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    uint32_t end = storyMapper->activeLength;
    if (story != kStoryMain && end > 0) --end;
    if (startOut) *startOut = 0;
    if (endOut) *endOut = end;
    return kQelOk;
}

QelError WorkFileTestModel::GetText(uint32_t story, uint32_t position, uint32_t count, VString* textOut) {
    if (!textOut) return generalErrInvalidParameter;
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    const uint32_t length = storyMapper->activeLength;
    if (position > length) return wpdmErrIndexOutOfRange;
    if (count > length - position) count = length - position;
    std::u16string units;
    e = ReadStory(position, count, &units);
    if (e == kQelOk) e = textOut->SetWide(units.data(), uint32_t(units.size()), 1);
    return e;
}

QelError WorkFileTestModel::GetTextRun(uint32_t story, uint32_t, uint32_t* runStartOut, uint32_t* runEndOut,
                                       uint8_t* isTextOut, uint32_t* runFlagsOut) {
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    if (runStartOut) *runStartOut = 0;
    if (runEndOut) *runEndOut = storyMapper->activeLength;
    if (isTextOut) *isTextOut = 1;
    if (runFlagsOut) *runFlagsOut = 0;
    return kQelOk;
}

QelError WorkFileTestModel::GetCharacter(uint32_t position, uint16_t* characterOut, uint8_t global) {
    if (!characterOut) return generalErrInvalidParameter;
    uint32_t storyPosition = position;
    if (global) storyMapper->ToStoryCp(position, &storyPosition, true);
    std::u16string unit;
    QelError e = ReadStory(storyPosition, 1, &unit);
    if (e == kQelOk) *characterOut = unit.empty() ? 0 : uint16_t(unit[0]);
    return e;
}

QelError WorkFileTestModel::GetParagraphPropsAt(uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                                ParagraphProperties* propertiesOut) {
    uint32_t storyPosition = 0;
    storyMapper->ToStoryCp(position, &storyPosition, true);
    std::u16string all;
    QelError e = ReadStory(0, storyMapper->activeLength, &all);
    if (e != kQelOk) return e;
    uint32_t start = storyPosition, end = storyPosition;
    while (start > 0 && all[start - 1] != u'\r') --start;
    while (end < all.size() && all[end] != u'\r') ++end;
    if (end < all.size()) ++end;
    storyMapper->ToGlobalCp(start, startOut);
    storyMapper->ToGlobalCp(end, endOut);
    if (propertiesOut) std::memset(propertiesOut, 0, sizeof *propertiesOut);
    return kQelOk;
}

QelError WorkFileTestModel::GetCharacterPropsAt(uint32_t, uint32_t* runStartOut, uint32_t* runEndOut,
                                                CharacterProperties* propertiesOut, uint8_t) {
    storyMapper->ToGlobalCp(0, runStartOut);
    storyMapper->ToGlobalCp(storyMapper->activeLength, runEndOut);
    if (propertiesOut) std::memset(propertiesOut, 0, sizeof *propertiesOut);
    return kQelOk;
}

QelError WorkFileTestModel::GetSubDocumentRange(uint32_t, uint32_t* startOut, uint32_t* endOut) {
    storyMapper->ToGlobalCp(0, startOut);
    storyMapper->ToGlobalCp(storyMapper->activeLength, endOut);
    return kQelOk;
}

QelError WorkFileTestModel::GetMainTextLength(uint32_t* lengthOut) {
    if (!lengthOut) return generalErrInvalidParameter;
    if (!storyMapper) return generalErrNULLPointer;
    *lengthOut = storyMapper->GlobalEndOfStory(kStoryHeaderTextBoxes);
    return kQelOk;
}

// ---- Editing ----

QelError WorkFileTestModel::InsertPrimitive(uint32_t position, const char16_t* units, uint32_t count,
                                            DDataChangeMessage* message, bool mayExtend) {
    std::vector<uint8_t> bytes(2 * size_t(count));
    for (uint32_t i = 0; i < count; ++i) WriteU16LE(&bytes[2 * i], units[i]);
    uint32_t offset = 0;
    QelError e = text->Append(bytes.data(), uint32_t(bytes.size()), &offset);
    if (e != kQelOk) return e;
    bool exists = false;
    uint32_t index = 0, cp = 0, element = 0, next = 0;
    e = pieces->FindLastEntryBefore(position + 1, &exists, &index);
    if (e == kQelOk && exists) e = pieces->GetEntry(index, &cp, &element);
    if (e == kQelOk && exists) e = pieces->GetCp(index + 1, &next);
    if (e != kQelOk) return e;
    // Typing at the end of the piece that ends the text stream only lengthens that piece: the piece
    // found, or the one before it when the position is where the found one starts (a key after a key
    // in the middle of the text), so typing adds no piece per key.
    uint32_t endingCp = cp, endingElement = element, endingNext = next;
    if (e == kQelOk && mayExtend && exists && cp == position && index > 0) {
        e = pieces->GetEntry(index - 1, &endingCp, &endingElement);
        endingNext = position;
    }
    if (e != kQelOk) return e;
    const bool extend = mayExtend && exists && endingCp < position && endingNext == position &&
                        endingElement + 2 * (position - endingCp) == offset;
    generalJournal->NoteInsertion(position, count);
    e = pieces->OnTextInserted(position, count);
    auto add = [&](uint32_t at, uint32_t value) -> QelError {
        bool found = false;
        uint32_t where = 0;
        QelError r = pieces->FindInsertIndex(at, &where, &found);
        if (r == kQelOk) r = pieces->AddEntry(where, at, &value);
        if (r == kQelOk) r = pieces->JournalEntryAdded(where, at, &value);
        return r;
    };
    if (e == kQelOk && !extend) {
        if (exists && cp < position && position < next) e = add(position + count, element + 2 * (position - cp));
        if (e == kQelOk) e = add(position, offset);
    }
    if (e != kQelOk) return e;
    storyMapper->AdjustStoryLength(int32_t(count));
    if (message) {
        uint32_t storyPosition = 0;
        storyMapper->ToStoryCp(position, &storyPosition, false);
        const CpRange at{storyPosition, storyPosition};
        e = NoteChangedRange(&at, message, 1);
        message->ExtendRange(storyMapper->activeStory, int32_t(count));
        message->AddLengthChange(storyMapper->activeStory, int32_t(count));
    }
    return e;
}

QelError WorkFileTestModel::DeletePrimitive(uint32_t start, uint32_t end, DDataChangeMessage* message) {
    bool exists = false;
    uint32_t index = 0, cp = 0, element = 0;
    QelError e = pieces->FindLastEntryBefore(end + 1, &exists, &index);
    if (e == kQelOk && exists) e = pieces->GetEntry(index, &cp, &element);
    if (e != kQelOk) return e;
    // Every deletion record leaves a plex group (here a change of the first piece to itself): the plex
    // pairs its groups with the step's records one by one, so a record of a step may not go without one
    // while a later record of the same step has one.
    uint32_t firstCp = 0, firstElement = 0;
    e = pieces->GetEntry(0, &firstCp, &firstElement);
    if (e == kQelOk) e = pieces->JournalDataChanged(0, &firstElement, &firstElement, false);
    if (e != kQelOk) return e;
    generalJournal->NoteDeletion(start, end);
    e = pieces->OnTextDeleted(start, end);
    if (e == kQelOk && exists && cp < end) {
        // What followed the deletion inside its piece becomes a piece of its own at the start.
        uint32_t value = element + 2 * (end - cp), where = 0;
        bool found = false;
        e = pieces->FindInsertIndex(start, &where, &found);
        if (e == kQelOk) e = pieces->AddEntry(where, start, &value);
        if (e == kQelOk) e = pieces->JournalEntryAdded(where, start, &value);
    }
    if (e != kQelOk) return e;
    storyMapper->AdjustStoryLength(-int32_t(end - start));
    if (message) {
        uint32_t s = 0, t = 0;
        storyMapper->ToStoryCp(start, &s, false);
        storyMapper->ToStoryCp(end, &t, false);
        const CpRange range{s, t};
        e = NoteChangedRange(&range, message, 1);
        message->ExtendRange(storyMapper->activeStory, -int32_t(end - start));
        message->AddLengthChange(storyMapper->activeStory, -int32_t(end - start));
    }
    return e;
}

// A deletion and an insertion are records of their own, so each plex group pairs with one record.
QelError WorkFileTestModel::ReplaceRange(CpRange* globalRange, CpRange* storyRange, const VString* replacement,
                                         DDataChangeMessage* message, uint32_t) {
    if (!globalRange || !storyRange || !pieces) return generalErrInvalidParameter;
    const CpRange g = OrderedRange(*globalRange);
    QelError e = kQelOk;
    if (g.start < g.end) e = DeletePrimitive(g.start, g.end, message);
    if (e != kQelOk || !replacement || replacement->byteLength == 0) return e;
    VString units;
    e = units.Assign(replacement);
    if (e == kQelOk) e = units.ConvertTo(1);
    if (e != kQelOk) return e;
    if (generalJournal->firstPosition != kChangeNoPosition) {
        e = EnsureChange(generalJournal->kind);
        if (e != kQelOk) return e;
    }
    const bool mayExtend = generalJournal->flagBegin && generalJournal->firstPosition == kChangeNoPosition;
    return InsertPrimitive(g.start, reinterpret_cast<const char16_t*>(units.GetWideText()), units.GetLength(),
                           message, mayExtend);
}

QelError WorkFileTestModel::DeleteRange(uint32_t globalStart, uint32_t globalEnd, uint32_t, uint32_t,
                                        DDataChangeMessage* message, uint32_t) {
    if (!pieces || globalEnd <= globalStart) return kQelOk;
    return DeletePrimitive(globalStart, globalEnd, message);
}

QelError WorkFileTestModel::TestEdit(uint32_t start, uint32_t end, const std::u16string& insert) {
    QelError e = SetActiveStory(kStoryMain);
    if (e != kQelOk) return e;
    const uint32_t last = storyMapper->activeLength - 1; // the final mark stays
    if (start > last) start = last;
    if (end > last) end = last;
    if (end < start) std::swap(start, end);
    if (start == end && insert.empty()) return kQelOk;
    const uint32_t number = state ? state->undoPosition : 0;
    e = BeginChange(kChangeKindText, 1);
    if (e != kQelOk) return e;
    const bool several = selection->count > 1;
    if (several) e = undoSelectionJournal->RecordSelection(number);
    VString replacement;
    if (e == kQelOk && !insert.empty()) e = replacement.SetWide(insert.data(), uint32_t(insert.size()), 1);
    CpRange global{start, end}, story{start, end};
    if (e == kQelOk) e = ReplaceRange(&global, &story, &replacement, pendingDataChange, 0);
    const uint32_t caret = start + uint32_t(insert.size());
    const CpRange after{caret, caret};
    if (e == kQelOk) e = StoreSelection(1, &after, 0);
    if (e == kQelOk && several) e = redoSelectionJournal->RecordSelection(number);
    // A step that fails is still closed, so no journal keeps a half-open group.
    const QelError closed = EndChange();
    if (e == kQelOk) e = closed;
    const QelError posted = PostDataChange();
    return e ? e : posted;
}

QelError WorkFileTestModel::TestFormat(uint32_t start, uint32_t end) {
    QelError e = SetActiveStory(kStoryMain);
    if (e == kQelOk) e = BeginChange(kChangeKindProperties, 0);
    if (e != kQelOk) return e;
    uint32_t gs = 0, ge = 0;
    storyMapper->ToGlobalCp(start, &gs);
    storyMapper->ToGlobalCp(end, &ge);
    generalJournal->NoteRange(gs, ge);
    return kQelOk;
}

// The saved form: the text stream as it is and the piece table over it.
QelError WorkFileTestModel::WriteDocument(VFile* target, uint32_t, uint32_t* checksumOut) {
    if (!pieces || !text) return generalErrNotInitialized;
    const uint32_t units = text->Length() / 2, count = pieces->count;
    std::u16string stream(units, u'\0');
    QelError e = text->ReadUnits(0, units, stream.data());
    if (e != kQelOk) return e;
    std::string bytes = MakeTestSource(stream, (sourceFlags & ~uint32_t(kTestSourceEncrypted)) | kTestSourcePieces);
    auto u32 = [&](uint32_t v) {
        char b[4];
        WriteU32LE(reinterpret_cast<uint8_t*>(b), v);
        bytes.append(b, 4);
    };
    u32(count);
    for (uint32_t i = 0; e == kQelOk && i <= count; ++i) {
        uint32_t cp = 0;
        e = pieces->GetCp(i, &cp);
        u32(cp);
    }
    for (uint32_t i = 0; e == kQelOk && i < count; ++i) {
        uint32_t cp = 0, offset = 0;
        e = pieces->GetEntry(i, &cp, &offset);
        u32(offset);
    }
    if (e == kQelOk) e = target->Open(kVFileReadWrite);
    if (e == kQelOk) e = target->SetSize(0);
    // Written in small pieces, so a full disk can strike in the middle of the document.
    const uint32_t chunk = 2 * kWriteChunkUnits;
    for (uint32_t at = 0; e == kQelOk && at < bytes.size(); at += chunk) {
        const uint32_t n = uint32_t(bytes.size()) - at < chunk ? uint32_t(bytes.size()) - at : chunk;
        e = target->Write(n, bytes.data() + at, nullptr);
    }
    const QelError closed = target->Close();
    if (e == kQelOk) e = closed;
    if (e == kQelOk && checksumOut) *checksumOut = TestSourceChecksum(bytes);
    return e;
}

QelError WorkFileTestModel::IsCommandEnabled(uint32_t command, uint8_t* enabledOut) {
    if (!enabledOut) return generalErrInvalidParameter;
    const bool open = generalJournal && generalJournal->stepOpen;
    const uint32_t count = selection ? selection->count : 0;
    bool enabled = false;
    switch (command) {
    case 0: enabled = (state && state->undoPosition > 0) || open; break;
    case 1: enabled = state && state->undoPosition < state->stepCount && !open; break;
    case 2: enabled = true; break;
    case 4: enabled = count == 1 && selection->story == kStoryMain; break;
    case 5:
    case 6: enabled = count > 1 || (count == 1 && selection->ranges[0].start != selection->ranges[0].end); break;
    default: enabled = false; break;
    }
    *enabledOut = enabled ? 1 : 0;
    return kQelOk;
}

// ---- What the test model has no use for ----

QelError WorkFileTestModel::GetFieldAt(uint32_t story, uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                       uint8_t* plainOut) {
    uint32_t flags = 0;
    uint8_t isText = 0;
    QelError e = GetTextRun(story, position, startOut, endOut, &isText, &flags);
    if (plainOut) *plainOut = 1;
    return e;
}
QelError WorkFileTestModel::GetCharClass(uint32_t, uint32_t, uint32_t*, uint32_t*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::GetFontCount(uint32_t* countOut) {
    if (countOut) *countOut = 0;
    return kQelOk;
}
QelError WorkFileTestModel::GetFontName(uint32_t, FontDesc*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::GetFieldValue(uint32_t, uint32_t, DFieldValue*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::GetTextBoxCount(uint32_t, uint32_t* countOut) {
    if (countOut) *countOut = 0;
    return kQelOk;
}
QelError WorkFileTestModel::GetTextBoxStoryRange(uint32_t, uint32_t, uint32_t*, uint32_t*) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::GetTextBoxAnchorRange(uint32_t, uint32_t, uint32_t*, uint32_t*) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::GetTextBoxIndex(uint32_t, uint32_t, uint32_t*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::GetTextBoxRangeAt(uint32_t, uint32_t, uint32_t*, uint32_t*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::HasTextBoxText(uint32_t, uint32_t, uint8_t* flagOut) {
    if (flagOut) *flagOut = 0;
    return kQelOk;
}
QelError WorkFileTestModel::GetListInfoAt(uint32_t, uint32_t, uint32_t, uint32_t, CharacterProperties*) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::CreateListManager(IListManager**) { return generalErrNotImplemented; }
QelError WorkFileTestModel::GetFootnoteMarkText(uint32_t, uint32_t, VString*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::GetFootnoteTextRange(uint32_t, uint32_t, uint32_t*, uint32_t*) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::GetFootnoteReference(uint32_t, uint32_t, uint32_t*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::GetEndnoteMarkText(uint32_t, uint32_t, VString*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::GetEndnoteTextRange(uint32_t, uint32_t, uint32_t*, uint32_t*) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::GetEndnoteReference(uint32_t, uint32_t, uint32_t*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::GetCommentMarkText(uint32_t, uint32_t, VString*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::GetCommentTextRange(uint32_t, uint32_t, uint32_t*, uint32_t*) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::GetCommentReference(uint32_t, uint32_t, uint32_t*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::GetSymbolCharacter(uint32_t, uint32_t, VString*, uint32_t*) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::GetPositionalTab(uint32_t, uint32_t, uint32_t* alignmentOut, uint32_t* leaderOut) {
    if (alignmentOut) *alignmentOut = 0;
    if (leaderOut) *leaderOut = 0;
    return kQelOk;
}
QelError WorkFileTestModel::GetPictureData(uint32_t, uint32_t, uint8_t, PictureRecord* pictureOut) {
    if (pictureOut) *pictureOut = PictureRecord{0, 0, 0, 0, nullptr};
    return kQelOk;
}
QelError WorkFileTestModel::InsertTable(uint32_t, uint32_t) { return kQelOk; }
QelError WorkFileTestModel::InsertTableRow(uint32_t) { return kQelOk; }
QelError WorkFileTestModel::EndFind() { return kQelOk; }
QelError WorkFileTestModel::RefreshDataObjects() { return kQelOk; }
QelError WorkFileTestModel::GetAnchorKind(uint32_t, uint32_t, uint32_t* kindOut) {
    if (kindOut) *kindOut = kAnchorOther;
    return kQelOk;
}
QelError WorkFileTestModel::GetTableRowPropsAt(uint32_t, uint32_t, uint32_t*, uint32_t*, TableRowProperties*) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::GetTableCellRangeAt(uint32_t, uint32_t, uint32_t*, uint32_t*) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::IsInTable(uint32_t, uint8_t* flagOut) {
    if (flagOut) *flagOut = 0;
    return kQelOk;
}
QelError WorkFileTestModel::GetXmlElementRange(uint32_t, uint8_t**, uint32_t*) { return kQelOk; }
QelError WorkFileTestModel::SetXmlElementData(uint32_t, uint32_t, const uint8_t*, uint32_t) { return kQelOk; }
QelError WorkFileTestModel::GetListLevelFormat(uint32_t, uint32_t, ListLevelRecord*, uint16_t**, uint32_t*,
                                               uint32_t*) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::GetListLevelStart(uint32_t, uint32_t, ListLevelRecord*) { return generalErrNotImplemented; }
uint32_t WorkFileTestModel::GetListDefinition(uint32_t, ListLevelRecord*) { return 0; }
QelError WorkFileTestModel::InsertHyperlinkField(uint32_t, uint32_t, const VString*, uint8_t) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::RemoveHyperlinkField(uint32_t, uint8_t, uint32_t*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::AddBookmarkEntry(uint32_t, uint32_t, const VString*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::RenameBookmarkEntry(uint32_t, const VString*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::RemoveBookmarkEntry(uint32_t) { return generalErrNotImplemented; }
QelError WorkFileTestModel::ClearWriteReservation() { return kQelOk; }
QelError WorkFileTestModel::PrepareSave() { return kQelOk; }
QelError WorkFileTestModel::ResetCachedPositions() { return kQelOk; }
QelError WorkFileTestModel::ResetLookupCache() { return kQelOk; }
QelError WorkFileTestModel::GetRunPropertyData(const CpRange*, uint8_t* flagOut, uint8_t** bytesOut, uint32_t* sizeOut) {
    if (flagOut) *flagOut = 0;
    if (bytesOut) *bytesOut = nullptr;
    if (sizeOut) *sizeOut = 0;
    return kQelOk;
}
QelError WorkFileTestModel::InsertCharacters(uint32_t, const uint8_t*, uint32_t) { return kQelOk; }
QelError WorkFileTestModel::GetParagraphPropertyData(const CpRange*, uint8_t* flagOut, uint8_t** firstOut,
                                                     uint32_t* firstSizeOut, uint8_t** secondOut,
                                                     uint32_t* secondSizeOut) {
    if (flagOut) *flagOut = 0;
    if (firstOut) *firstOut = nullptr;
    if (secondOut) *secondOut = nullptr;
    if (firstSizeOut) *firstSizeOut = 0;
    if (secondSizeOut) *secondSizeOut = 0;
    return kQelOk;
}
QelError WorkFileTestModel::InsertCharactersWithProperties(uint32_t, const uint8_t*, uint32_t, const uint8_t*,
                                                           uint32_t, uint8_t* changedOut) {
    if (changedOut) *changedOut = 0;
    return kQelOk;
}
QelError WorkFileTestModel::ApplyCharFormatToRange(DCharFormat*, uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError WorkFileTestModel::ApplyParaFormatToRange(DParaFormat*, uint32_t, uint32_t, uint32_t, uint32_t) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::SetTableRowPropsAt(const TableRowProperties*, uint32_t, uint32_t) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::GetNextParagraphStyle(uint32_t styleIndex, uint32_t* nextStyleOut) {
    if (nextStyleOut) *nextStyleOut = styleIndex;
    return kQelOk;
}
QelError WorkFileTestModel::SetParagraphList(uint32_t, uint8_t, uint32_t, uint8_t, DParaFormat*) {
    return generalErrNotImplemented;
}
QelError WorkFileTestModel::FindOrAddList(IListFormat*, uint32_t*) { return generalErrNotImplemented; }
QelError WorkFileTestModel::ResetXmlPosition() { return kQelOk; }

}  // namespace scribon
