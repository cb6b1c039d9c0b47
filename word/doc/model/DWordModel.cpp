// The .doc model: opening a document (source checks, work files, recovery), building its data objects
// and the life cycle around them. The queries live in DWordModelQueries.cpp, the completion of the load
// in DWordModelComplete.cpp.
#include "word/doc/model/DWordModel.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/ole/Ole.h"
#include "word/doc/DDop.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DStsh.h"
#include "word/doc/DTextObject.h"
#include "word/doc/anchors/DDeleteQueue.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/doc/anchors/DHdd.h"
#include "word/doc/drawing/DShapeMgr.h"
#include "word/doc/lists/DLfo.h"
#include "word/doc/lists/DLst.h"
#include "word/doc/lists/DLvl.h"
#include "word/doc/model/DMainStreamJournal.h"
#include "word/doc/runs/DChpx.h"
#include "word/doc/runs/DLvcx.h"
#include "word/doc/runs/DPapx.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/lists/DSttbf.h"
#include "word/model/lists/DSttbfffn.h"
#include "word/model/model/DWordState.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/plex/DDataMessenger.h"
#include "word/model/plex/DLvc.h"
#include "word/model/plex/DPlex.h"
#include "word/model/plex/DRangePlex.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/StreamNotices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace scribon {

// DeleteWorkFiles goes through this list, so a work file whose name is not here is neither packed
// for recovery nor deleted. On disk the document's id stands in front of the name: with id "1" the
// first file is "1WdDoc.qel". Several of the names are written out again as literals further down,
// so renaming one means changing both places.
const char* const kDocWorkFileNames[50] = {
    "WdDoc.qel",        "Table.qel",      "Data.qel",       "SavedState.qel",
    "GChange.qel",      "PTChange.qel",   "SelChange.qel",  "fldMom.qel",
    "fldHdr.qel",       "fldAtn.qel",     "fldFtn.qel",     "fldEdn.qel",
    "fldTxbx.qel",      "fldHdrTxbx.qel", "spaMom.qel",     "spaHdr.qel",
    "txbxTxt.qel",      "hdrtxbxTxt.qel", "fndRef.qel",     "endRef.qel",
    "andRef.qel",       "bkf.qel",        "atnbkf.qel",     "sed.qel",
    "spl.qel",          "gram.qel",       "asumy.qel",      "txbxBkd.qel",
    "txbxHdrBkd.qel",   "bkl.qel",        "atnbkl.qel",     "hdd.qel",
    "fndTxt.qel",       "andTxt.qel",     "endTxt.qel",     "sttbfbkmk.qel",
    "sttbfAtnbkmk.qel", "lvc.qel",        "chpx.qel",       "papx.qel",
    "lvcx.qel",         "recovery.qel",   "RSelChange.qel", "customLvl.qel",
    "plcfLfo.qel",      "plcfLst.qel",    "sttbfffn.qel",   "sttbfListNames.qel",
    "wdbytes.qel",      "wdcut.qel",
};

namespace {

constexpr uint32_t kDocCopyBuffer = 60000;
constexpr uint32_t kDocCopyBufferSmall = 30000;
constexpr uint32_t kDocRestoreBlock = 8192;
constexpr uint32_t kDocRestoreReserve = 25000;
constexpr uint32_t kDocEncryptionHeaderSize = 52;
constexpr uint16_t kDocFlagEncrypted = 0x0100;
constexpr uint32_t kDocPlainWordDocumentBytes = 68;
constexpr uint16_t kDocFlagTableOne = 0x0200;
constexpr uint16_t kDocFlagReadOnlyRecommended = 0x0400;
constexpr uint16_t kDocFlagWriteReservation = 0x0800;
// ClearCaches gives a cached range this value as both its start and its end, which leaves the
// range without length, so nothing cached counts as found.
constexpr uint32_t kDocRangeEmpty = 0x7ffe7ffe;
constexpr uint32_t kDocTextCacheSize = 1024;

// FIB pairs of the objects the model loads.
constexpr int32_t kDocFieldPairs[7] = {16, 17, 18, 19, 48, 57, 59};

const char* DocTableStreamName(uint8_t one) { return one ? "1Table" : "0Table"; }

// One table entry for the reflected CRC-32. The term 0u - (c & 1u) is all ones when the low bit is
// set and zero otherwise, so the polynomial goes in without a branch. For n = 128 seven shifts
// bring the value down to 1, and the eighth shifts that out and leaves 0xEDB88320.
uint32_t DocCrcTableEntry(uint32_t n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    return c;
}

struct DocCrcTable {
    uint32_t entries[256];
    DocCrcTable() {
        for (uint32_t i = 0; i < 256; ++i) entries[i] = DocCrcTableEntry(i);
    }
};

// The file's own error for a stream the compound file does not have, else the engine's error. Streams are
// looked up without letter case: writers spell them "worddocument" or "1table" too.
QelError DocMissingStreamIsNotWord(QelError e) { return e == oleErrNotFound ? wordErrNotWordDocument : e; }

// A buffer of 60000 bytes, or 30000 when that much is not available.
std::unique_ptr<uint8_t[]> DocCopyBuffer(uint32_t* sizeOut) {
    // The size is stored even when both allocations fail, so callers have to test the returned
    // pointer and not the size. Neither size is a multiple of 512, so a chunk read through this
    // buffer can end inside a cipher block.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kDocCopyBuffer]);
    *sizeOut = kDocCopyBuffer;
    if (!buffer) {
        buffer.reset(new (std::nothrow) uint8_t[kDocCopyBufferSmall]);
        *sizeOut = kDocCopyBufferSmall;
    }
    return buffer;
}

// Builds the name as prefix plus work file name and asks the platform. On an error exists keeps
// whatever the caller put there, so callers set it to 0 first and look at the result before using
// it.
QelError DocFileExists(IPlatformModelExtender* platform, const char* prefix, const char* name, uint8_t* exists) {
    VFile probe;
    char full[64];
    std::snprintf(full, sizeof full, "%s%s", prefix, name);
    QelError e = platform->SetTempFilePath(&probe, full);
    if (e == kQelOk) e = platform->FileExists(&probe, exists);
    return e;
}


// RC4 over a stream of an encrypted document: each 512-byte block has its own key, the key stream
// running on from the block's start. Block numbers go past 16 bits in streams above 32 MB.
class DocStreamCipher {
public:
    // The object counts its own place in the stream from 0. It therefore serves one stream, whose
    // bytes have to be passed to Apply in order from the very first one; a second stream needs a
    // new object.
    DocStreamCipher(const OfficeRc4Key& key, uint32_t plainBytes) : key(key), plainBytes(plainBytes) {}
    ~DocStreamCipher() { std::memset(&state, 0, sizeof state); }
    // Encrypts or decrypts the next bytes of the stream in place; the stream's plain start is left as it is.
    void Apply(uint8_t* data, uint32_t count) {
        uint8_t plain[kDocPlainWordDocumentBytes];
        // How many bytes of this chunk still belong to the plain start. For "WordDocument" the
        // first chunk gives 68 and a chunk starting at 60000 gives 0. The result cannot exceed
        // plainBytes, which is what lets the copy fit into the 68-byte array.
        const uint32_t keep = offset < plainBytes ? (plainBytes - offset < count ? plainBytes - offset : count) : 0;
        std::memcpy(plain, data, keep);
        // The plain start runs through the cipher too, because the key stream counts from the
        // block's start and byte 68 must meet key byte 68. Blocks may be split between calls: a
        // first chunk of 60000 bytes ends 96 bytes into block 117, and the next call goes on with
        // the remaining 416 bytes under the same state, without a new key.
        for (uint32_t done = 0; done < count;) {
            if (offset % kDocCipherBlock == 0) OfficeRc4KeyBlock(&key, offset / kDocCipherBlock, &state);
            const uint32_t room = kDocCipherBlock - offset % kDocCipherBlock;
            const uint32_t n = count - done < room ? count - done : room;
            Rc4Crypt(data + done, n, &state);
            done += n;
            offset += n;
        }
        // Puts the plain start back over what the loop made of it.
        std::memcpy(data, plain, keep);
    }

private:
    static constexpr uint32_t kDocCipherBlock = 512;
    OfficeRc4Key key;
    Rc4State state{};
    uint32_t plainBytes;
    uint32_t offset = 0;
};

// The plain start of each stream: the FIB's first 68 bytes, the encryption header; "Data" has none.
uint32_t DocPlainBytes(const char* streamName) {
    // The comparison is exact, unlike the lookup in the source file. Callers pass the literal
    // names used in this code, not the spelling found in the compound file; a differently cased
    // name would get 0 and have its plain start ciphered.
    if (std::strcmp(streamName, "WordDocument") == 0) return kDocPlainWordDocumentBytes;
    if (std::strcmp(streamName, "0Table") == 0 || std::strcmp(streamName, "1Table") == 0)
        return kDocEncryptionHeaderSize;
    return 0;
}

} // namespace

// The CRC can be taken in pieces: start with 0 and pass each result in again. The inversion on
// entry undoes the one on exit, so two chunks give the same value as one call over both. The nine
// characters "123456789" give 0xCBF43926.
uint32_t DocCrc32(uint32_t crc, const void* bytes, uint32_t size) {
    static const DocCrcTable table;
    const auto* p = static_cast<const uint8_t*>(bytes);
    crc = ~crc;
    for (uint32_t i = 0; i < size; ++i) crc = table.entries[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// ---- Story lengths ----

uint32_t DWordModelStoryLengths::GetStoryLength(uint32_t story) const {
    // Without a FIB, or for a story outside the seven, the length is 0 and not an error. The cases
    // must name the same counters as AddToStoryLength, or a length read after an edit would not
    // show that edit.
    if (!fib) return 0;
    switch (story) {
    case kStoryMain: return fib->GetCcpText();
    case kStoryFootnotes: return fib->GetCcpFtn();
    case kStoryHeaders: return fib->GetCcpHdd();
    case kStoryComments: return fib->GetCcpAtn();
    case kStoryEndnotes: return fib->GetCcpEdn();
    case kStoryTextBoxes: return fib->GetCcpTxbx();
    case kStoryHeaderTextBoxes: return fib->GetCcpHdrTxbx();
    default: return 0;
    }
}

// The delta is signed, so deleting text passes a negative value. An unknown story changes nothing
// and gives no sign of it.
void DWordModelStoryLengths::AddToStoryLength(int32_t delta, uint32_t story) {
    if (!fib) return;
    switch (story) {
    case kStoryMain: fib->AddCcpText(delta); break;
    case kStoryFootnotes: fib->AddCcpFtn(delta); break;
    case kStoryHeaders: fib->AddCcpHdd(delta); break;
    case kStoryComments: fib->AddCcpAtn(delta); break;
    case kStoryEndnotes: fib->AddCcpEdn(delta); break;
    case kStoryTextBoxes: fib->AddCcpTxbx(delta); break;
    case kStoryHeaderTextBoxes: fib->AddCcpHdrTxbx(delta); break;
    default: break;
    }
}

// ---- Construction and destruction ----

DWordModel::DWordModel() {
    // storyLengths reads through to this model's own FIB member, so the object that LoadFib hands
    // out stays usable only as long as the model lives.
    storyLengths.fib = &fib;
    ClearCaches();
}

// The order matters. The messenger closes and destroys the data objects while the streams they
// borrow are still there; the listeners are taken out while messenger and deleteQueue can still be
// named; only then are those two deleted and the streams released. Errors are dropped, since a
// destructor cannot report them.
DWordModel::~DWordModel() {
    if (messenger) {
        (void)messenger->CloseFiles(false);
        messenger->DestroyObjects();
    }
    ForgetObjects();
    UnregisterListeners();
    delete messenger;
    messenger = nullptr;
    delete deleteQueue;
    deleteQueue = nullptr;
    for (DStream** s : {&mainStream, &tableStream, &dataStream}) {
        if (*s) (*s)->Release();
        *s = nullptr;
    }
    CloseSource();
    // These buffers come from calloc in CreateDataMessenger, so they go back with free. Any of
    // them may still be null when that method never ran or ran out of memory, which free accepts.
    std::free(textCacheBuffer);
    std::free(characterScratch);
    std::free(papScratch);
    std::free(sprmScratch);
    std::free(papxScratch);
    std::free(defaultCharacter);
    std::free(runCharacter);
}

// Clears pointers and deletes nothing: the objects are destroyed through the messenger, so this
// has to come after that. Most objects are known twice, in the array and under a named member, and
// both must go, or a later query would follow a pointer to a destroyed object. A new named member
// has to be added here as well.
void DWordModel::ForgetObjects() {
    for (DDataObject*& o : objects) o = nullptr;
    pieces = nullptr;
    characterRuns = nullptr;
    paragraphRuns = nullptr;
    listLevelRuns = nullptr;
    text = nullptr;
    mainJournal = nullptr;
    paragraphLevels = nullptr;
    styles = nullptr;
    for (DFld*& f : fields) f = nullptr;
    footnoteRefs = endnoteRefs = nullptr;
    commentRefs = nullptr;
    bookmarks = nullptr;
    shapes = nullptr;
    sections = nullptr;
    spelling = grammar = summary = nullptr;
    fonts = nullptr;
    headers = nullptr;
    footnoteText = endnoteText = commentText = nullptr;
    lists = nullptr;
    levels = nullptr;
    overrides = nullptr;
    dop = nullptr;
    listNames = nullptr;
    state = nullptr;
    activeFieldPlex = nullptr;
    ClearCaches();
}

// Runs from the destructor and at the start of CreateDeleteQueue, when some or all of the
// listeners may not be registered. The results of the removals are ignored for that reason.
void DWordModel::UnregisterListeners() {
    if (!messageQueue) return;
    (void)ListenerMapRemove(messageQueue, kStreamNoticeKey, &fib);
    if (deleteQueue) (void)ListenerMapRemove(messageQueue, kDeleteChannel, deleteQueue);
    if (messenger) {
        (void)ListenerMapRemove(messageQueue, kStreamNoticeKey, messenger);
        (void)ListenerMapRemove(messageQueue, kChangeNoticeKey, messenger);
    }
}

// Only the ranges are reset; the buffers keep their old contents, which count for nothing once no
// range covers them. Anything that changes text, runs or the positions they stand at has to end up
// here.
void DWordModel::ClearCaches() {
    textCacheStart = textCacheEnd = kDocRangeEmpty;
    runCacheStart = runCacheEnd = kDocRangeEmpty;
    charCacheStart = charCacheEnd = kDocRangeEmpty;
    paraCacheStart = paraCacheEnd = kDocRangeEmpty;
}

void DWordModel::CloseSource() {
    if (storage) (void)OleStorageClose(storage);
    storage = nullptr;
}

// Each buffer is allocated only when it is not there yet, so the method may be called again. When
// one allocation fails the others are kept, to be used by the next attempt or freed by the
// destructor.
QelError DWordModel::CreateDataMessenger() {
    if (!textCacheBuffer) textCacheBuffer = static_cast<uint8_t*>(std::calloc(1, kDocTextCacheSize));
    if (!characterScratch) characterScratch = static_cast<CharacterProperties*>(std::calloc(1, sizeof(CharacterProperties)));
    if (!papScratch) papScratch = static_cast<ParagraphProperties*>(std::calloc(1, sizeof(ParagraphProperties)));
    if (!sprmScratch) sprmScratch = static_cast<uint8_t*>(std::calloc(1, 255));
    if (!papxScratch) papxScratch = static_cast<uint8_t*>(std::calloc(1, 488));
    if (!defaultCharacter) defaultCharacter = static_cast<CharacterProperties*>(std::calloc(1, sizeof(CharacterProperties)));
    if (!runCharacter) runCharacter = static_cast<CharacterProperties*>(std::calloc(1, sizeof(CharacterProperties)));
    if (!textCacheBuffer || !characterScratch || !papScratch || !sprmScratch || !papxScratch || !defaultCharacter ||
        !runCharacter)
        return wordErrMemoryError;
    if (!messenger) messenger = new (std::nothrow) DDataMessenger();
    if (!messenger) return wordErrMemoryError;
    QelError e = messenger->SetObjects(objects, kDocObjectCount);
    if (e != kQelOk) return e;
    ClearCaches();
    findText.Clear();
    findPosition = findEnd = findStart = 0;
    findState = findNextState = 5;
    return kQelOk;
}

// ---- The source ----

QelError DWordModel::ReadWordDocumentHead(uint8_t* head, uint32_t size) {
    // Reads exactly size bytes from the start of the stream or fails. OpenSourceFile and
    // ReadProtectionFlags ask for 12 bytes, which just reach the end of the flag word at offset
    // 10.
    if (!storage) return generalErrNotInitialized;
    OleStreamState* stream = nullptr;
    QelError e = DocMissingStreamIsNotWord(OleStorageOpenStreamForReadIgnoringCase(storage, "WordDocument", &stream));
    if (e != kQelOk) return e;
    uint32_t got = 0;
    e = OleStreamRead(stream, size, head, &got);
    // Reaching the end is not an error by itself; the count decides. If 12 bytes are wanted and
    // the stream has 8, got is 8 and the file is refused as no Word document.
    if (e == oleErrEOF || e == vfileErrEOF) e = kQelOk;
    if (e == kQelOk && got != size) e = wordErrNotWordDocument;
    const QelError closed = OleStreamClose(stream);
    return e ? e : closed;
}

QelError DWordModel::OpenSourceFile(VFile* sourceFile, uint32_t) {
    if (!sourceFile) return generalErrInvalidParameter;
    CloseSource();
    // The file is opened here just to see whether it is a compound file, and closed again before
    // OleStorageOpen gets it.
    QelError e = sourceFile->Open(kVFileReadOnly);
    if (e != kQelOk) return e;
    const bool compound = OleIsCompoundFile(sourceFile);
    (void)sourceFile->Close();
    if (!compound) return wordErrNotWordDocument;
    e = OleStorageOpen(sourceFile, 0, &storage);
    // The handle is set to null so that CloseSource does not try to close a storage that never
    // opened.
    if (e != kQelOk) {
        storage = nullptr;
        return e;
    }
    uint8_t head[12] = {};
    e = ReadWordDocumentHead(head, sizeof head);
    // Word 6 and 95 files carry another identifier; the FIB layout read here is that of Word 97 on.
    if (e == kQelOk && ReadU16LE(head) != kFibIdent) e = wordErrNotWordDocument;
    if (e == kQelOk) {
        // The flag word says which of the two table streams is the valid one. The choice is kept
        // in tableStreamOne, because the encryption header, the fresh copy and the restore all
        // look the stream up through it.
        tableStreamOne = (ReadU16LE(head + 10) & kDocFlagTableOne) ? 1 : 0;
        OleDirEntry entry{};
        // Any failure of the lookup counts as "no Data stream", not just a missing entry.
        hasDataStream = OleStorageFindEntryIgnoringCase(storage, "Data", &entry) == kQelOk ? 1 : 0;
    }
    // With a refused file no storage stays open, so a later read of the head returns
    // generalErrNotInitialized.
    if (e != kQelOk) CloseSource();
    return e;
}

QelError DWordModel::ReadProtectionFlags(uint32_t* flagsOut) {
    if (!flagsOut) return generalErrInvalidParameter;
    *flagsOut = 0;
    uint8_t head[12] = {};
    QelError e = ReadWordDocumentHead(head, sizeof head);
    if (e != kQelOk) return e;
    const uint16_t flags = ReadU16LE(head + 10);
    // The encrypted bit is reported before the header is looked at, so a caller that gets
    // wpdmErrEncryptionVersion still finds it in flagsOut.
    if (flags & kDocFlagEncrypted) {
        *flagsOut = kProtectionEncrypted;
        OleStreamState* table = nullptr;
        e = DocMissingStreamIsNotWord(OleStorageOpenStreamForReadIgnoringCase(storage, DocTableStreamName(tableStreamOne), &table));
        if (e != kQelOk) return e;
        // The header is 52 bytes: two version words (4), then salt, verifier and verifier hash of
        // 16 bytes each, at offsets 4, 20 and 36. Zeroed first, so a stream that ends early leaves
        // zeros in the fields and not stray memory.
        uint8_t header[kDocEncryptionHeaderSize] = {};
        uint32_t got = 0;
        e = OleStreamRead(table, sizeof header, header, &got);
        if (e == oleErrEOF || e == vfileErrEOF) e = kQelOk;
        const QelError closed = OleStreamClose(table);
        if (e == kQelOk) e = closed;
        if (e != kQelOk) return e;
        // The fields are stored before the version is checked. From here on a major version other
        // than 0 is what marks the document as encrypted: CopySourceStream decrypts and
        // WriteStreams encrypts because of it.
        encryption.major = ReadU16LE(header);
        encryption.minor = ReadU16LE(header + 2);
        std::memcpy(encryption.salt, header + 4, 16);
        std::memcpy(encryption.verifier, header + 20, 16);
        std::memcpy(encryption.verifierHash, header + 36, 16);
        // Only the RC4 kind (1.1) can be opened; the CryptoAPI kind and a header cut short cannot.
        if (got != sizeof header || encryption.major != 1 || encryption.minor != 1) return wpdmErrEncryptionVersion;
    }
    // The bits add up: an encrypted document with a write reservation must still be decrypted.
    if (flags & kDocFlagReadOnlyRecommended) *flagsOut |= kProtectionReadOnlyRecommended;
    // A write reservation makes the model read-only at once; the recommendation above only sets
    // its bit.
    if (flags & kDocFlagWriteReservation) {
        *flagsOut |= kProtectionWriteReservation;
        readOnly = 1;
    }
    return kQelOk;
}

QelError DWordModel::Decrypt(const VString* passwordText, uint8_t* acceptedOut) {
    if (!passwordText || !acceptedOut) return generalErrInvalidParameter;
    *acceptedOut = 0;
    // Needs the header that ReadProtectionFlags stored. A wrong password is not an error: the
    // result is kQelOk and acceptedOut stays 0, so callers have to look at both.
    if (encryption.major != 1 || encryption.minor != 1) return wpdmErrEncryptionVersion;
    VString wide;
    QelError e = wide.Assign(passwordText);
    if (e == kQelOk) e = wide.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk) return e;
    // The key is derived from UTF-16 units without a terminator: "abc" takes 6 bytes and counts as
    // 3. An empty password passes the literal, so the text pointer of an empty string is not used.
    const uint32_t units = wide.GetByteLength() / 2;
    OfficeRc4DeriveKey(reinterpret_cast<const char16_t*>(units ? wide.GetWideText() : u""), units, encryption.salt,
                       &encryptionKey);
    // Overwrites the converted copy once the key is derived. The caller's own passwordText is not
    // touched.
    if (units) std::memset(wide.GetWideText(), 0, size_t(units) * 2);
    *acceptedOut = OfficeRc4CheckVerifier(&encryptionKey, encryption.verifier, encryption.verifierHash) ? 1 : 0;
    if (!*acceptedOut) encryptionKey = OfficeRc4Key{};
    return kQelOk;
}

// ---- Work files ----

QelError DWordModel::HasRecoveryData(IPlatformModelExtender* platformObject, uint8_t* hasDataOut) {
    // Recovery needs all four files, and the first one missing ends the search with hasDataOut at
    // 0 and no error. "Data.qel" is not asked for, since a document may have no such stream.
    if (!platformObject || !hasDataOut) return generalErrInvalidParameter;
    *hasDataOut = 0;
    for (const char* name : {"WdDoc.qel", "SavedState.qel", "GChange.qel", "PTChange.qel"}) {
        VFile f;
        char full[64];
        std::snprintf(full, sizeof full, "%s%s", documentIdText, name);
        uint8_t exists = 0;
        QelError e = platformObject->SetTempFilePath(&f, full);
        if (e == kQelOk) e = platformObject->FileExists(&f, &exists);
        if (e != kQelOk) return e;
        if (!exists) return kQelOk;
        if (std::strcmp(name, "SavedState.qel") == 0) {
            uint32_t size = 0;
            e = f.Open(kVFileReadOnly);
            if (e == kQelOk) e = f.GetSize(&size);
            (void)f.Close();
            if (e != kQelOk) return e;
            // A saved state of 0 bytes holds nothing to go by, so it counts the same as a missing
            // one.
            if (size == 0) return kQelOk;
        }
    }
    *hasDataOut = 1;
    return kQelOk;
}

// Packing stops at its first failure; deleting goes on through every file.
QelError DWordModel::DeleteWorkFiles(uint8_t keep) {
    if (!platform) return generalErrNotInitialized;
    VFile packed;
    bool packing = keep != 0;
    QelError first = kQelOk;
    // When the recovery file cannot be made, nothing is packed, but the loop still deletes the
    // work files; the error is returned at the end.
    if (packing) {
        first = CreateRecoveredDataFile(&packed);
        packing = first == kQelOk;
    }
    for (const char* name : kDocWorkFileNames) {
        VFile f;
        uint8_t exists = 0;
        QelError e = TempFileOpen(platform, &f, name, documentIdText, false);
        if (e == kQelOk) e = platform->FileExists(&f, &exists);
        // Packing comes before the delete below, which takes the file away for good. A failure
        // while appending stops the packing of the remaining files and is not returned; the file
        // at hand is deleted all the same.
        if (e == kQelOk && exists && packing) {
            const QelError p = AppendFileToRecoveredData(&packed, &f, name);
            if (p != kQelOk) packing = false;
        }
        // The first error is kept and the loop goes on, so one file that cannot be reached does
        // not leave the others behind.
        if (first == kQelOk) first = e;
        if (exists) {
            const QelError d = TempFileClose(platform, &f, true);
            if (first == kQelOk) first = d;
        }
    }
    if (keep) (void)packed.Close();
    return first;
}

QelError DWordModel::ChooseDocumentId() {
    // A platform that keeps its temporary files gets the fixed id "1" without a check whether such
    // files exist. The names are then the same in the next run.
    if (platform->KeepsTempFiles()) {
        std::strcpy(documentIdText, "1");
        return kQelOk;
    }
    for (;;) {
        // The remainder lies in 0 to 32765, so the id runs from 1 to 32766. An id counts as taken
        // when its "WdDoc.qel" exists, and another is drawn until a free one turns up.
        std::snprintf(documentIdText, sizeof documentIdText, "%d", std::rand() % 32766 + 1);
        uint8_t exists = 0;
        QelError e = DocFileExists(platform, documentIdText, "WdDoc.qel", &exists);
        if (e != kQelOk) return e;
        if (!exists) return kQelOk;
    }
}

QelError DWordModel::OpenWorkStream(const char* workName, bool create, DStream** out) {
    *out = nullptr;
    auto* s = new (std::nothrow) DStream();
    if (!s) return wordErrMemoryError;
    QelError e = TempFileOpen(platform, &s->file, workName, documentIdText, create);
    bool open = false;
    // The open state is checked besides the result. A file left unopened becomes
    // vfileErrFileNotFound, the one error that ReopenWorkStreams and RestoreSession accept for
    // "Data.qel".
    if (e == kQelOk) (void)s->file.IsOpen(&open);
    if (e == kQelOk && !open) e = vfileErrFileNotFound;
    if (e == kQelOk) e = s->file.SetBufferSize(4096);
    if (e != kQelOk) {
        s->Release();
        return e;
    }
    *out = s;
    return kQelOk;
}

// Copies one stream of the source into a new work file; crcOut (may be null) gets the CRC-32 of what
// was copied.
QelError DWordModel::CopySourceStream(const char* streamName, const char* workName, DStream** out, uint32_t* crcOut) {
    *out = nullptr;
    uint32_t bufferSize = 0;
    std::unique_ptr<uint8_t[]> buffer = DocCopyBuffer(&bufferSize);
    if (!buffer) return wordErrMemoryError;
    OleStreamState* source = nullptr;
    QelError e = DocMissingStreamIsNotWord(OleStorageOpenStreamForReadIgnoringCase(storage, streamName, &source));
    if (e != kQelOk) return e;
    DStream* work = nullptr;
    // From here on failures are carried in e instead of returned at once, so that the source
    // stream is closed on every path below.
    e = OpenWorkStream(workName, true, &work);
    uint32_t crc = 0;
    // An encrypted document's work files hold its streams decrypted.
    std::unique_ptr<DocStreamCipher> cipher;
    if (e == kQelOk && encryption.major != 0) {
        cipher.reset(new (std::nothrow) DocStreamCipher(encryptionKey, DocPlainBytes(streamName)));
        if (!cipher) e = wordErrMemoryError;
    }
    while (e == kQelOk) {
        uint32_t got = 0;
        e = OleStreamRead(source, bufferSize, buffer.get(), &got);
        if (e == oleErrEOF || e == vfileErrEOF) e = kQelOk;
        if (e != kQelOk || got == 0) break;
        // The CRC is taken before the cipher changes the buffer. It thus covers the bytes as
        // stored in the source and equals what SourceChecksum finds for the same file; after
        // Apply, an encrypted document would not match at the next opening.
        crc = DocCrc32(crc, buffer.get(), got);
        if (cipher) cipher->Apply(buffer.get(), got);
        uint32_t written = 0;
        e = work->file.Write(got, buffer.get(), &written);
        if (e == kQelOk && written != got) e = vfileErrOutOfStorageSpace;
    }
    const QelError closed = OleStreamClose(source);
    if (e == kQelOk) e = closed;
    // The work file writes through a 4096-byte buffer, so its last bytes may still be in memory. A
    // failure to write them out has to count as a failed copy.
    if (e == kQelOk) e = work->file.FlushBuffer();
    if (e != kQelOk) {
        // A half-written copy is deleted, so it cannot be taken for a complete work file later.
        // work is null when the work file could not be opened.
        if (work) {
            (void)TempFileClose(platform, &work->file, true);
            work->Release();
        }
        return e;
    }
    if (crcOut) *crcOut = crc;
    *out = work;
    return kQelOk;
}

// The content checksum: CRC-32 of the "WordDocument" stream as stored, 0 read as 1 (0 means none).
QelError DWordModel::SourceChecksum(uint32_t* checksumOut) {
    // Reads the whole stream just for its CRC. The loop has to treat the data as CopySourceStream
    // does, since the checksum of a fresh copy is later compared with the one made here.
    uint32_t bufferSize = 0;
    std::unique_ptr<uint8_t[]> buffer = DocCopyBuffer(&bufferSize);
    if (!buffer) return wordErrMemoryError;
    OleStreamState* source = nullptr;
    QelError e = DocMissingStreamIsNotWord(OleStorageOpenStreamForReadIgnoringCase(storage, "WordDocument", &source));
    if (e != kQelOk) return e;
    uint32_t crc = 0;
    while (e == kQelOk) {
        uint32_t got = 0;
        e = OleStreamRead(source, bufferSize, buffer.get(), &got);
        if (e == oleErrEOF || e == vfileErrEOF) e = kQelOk;
        if (e != kQelOk || got == 0) break;
        crc = DocCrc32(crc, buffer.get(), got);
    }
    const QelError closed = OleStreamClose(source);
    if (e == kQelOk) e = closed;
    if (e == kQelOk) *checksumOut = crc ? crc : 1;
    return e;
}

// Stops at the first failure and leaves the streams copied so far open in their members;
// ExtractSourceData closes and deletes them. The "Data" copy is skipped for a document without
// that stream, and dataStream stays as it was.
QelError DWordModel::CopyFreshStreams(uint32_t* checksumOut) {
    uint32_t crc = 0;
    QelError e = CopySourceStream("WordDocument", "WdDoc.qel", &mainStream, &crc);
    if (e == kQelOk) e = CopySourceStream(DocTableStreamName(tableStreamOne), "Table.qel", &tableStream, nullptr);
    if (e == kQelOk && hasDataStream) e = CopySourceStream("Data", "Data.qel", &dataStream, nullptr);
    if (e == kQelOk && checksumOut) *checksumOut = crc ? crc : 1;
    return e;
}

// Takes the work files as the earlier run left them, edits included. They were decrypted when they
// were copied, so no cipher is needed here.
QelError DWordModel::ReopenWorkStreams() {
    QelError e = OpenWorkStream("WdDoc.qel", false, &mainStream);
    if (e == kQelOk) e = OpenWorkStream("Table.qel", false, &tableStream);
    if (e == kQelOk) {
        e = OpenWorkStream("Data.qel", false, &dataStream);
        if (e == vfileErrFileNotFound) e = kQelOk; // a document without a "Data" stream
    }
    return e;
}

QelError DWordModel::RestoreSession(const RecoveryDecision& decision, uint32_t* loadFlags) {
    // What the source holds and what the interrupted run left.
    OleDirEntry mainEntry{}, tableEntry{};
    // The size of the source stream is where the original bytes end. With a source of 10000 bytes
    // and a work file of 14000, editing appended 4000, and these are saved from position 10000 on.
    QelError e = DocMissingStreamIsNotWord(OleStorageFindEntryIgnoringCase(storage, "WordDocument", &mainEntry));
    if (e == kQelOk) e = DocMissingStreamIsNotWord(OleStorageFindEntryIgnoringCase(storage, DocTableStreamName(tableStreamOne), &tableEntry));
    if (e != kQelOk) return e;
    DStream* oldMain = nullptr;
    DStream* oldTable = nullptr;
    e = OpenWorkStream("WdDoc.qel", false, &oldMain);
    if (e == kQelOk) e = OpenWorkStream("Table.qel", false, &oldTable);
    uint32_t oldMainSize = 0, oldTableSize = 0;
    if (e == kQelOk) e = oldMain->file.GetSize(&oldMainSize);
    if (e == kQelOk) e = oldTable->file.GetSize(&oldTableSize);
    if (e == kQelOk) {
        e = OpenWorkStream("Data.qel", false, &dataStream);
        if (e == vfileErrFileNotFound) e = kQelOk;
    }
    // What editing appended to the main stream goes aside into "recovery.qel".
    VFile recovery;
    bool haveRecovery = false;
    uint32_t bufferSize = 0;
    std::unique_ptr<uint8_t[]> buffer = DocCopyBuffer(&bufferSize);
    if (e == kQelOk && !buffer) e = wordErrMemoryError;
    // A work file shorter than the source has no appended end to save. With equal sizes
    // "recovery.qel" is still made, stays empty, and both copy loops run zero times.
    if (e == kQelOk && oldMainSize >= mainEntry.size) {
        e = TempFileOpen(platform, &recovery, "recovery.qel", documentIdText, true);
        haveRecovery = e == kQelOk;
        if (e == kQelOk) e = oldMain->file.SeekTo(mainEntry.size);
        for (uint32_t left = oldMainSize - mainEntry.size; e == kQelOk && left > 0;) {
            const uint32_t n = left < bufferSize ? left : bufferSize;
            uint32_t got = 0;
            e = oldMain->file.Read(n, buffer.get(), &got);
            if (e == kQelOk && got != n) e = vfileErrEOF;
            if (e == kQelOk) e = recovery.Write(n, buffer.get(), nullptr);
            left -= n;
        }
        if (e == kQelOk) e = recovery.FlushBuffer();
    }
    // Closed before CopySourceStream creates files of the same names anew. That overwrites the old
    // contents, so the appended end must already be in "recovery.qel" by now.
    if (oldMain) {
        (void)oldMain->file.Close();
        oldMain->Release();
    }
    if (oldTable) {
        (void)oldTable->file.Close();
        oldTable->Release();
    }
    // Room for the streams to grow back to where they were, and some to spare.
    if (e == kQelOk) {
        // Asks for the space both streams had gained plus 25000 bytes. If the main stream went
        // from 10000 to 14000 and the table stream from 5000 to 5500, at least 29500 bytes must be
        // free. A stream that shrank counts as 0, where the unsigned difference would wrap to a
        // huge number.
        uint32_t freeBytes = 0;
        e = platform->GetFreeStorage(nullptr, &freeBytes);
        const uint32_t mainGrowth = oldMainSize > mainEntry.size ? oldMainSize - mainEntry.size : 0;
        const uint32_t tableGrowth = oldTableSize > tableEntry.size ? oldTableSize - tableEntry.size : 0;
        if (e == kQelOk && freeBytes < mainGrowth + tableGrowth + kDocRestoreReserve) e = wpdmErrNoStorageForRestore;
    }
    if (e == kQelOk) e = CopySourceStream("WordDocument", "WdDoc.qel", &mainStream, nullptr);
    if (e == kQelOk) e = CopySourceStream(DocTableStreamName(tableStreamOne), "Table.qel", &tableStream, nullptr);
    // An existing "Data.qel" is kept with all its contents and not copied again, unlike the other
    // two streams.
    if (e == kQelOk && hasDataStream && !dataStream) e = CopySourceStream("Data", "Data.qel", &dataStream, nullptr);
    if (e == kQelOk) e = InitializeModel(0, 0);
    // The appended bytes go back where they were, so the journals' file positions hold again.
    if (e == kQelOk && haveRecovery) {
        uint32_t size = 0;
        e = recovery.GetSize(&size);
        if (e == kQelOk) e = recovery.SeekTo(0);
        // From the source stream's end, not the copy's: building the model may have appended to the copy
        // (folding a fast-saved document) what the set-aside bytes already hold at those places.
        if (e == kQelOk) e = mainStream->Seek(int32_t(mainEntry.size), kStreamSeekStart);
        for (uint32_t left = size; e == kQelOk && left > 0;) {
            // The block of 8192 bytes fits even the smaller of the two buffers that DocCopyBuffer
            // may have returned.
            const uint32_t n = left < kDocRestoreBlock ? left : kDocRestoreBlock;
            uint32_t got = 0, written = 0;
            e = recovery.Read(n, buffer.get(), &got);
            if (e == kQelOk && got != n) e = vfileErrEOF;
            if (e == kQelOk) e = mainStream->Write(n, buffer.get(), &written);
            if (e == kQelOk && written != n) e = vfileErrOutOfStorageSpace;
            left -= n;
        }
    }
    if (haveRecovery) (void)TempFileClose(platform, &recovery, true);
    // Replays the journalled steps on the fresh copy until the position reaches the step count:
    // from position 0 of 3, Redo runs three times if each call moves on by one. A call that
    // succeeds without moving would repeat for ever, so it is taken for a damaged journal.
    while (e == kQelOk && state && state->undoPosition < state->stepCount) {
        const uint32_t before = state->undoPosition;
        e = Redo();
        if (e == kQelOk && state->undoPosition == before) e = wordErrCorruptJournal;
    }
    if (e == kQelOk) e = DiscardRedo();
    if (e == kQelOk) e = CheckJournals();
    // Set only when every stage above succeeded, so the flag stands for a session that was
    // replayed in full.
    if (e == kQelOk) *loadFlags |= kLoadRestored;
    (void)decision;
    return e;
}

QelError DWordModel::ExtractSourceData(uint32_t* dataFlagOut, uint32_t* loadFlags, uint8_t* builtOut) {
    if (!dataFlagOut || !loadFlags || !builtOut) return generalErrInvalidParameter;
    *dataFlagOut = 0;
    *builtOut = 0;
    uint32_t checksum = 0;
    QelError e = kQelOk;
    // Without an earlier run there is nothing to compare; the copy computes the checksum on its way.
    if (documentIdText[0]) e = SourceChecksum(&checksum);
    RecoveryDecision decision{};
    if (e == kQelOk) e = DecideRecovery(checksum, loadFlags, &decision);
    if (e != kQelOk) return e;
    // Three ways on: go on with the work files as they are, rebuild them from the source and the
    // journals, or drop them and copy afresh. Only the last one sets builtOut, which BuildModel
    // takes as the sign of a new state.
    switch (decision.action) {
    case RecoveryAction::Continue:
        *dataFlagOut = decision.undoPosition;
        return ReopenWorkStreams();
    case RecoveryAction::Restore:
        // The status is written before RestoreSession touches the work files. If the restore is
        // cut short as well, the saved state tells the next run that one was under way.
        if (decision.status != kStateStatusRecovering) e = WriteSavedState(kStateStatusRecovering, platform);
        if (e == kQelOk) e = RestoreSession(decision, loadFlags);
        return e;
    case RecoveryAction::FreshCopy:
        // The old files go first, because ChooseDocumentId overwrites the id that their names are
        // built from; after that they could no longer be found.
        if (documentIdText[0]) e = DeleteWorkFiles(decision.packWorkFiles);
        if (e == kQelOk) e = ChooseDocumentId();
        if (e == kQelOk) e = CopyFreshStreams(&checksum);
        if (e == kQelOk) {
            // The model remembers the checksum of the bytes that were really copied, computed on
            // the way by CopyFreshStreams, not the one read earlier for the decision.
            documentChecksum = checksum;
            *builtOut = 1;
        } else {
            // Nothing of a fresh copy that failed halfway is worth keeping.
            (void)DeleteExtractedFiles(1);
            (void)DeleteWorkFiles(0);
        }
        return e;
    }
    return kQelOk;
}

QelError DWordModel::DeleteExtractedFiles(uint8_t discard) {
    CloseSource();
    QelError first = kQelOk;
    for (DStream** s : {&mainStream, &tableStream, &dataStream}) {
        if (!*s) continue;
        // Without a platform the file can only be closed, so discard has no effect then. The
        // stream is released whatever this returns, and the first error is the one reported.
        const QelError e = platform ? TempFileClose(platform, &(*s)->file, discard != 0) : (*s)->file.Close();
        if (first == kQelOk) first = e;
        (*s)->Release();
        *s = nullptr;
    }
    return first;
}

// ---- Building the model ----

QelError DWordModel::LoadFib(IStoryLengths** documentInfoOut, uint32_t) {
    if (!documentInfoOut) return generalErrInvalidParameter;
    if (!mainStream || !tableStream) return generalErrNotInitialized;
    // Needs the work streams to be open. documentInfoOut is written only after the FIB has been
    // read and checked against the sizes of both streams, so a caller that gets an error has no
    // story lengths to use.
    QelError e = fib.Read(mainStream, 0);
    fib.tableStream = tableStream;
    uint32_t mainSize = 0, tableSize = 0;
    if (e == kQelOk) e = mainStream->GetSize(&mainSize);
    if (e == kQelOk) e = tableStream->GetSize(&tableSize);
    if (e == kQelOk) e = fib.CheckAgainstStreams(mainSize, tableSize);
    if (e == kQelOk) *documentInfoOut = &storyLengths;
    return e;
}

QelError DWordModel::CreateDeleteQueue(uint32_t, uint8_t) {
    if (!messageQueue || !messenger) return generalErrNotInitialized;
    // Old registrations are removed first, so a second call does not leave a listener entered
    // twice. When one of the additions below fails, the earlier ones stay until the next call or
    // the destructor takes them out.
    UnregisterListeners();
    if (!deleteQueue) deleteQueue = new (std::nothrow) DDeleteQueue();
    if (!deleteQueue) return wordErrMemoryError;
    QelError e = ListenerMapAdd(messageQueue, kStreamNoticeKey, &fib);
    if (e == kQelOk) e = ListenerMapAdd(messageQueue, kDeleteChannel, deleteQueue);
    if (e == kQelOk) e = ListenerMapAdd(messageQueue, kStreamNoticeKey, messenger);
    if (e == kQelOk) e = ListenerMapAdd(messageQueue, kChangeNoticeKey, messenger);
    return e;
}

QelError DWordModel::BuildModel(uint32_t dataFlag, uint8_t builtFlag) {
    if (!messenger || !storyMapper) return generalErrNotInitialized;
    // Old objects are destroyed before their pointers are cleared. On any error below, the method
    // returns with the objects made so far still in the array, where this step finds them at the
    // next build.
    messenger->DestroyObjects();
    ForgetObjects();
    // The context is a member and not a local, because objects keep the pointer they get in Init:
    // the main stream's journal stores it. It has to live as long as they do.
    loadContext = DataObjectContext{&fib,     messageQueue,   storyMapper, generalJournal,    platform,
                                    tableStream, documentIdText, dataFlag,  pendingDataChange, builtFlag ? 1u : 0u};
    const DataObjectContext* context = &loadContext;

    // The state is made and opened before anything else, so a failure here leaves the other
    // entries of the array null.
    state = new (std::nothrow) DWordState();
    objects[kDocObjectState] = state;
    if (!state) return wordErrMemoryError;
    QelError e = state->Open(storyMapper, platform, documentIdText, builtFlag != 0, selection);
    if (e == kQelOk && builtFlag) e = state->SetStatus(kStateStatusNew);
    if (e != kQelOk) return e;

    // Creation, in the order of the objects' array.
    objects[kDocObjectPieces] = pieces = new (std::nothrow) DPieceTable();
    objects[kDocObjectChpx] = characterRuns = new (std::nothrow) DChpx();
    objects[kDocObjectPapx] = paragraphRuns = new (std::nothrow) DPapx();
    objects[kDocObjectLvcx] = listLevelRuns = new (std::nothrow) DLvcx();
    objects[kDocObjectText] = text = new (std::nothrow) DTextObject();
    objects[kDocObjectLvc] = paragraphLevels = new (std::nothrow) DLvc();
    objects[kDocObjectStsh] = styles = new (std::nothrow) DStsh();
    for (int i = 0; i < 7; ++i) objects[kDocObjectFields + i] = fields[i] = new (std::nothrow) DFld();
    objects[kDocObjectFootnoteRefs] = footnoteRefs = new (std::nothrow) DFndRef();
    objects[kDocObjectCommentRefs] = commentRefs = new (std::nothrow) DAndRef();
    objects[kDocObjectEndnoteRefs] = endnoteRefs = new (std::nothrow) DFndRef();
    objects[kDocObjectBookmarks] = bookmarks = new (std::nothrow) DBkmkMgr();
    objects[kDocObjectShapes] = shapes = new (std::nothrow) DShapeMgr();
    objects[kDocObjectSections] = sections = new (std::nothrow) DSed();
    objects[kDocObjectSpelling] = spelling = new (std::nothrow) DRangePlex();
    objects[kDocObjectGrammar] = grammar = new (std::nothrow) DRangePlex();
    objects[kDocObjectSummary] = summary = new (std::nothrow) DRangePlex();
    objects[kDocObjectFonts] = fonts = new (std::nothrow) DSttbfffn();
    objects[kDocObjectHeaders] = headers = new (std::nothrow) DHdd();
    objects[kDocObjectFootnoteText] = footnoteText = new (std::nothrow) DRangePlex();
    objects[kDocObjectEndnoteText] = endnoteText = new (std::nothrow) DRangePlex();
    objects[kDocObjectCommentText] = commentText = new (std::nothrow) DRangePlex();
    objects[kDocObjectLists] = lists = new (std::nothrow) DLst();
    objects[kDocObjectOverrides] = overrides = new (std::nothrow) DLfo();
    // The levels object works on the other two, so it is made only when both exist. Otherwise its
    // entry stays null and the check below reports the lack of memory.
    if (lists && overrides) objects[kDocObjectLevels] = levels = new (std::nothrow) DLvl(lists, overrides);
    objects[kDocObjectDop] = dop = new (std::nothrow) DDop();
    objects[kDocObjectListNames] = listNames = new (std::nothrow) DSttbf();
    objects[kDocObjectMainBack] = mainJournal = new (std::nothrow) DMainStreamJournal();
    // The place in the array decides when front and back are called, not the order of creation
    // here. The journal may be null at this point; the check below catches that.
    objects[kDocObjectMainFront] = new (std::nothrow) DMainStreamFront(mainJournal);
    // Looks at the whole array, so an index added without an object to fill it makes every load
    // fail with a memory error.
    for (DDataObject* o : objects)
        if (!o) return wordErrMemoryError;

    // Loading, in the order the objects need each other.
    uint32_t mainSize = 0;
    e = mainStream->GetSize(&mainSize);
    if (e == kQelOk) e = pieces->Init(context, mainSize);
    if (e == kQelOk) e = characterRuns->Init(context, mainStream, dataStream, kPxChpxPair);
    if (e == kQelOk) e = paragraphRuns->Init(context, mainStream, dataStream, kPxPapxPair);
    if (e == kQelOk) e = listLevelRuns->InitAndCollapse(context, mainStream, dataStream);
    if (e == kQelOk) e = text->Init(context, mainStream, fib.data->fcMin, fib.data->fcMac);
    if (e == kQelOk) {
        // The journal borrows the text object and the three run tables, so it comes after all four
        // have been set up. It keeps these pointers for its whole life.
        DPx* const runTables[3] = {characterRuns, paragraphRuns, listLevelRuns};
        e = mainJournal->Init(context, mainStream, &fib, text, runTables);
    }
    if (e == kQelOk) e = styles->Init(context);
    if (e == kQelOk) e = fonts->Init(context);
    // For footnotes, comments and endnotes alike the text table is loaded before the references,
    // and the references are linked to it only once both are loaded.
    if (e == kQelOk) e = footnoteText->Init(context, 3);
    if (e == kQelOk) e = footnoteRefs->Init(context, 2);
    if (e == kQelOk) footnoteRefs->textPlex = footnoteText;
    if (e == kQelOk) e = commentText->Init(context, 5);
    if (e == kQelOk) e = commentRefs->Init(context, false);
    if (e == kQelOk) commentRefs->textPlex = commentText;
    if (e == kQelOk) e = endnoteText->Init(context, 47);
    if (e == kQelOk) e = endnoteRefs->Init(context, 46);
    if (e == kQelOk) endnoteRefs->textPlex = endnoteText;
    if (e == kQelOk) e = shapes->Init(context);
    if (e == kQelOk) e = bookmarks->Init(context, textBoxHelper, false);
    if (e == kQelOk) e = headers->Init(context, 11);
    if (e == kQelOk) e = sections->Init(context, 6);
    if (e == kQelOk) sections->headers = headers;
    if (e == kQelOk) e = spelling->Init(context, 55);
    if (e == kQelOk) e = grammar->Init(context, 90);
    if (e == kQelOk) e = summary->Init(context, 89);
    // The levels come last of the three, since they were constructed on the overrides and the
    // lists.
    if (e == kQelOk) e = overrides->Load(context);
    if (e == kQelOk) e = lists->Load(context);
    if (e == kQelOk) e = levels->Load(context);
    for (int i = 0; i < 7 && e == kQelOk; ++i) e = fields[i]->Init(context, kDocFieldPairs[i]);
    if (e == kQelOk) e = dop->Init(context);
    if (e == kQelOk) e = listNames->Init(context, 91);
    // Has to wait until the field tables exist, because it picks one of them. A story chosen
    // earlier is kept; an invalid one falls back to the main text.
    if (e == kQelOk) e = SetActiveStory(storyMapper->activeStory < kStoryNone ? storyMapper->activeStory : kStoryMain);
    return e;
}

QelError DWordModel::CloseDocumentObjects(uint8_t discard) {
    const QelError e = DWordModelBase::CloseDocumentObjects(discard);
    // The pointers are dropped only after the base class succeeded. After a failure they stay, so
    // the objects can still be reached for another attempt.
    if (e == kQelOk) ForgetObjects();
    return e;
}

// ---- Accessors and the active story ----

QelError DWordModel::SetActiveStory(uint32_t story) {
    if (!storyMapper) return generalErrNotInitialized;
    // Also keeps the index into the field table below within its seven entries.
    if (story >= kStoryNone) return generalErrInvalidParameter;
    uint8_t changed = 0;
    storyMapper->SetStory(story, &changed);
    // Only the text and run caches are emptied on a change of story; the character and paragraph
    // ranges stay as they are. Setting the story that is already active costs no cache at all.
    if (changed) {
        textCacheStart = textCacheEnd = kDocRangeEmpty;
        runCacheStart = runCacheEnd = kDocRangeEmpty;
    }
    // The field plexes sit in the array as main, headers, footnotes, comments, endnotes, text boxes, header
    // text boxes; the stories count footnotes before headers.
    static const uint8_t kFieldPlexOfStory[7] = {0, 2, 1, 3, 4, 5, 6};
    // Story 1, the footnotes, takes entry 2 of the field plexes, which BuildModel loaded from FIB
    // pair 18; story 2, the headers, takes entry 1 with pair 17.
    activeFieldPlex = fields[kFieldPlexOfStory[story]];
    return kQelOk;
}

DWordState* DWordModel::GetWordState() { return state; }
DDataMessenger* DWordModel::GetDataMessenger() { return messenger; }
// Null until a FIB has been read, so callers have to check before asking it for anything.
IFib* DWordModel::GetFib() { return fib.data ? &fib : nullptr; }
DLvc* DWordModel::GetLvc() { return paragraphLevels; }
DBkmkMgr* DWordModel::GetBookmarkManager() { return bookmarks; }

QelError DWordModel::RefreshDataObjects() {
    if (messenger) messenger->Refresh();
    ClearCaches();
    return kQelOk;
}

QelError DWordModel::ResetCachedPositions() {
    ClearCaches();
    return kQelOk;
}

// ---- Saving ----

namespace {

// The size of a work file, or of a stream of the target (0 when it has none).
QelError DocStreamSize(OleStorageState* storage, const char* name, uint32_t* sizeOut) {
    *sizeOut = 0;
    OleDirEntry entry{};
    const QelError e = OleStorageFindEntryIgnoringCase(storage, name, &entry);
    // A stream the target does not have has size 0 and is no error, so WriteStreams counts the
    // whole new stream as growth.
    if (e == oleErrNotFound)
        return kQelOk;
    if (e == kQelOk)
        *sizeOut = entry.size;
    return e;
}

// Finds the size by going to the end and telling the position. The old position is put back even
// after a failure, since the data objects read through the same file; an error in doing so shows
// only when nothing failed before.
QelError DocFileSize(VFile* file, uint32_t* sizeOut) {
    uint32_t position = 0;
    QelError e = file->Tell(&position);
    if (e == kQelOk)
        e = file->Seek(2, 0);
    if (e == kQelOk)
        e = file->Tell(sizeOut);
    const QelError back = file->SeekTo(position);
    return e != kQelOk ? e : back;
}

bool DocSamePath(const VFile* a, const VFile* b) {
    if (a == b)
        return true;
    // Two different file objects without paths cannot be told to be the same, so they count as
    // different and the document is copied.
    if (!a->path || !b->path)
        return false;
    const WCHAR *p = a->path, *q = b->path;
    for (; *p && *q; ++p, ++q) {
        // Only the letters A to Z are folded. "A.DOC" and "a.doc" are the same path, while names
        // that differ in the case of an accented letter are not.
        const WCHAR x = (*p >= u'A' && *p <= u'Z') ? WCHAR(*p + 32) : *p;
        const WCHAR y = (*q >= u'A' && *q <= u'Z') ? WCHAR(*q + 32) : *q;
        if (x != y)
            return false;
    }
    // True only if both paths end together: "a.doc" and "a.docx" agree up to the end of the
    // shorter one and still differ.
    return *p == *q;
}

// Adds a work file encrypted as a stream of the storage. The encrypted bytes go through a temporary
// file of their own: the work file stays decrypted whatever happens, so no later restore can replay
// journals onto ciphertext.
QelError DocAddEncryptedStream(OleStorageState* storage, const char* name, VFile* work, const OfficeRc4Key& key) {
    uint32_t bufferSize = 0;
    std::unique_ptr<uint8_t[]> buffer = DocCopyBuffer(&bufferSize);
    if (!buffer) return wordErrMemoryError;
    uint32_t position = 0, size = 0;
    QelError e = work->Tell(&position);
    if (e == kQelOk) e = work->GetSize(&size);
    // The cipher below counts from 0, so the file must be read from its first byte.
    if (e == kQelOk) e = work->SeekTo(0);
    VFile encrypted;
    if (e == kQelOk) e = encrypted.CreateTemporary();
    // The name decides how many bytes stay plain, 68 or 52 or none, so it must be one of the exact
    // names that DocPlainBytes knows.
    DocStreamCipher cipher(key, DocPlainBytes(name));
    for (uint32_t done = 0; e == kQelOk && done < size;) {
        const uint32_t n = size - done < bufferSize ? size - done : bufferSize;
        uint32_t got = 0, put = 0;
        e = work->Read(n, buffer.get(), &got);
        if (e == kQelOk && got != n) e = vfileErrEOF;
        if (e != kQelOk) break;
        cipher.Apply(buffer.get(), n);
        e = encrypted.Write(n, buffer.get(), &put);
        if (e == kQelOk && put != n) e = vfileErrOutOfStorageSpace;
        done += n;
    }
    // Runs after a failure too: the work file goes on serving the open model, whose position must
    // not move because of a save.
    const QelError back = work->SeekTo(position);
    if (e == kQelOk) e = back;
    if (e == kQelOk) e = OleStorageAddStreamFromFile(storage, name, &encrypted);
    // The temporary file is deleted on the next line, so bytes still in its buffer are marked as
    // not needing to be written.
    encrypted.bufferDirty = 0;
    const QelError removed = encrypted.CloseAndDelete();
    return e != kQelOk ? e : removed;
}

// Adds a work file as a stream of the storage; the work file's position is kept for its own readers.
QelError DocAddWorkStream(OleStorageState* storage, const char* name, VFile* work) {
    uint32_t position = 0;
    QelError e = work->Tell(&position);
    if (e == kQelOk)
        e = OleStorageAddStreamFromFile(storage, name, work);
    const QelError back = work->SeekTo(position);
    return e != kQelOk ? e : back;
}

} // namespace

QelError DWordModel::PrepareSave() {
    if (!fib.data || !storyMapper)
        return generalErrNotInitialized;
    QelError e = shapes ? shapes->FinishTextBoxes(fib.GetCcpTotal()) : kQelOk;
    // A note story whose references are all gone is saved without its text.
    const struct {
        uint32_t story;
        DPlex* references;
    } notes[] = {
        {kStoryComments, commentRefs}, {kStoryFootnotes, footnoteRefs}, {kStoryEndnotes, endnoteRefs}};
    // The loop makes each note story active in turn, since activeLength and ToGlobalCp refer to
    // the active story. The user's story is kept here and set again at the end, after an error
    // too.
    const uint32_t active = storyMapper->activeStory;
    for (const auto& note : notes) {
        // A story is emptied only when its reference table exists and counts no entries. A table
        // that is missing says nothing, so its text is left alone.
        if (e != kQelOk || !note.references || note.references->count != 0)
            continue;
        if ((e = SetActiveStory(note.story)) != kQelOk)
            break;
        const uint32_t length = storyMapper->activeLength;
        if (length == 0)
            continue;
        // The story's own positions become positions in the whole text. With 100 characters of
        // main text and 20 of footnotes, 0 and 20 become 100 and 120.
        uint32_t first = 0, last = 0;
        storyMapper->ToGlobalCp(0, &first);
        storyMapper->ToGlobalCp(length, &last);
        if ((e = BeginChange(kChangeKindText, 1)) != kQelOk)
            break;
        e = DeleteRange(first, last, 0, length, pendingDataChange, 8);
        // Once BeginChange has succeeded the change is closed whatever DeleteRange returned, as an
        // open one would take in whatever is edited next. The deletion thus enters the journals
        // like any other edit.
        const QelError ended = EndChange();
        if (e == kQelOk)
            e = ended;
    }
    ClearCaches();
    const QelError back = active < kStoryNone ? SetActiveStory(active) : kQelOk;
    return e != kQelOk ? e : back;
}

// Our model finds a paragraph's properties at its mark, so typed text needs no run of its own while the
// document is open. Other readers look them up at each character's FC, as the format lets them: to them
// text past the last run lies outside every paragraph, a cell's text outside its table (one drops the
// whole table). The written file therefore covers that text with its paragraphs' runs, for as long as
// the write takes: the runs go in outside any change (the undo history does not know them) and are
// taken out again after, also when the write failed.
QelError DWordModel::CoverTextPastParagraphRuns(uint32_t* bins, uint32_t* runs, bool* covered) {
    *covered = false;
    // Nothing is done for a table without bins or with a pending length; covered stays false, and
    // WriteDocument has nothing to take out.
    if (!paragraphRuns || !pieces || paragraphRuns->binCount == 0 || paragraphRuns->pendingLength != 0)
        return kQelOk;
    uint32_t end = 0;
    // The last bin's end is the FC up to which the runs reach. The table's own end goes into bins
    // and runs, which WriteDocument later hands to CutBackTo.
    QelError e = paragraphRuns->GetBinEntry(paragraphRuns->binCount - 1, nullptr, &end, nullptr);
    if (e == kQelOk)
        e = paragraphRuns->GetTableEnd(bins, runs);
    if (e != kQelOk)
        return e;
    struct Stretch {
        uint32_t fcEnd, lastCp;
    };
    std::vector<Stretch> stretches;
    for (uint32_t i = 0; i < pieces->Count(); ++i) {
        uint32_t cpStart = 0, cpEnd = 0, fcStart = 0, fcEnd = 0;
        if ((e = pieces->GetPiece(i, &cpStart, &cpEnd, &fcStart, &fcEnd, nullptr)) != kQelOk)
            return e;
        // A piece counts when any of its text lies past the runs: with runs up to 5000, a piece
        // from 4800 to 5200 is taken and one ending at 5000 is not. Empty pieces are skipped, as
        // cpEnd - 1 would not be one of their characters.
        if (cpStart < cpEnd && fcEnd > end)
            stretches.push_back({fcEnd, cpEnd - 1});
    }
    // The pieces come in text order, but runs are appended at the end of the table, so they have
    // to be added by rising FC.
    std::sort(stretches.begin(), stretches.end(),
              [](const Stretch& a, const Stretch& b) { return a.fcEnd < b.fcEnd; });
    for (const Stretch& stretch : stretches) {
        uint32_t start = 0, last = 0, markFc = 0;
        // last is one past the paragraph's final character, so the mark stands at last - 1: a
        // paragraph ending at 121 has its mark at 120. The run up to the piece's end is then made
        // from the one at the mark's FC. This overwrites papScratch.
        e = GetParagraphPropsAt(stretch.lastCp, &start, &last, papScratch);
        if (e == kQelOk && last > 0)
            e = FcOfCp(last - 1, &markFc, nullptr, nullptr, nullptr);
        // Every mark lies inside the runs; should one not, the text from there on stays as it is.
        if (e != kQelOk || last == 0 || markFc >= end)
            break;
        // Set first: a run that failed half way is taken out with the others.
        *covered = true;
        if ((e = paragraphRuns->AppendRunFrom(stretch.fcEnd, markFc)) != kQelOk)
            break;
    }
    ClearCaches();
    // A new page grew the bin table, whose length the FIB holds.
    if (e == kQelOk && *covered)
        e = paragraphRuns->Flush();
    if (e == kQelOk && *covered && paragraphRuns->binCount != *bins)
        e = fib.Save();
    return e;
}

QelError DWordModel::WriteDocument(VFile* target, uint32_t replace, uint32_t* checksumOut) {
    if (!target || !file || !mainStream || !tableStream || !fib.data)
        return generalErrNotInitialized;
    // The target starts as the document file, so every stream and storage but the three is kept as it is.
    QelError e = DocSamePath(target, file) ? kQelOk : file->CopyTo(target);
    // The general storage error is changed into the one that says the copy did not fit; other
    // errors pass through unchanged.
    if (e == vfileErrOutOfStorageSpace)
        e = wpdmErrNoStorageForCopy;
    if (e != kQelOk)
        return e;
    // A note story emptied because its references went keeps one range in its text table while the
    // model is open (undo needs it); the file gets no table at all, since readers take every range of
    // it for a note and would read past an empty story.
    struct EmptiedNotes {
        DPlex* references;
        DRangePlex* texts;
        uint32_t length;
        uint32_t lcb;
    } emptied[] = {{footnoteRefs, footnoteText, fib.GetCcpFtn(), 0},
                   {endnoteRefs, endnoteText, fib.GetCcpEdn(), 0},
                   {commentRefs, commentText, fib.GetCcpAtn(), 0}};
    bool hidden = false;
    // The length of the text table in the FIB is remembered in lcb and then set to 0. An lcb of 0
    // in this array means the entry was not hidden, which is how the restoring loop tells them
    // apart.
    for (EmptiedNotes& note : emptied) {
        if (!note.references || !note.texts || note.references->count != 0 || note.length != 0)
            continue;
        note.lcb = fib.GetLcb(uint32_t(note.texts->kind));
        if (note.lcb == 0)
            continue;
        fib.SetLcb(uint32_t(note.texts->kind), 0);
        hidden = true;
    }
    // The changed lengths have to be in the work stream before WriteStreams copies it, so the FIB
    // is saved first. A failure here skips the writing but not the clean-up.
    QelError written = hidden ? fib.Save() : kQelOk;
    uint32_t bins = 0, runs = 0;
    bool covered = false;
    if (written == kQelOk)
        written = CoverTextPastParagraphRuns(&bins, &runs, &covered);
    if (written == kQelOk)
        written = WriteStreams(target, replace, checksumOut);
    // Undone in reverse order, runs first and FIB lengths after. covered may be true even when the
    // covering itself failed, and whatever runs it had added are taken out then too.
    if (covered) {
        // Compared before CutBackTo brings the count back; afterwards the difference could no
        // longer be seen and the FIB would keep the longer bin table.
        const bool grown = paragraphRuns->binCount != bins;
        QelError uncovered = paragraphRuns->CutBackTo(bins, runs);
        if (uncovered == kQelOk)
            uncovered = paragraphRuns->Flush();
        if (uncovered == kQelOk && grown)
            uncovered = fib.Save();
        ClearCaches();
        if (written == kQelOk)
            written = uncovered;
    }
    if (hidden) {
        for (const EmptiedNotes& note : emptied)
            if (note.lcb != 0)
                fib.SetLcb(uint32_t(note.texts->kind), note.lcb);
        // Saved again even if the write failed. Otherwise the open model's work stream would go on
        // holding a length of 0 for tables that are still there.
        const QelError restored = fib.Save();
        if (written == kQelOk)
            written = restored;
    }
    return written;
}

QelError DWordModel::WriteStreams(VFile* target, uint32_t replace, uint32_t* checksumOut) {
    OleStorageState* out = nullptr;
    QelError e = OleStorageOpen(target, 1, &out);
    if (e != kQelOk)
        return e; // 1: read and write
    // The name follows the flag in the FIB that is being written, so a reader of the saved file
    // finds the table stream where that FIB says it is.
    const char* tableName = DocTableStreamName((fib.data->flags & kDocFlagTableOne) ? 1 : 0);
    struct Part {
        const char* name;
        DStream* work;
    } parts[3] = {{"WordDocument", mainStream}, {tableName, tableStream}, {"Data", dataStream}};
    // The new streams must fit beside what the target holds, with 1024 bytes to spare.
    int64_t growth = 0;
    for (const Part& part : parts) {
        if (!part.work || e != kQelOk)
            continue;
        uint32_t now = 0, old = 0;
        e = DocFileSize(&part.work->file, &now);
        if (e == kQelOk)
            e = DocStreamSize(out, part.name, &old);
        // The difference is signed, so one stream that shrinks makes room for another: 4000 more
        // and 500 less come to 3500, and 4524 free bytes are asked for.
        growth += int64_t(now) - int64_t(old);
    }
    if (e == kQelOk && growth > 0 && platform) {
        // If the free space cannot be found out, the save goes on; a real shortage then shows up
        // while writing.
        uint32_t free = 0xFFFFFFFF;
        if (platform->GetFreeStorage(file, &free) == kQelOk && uint64_t(free) < uint64_t(growth) + 1024)
            e = wpdmErrNoStorageForCopy;
    }
    // All old streams are deleted before the first new one is added. A stream that the target
    // never had is not an error.
    for (const Part& part : parts) {
        if (e != kQelOk || !part.work || !replace)
            continue;
        e = OleStorageDeleteStream(out, part.name);
        if (e == oleErrNotFound)
            e = kQelOk;
    }
    for (const Part& part : parts)
        if (e == kQelOk && part.work)
            e = encryption.major != 0 ? DocAddEncryptedStream(out, part.name, &part.work->file, encryptionKey)
                                      : DocAddWorkStream(out, part.name, &part.work->file);
    // The document's checksum is that of its "WordDocument" stream as stored, as at open.
    if (e == kQelOk && checksumOut) {
        // Read back from the target and not from the work file, because for an encrypted document
        // the stored bytes differ from the decrypted ones. SourceChecksum gets the same value when
        // the file is opened again.
        OleStreamState* written = nullptr;
        uint32_t bufferSize = 0, crc = 0;
        std::unique_ptr<uint8_t[]> buffer = DocCopyBuffer(&bufferSize);
        e = buffer ? OleStorageOpenStreamForRead(out, "WordDocument", &written) : wordErrMemoryError;
        while (e == kQelOk) {
            uint32_t got = 0;
            e = OleStreamRead(written, bufferSize, buffer.get(), &got);
            if (e == oleErrEOF || e == vfileErrEOF)
                e = kQelOk;
            if (e != kQelOk || got == 0)
                break;
            crc = DocCrc32(crc, buffer.get(), got);
        }
        if (written) {
            const QelError closed = OleStreamClose(written);
            if (e == kQelOk)
                e = closed;
        }
        if (e == kQelOk)
            *checksumOut = crc ? crc : 1;
    }
    // The storage is closed on every path after it was opened, and its error counts only if
    // nothing failed before.
    const QelError closed = OleStorageClose(out);
    return e != kQelOk ? e : closed;
}

// Changes the flag word in memory and the model's copy of the protection flags; nothing is written
// to the stream here. readOnly, which ReadProtectionFlags set for the same bit, stays as it is.
QelError DWordModel::ClearWriteReservation() {
    if (!fib.data || !(protectionFlags & kProtectionWriteReservation))
        return kQelOk;
    fib.data->flags = uint16_t(fib.data->flags & ~kDocFlagWriteReservation);
    protectionFlags &= ~kProtectionWriteReservation;
    return kQelOk;
}

}  // namespace scribon
