// The .docx model: the package test, the part names, the work files (fresh extraction, reuse of a
// suspended run, replay of an interrupted one) and the model's life around them. Building the model is in
// DXmlWordModelBuild.cpp, the queries in DXmlWordModelQueries.cpp, saving in DXmlWordModelSave.cpp.
#include "word/docx/model/DXmlWordModel.h"

#include "foundation/io/VFile.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/zip/OpcPartName.h"
#include "foundation/zip/UnzNameIndex.h"
#include "word/doc/anchors/DDeleteQueue.h"
#include "word/docx/DocxXmlErrors.h"
#include "word/docx/model/DocxPackageXml.h"
#include "word/model/model/DWordState.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/plex/DDataMessenger.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/StreamNotices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

namespace scribon {

const char* const kDocxWorkFileNames[] = {
    "XMLMainDocPart.xml",
    "XMLMainDocRelPart.xml",
    "XMLFootnotesDocPart.xml",
    "XMLFootnotesRelPart.xml",
    "XMLEndnotesDocPart.xml",
    "XMLEndnotesRelPart.xml",
    "XMLCommentsDocPart.xml",
    "XMLCommentsRelPart.xml",
    "XMLStylesPart.xml",
    "XMLFontsPart.xml",
    "XMLNumbersPart.xml",
    "XMLTableStream.qel",
    "SavedState.qel",
    "GChange.qel",
    "xmlFootnoteRef.qel",
    "xmlFootnoteTxt.qel",
    "xmlEndnoteRef.qel",
    "xmlEndnoteTxt.qel",
    "xmlCommentRef.qel",
    "xmlCommentTxt.qel",
    "xmlTextboxRef.qel",
    "xmlTextboxTxt.qel",
    "xmlBookmarkF.qel",
    "xmlBookmarkL.qel",
    "xmlMainDocField.qel",
    "xmlTextboxField.qel",
    "xmlFootnoteField.qel",
    "xmlEndnoteField.qel",
    "xmlCommentField.qel",
    "xmlEditable.qel",
    "xmlFtntPart.qel",
    "xmlFtntRelPart.qel",
    "xmlEndntPart.qel",
    "xmlEndntRelPart.qel",
    "xmlCommsPart.qel",
    "xmlCommsRelPart.qel",
    "xmlMainDocPart.qel",
    "xmlMainRelPart.qel",
    "xmlFontsPart.qel",
    "xmlNumsPart.qel",
    "xmlStylesPart.qel",
    // Files the list above leaves to their objects' own close; an explicit clean-up of an old id takes
    // them too, so nothing of it stays behind.
    "xmlLvc.qel",
    "xmlCommentStart.qel",
    "xmlCommentEnd.qel",
    "xmlBookmarkNames.qel",
    "xmlByteCache.qel",
    "SelChange.qel",
    "RSelChange.qel",
    "XMLContentTypes.xml",
    kSaveStampName,
    kSuspendStampName,
};
const uint32_t kDocxWorkFileCount = sizeof kDocxWorkFileNames / sizeof kDocxWorkFileNames[0];

namespace {

// The piece CopyEntryToStream inflates at a time, held on the heap. A part of 150000 bytes goes
// through as 60000, 60000 and 30000, and a further read returning 0 ends the loop.
constexpr uint32_t kDocxCopyBuffer = 60000;

// Work files of the part streams, in the order of the stream slots.
const char* const kDocxStreamWorkNames[kDocxStreamCount] = {
    "XMLMainDocRelPart.xml",  "XMLFootnotesDocPart.xml", "XMLFootnotesRelPart.xml", "XMLEndnotesDocPart.xml",
    "XMLEndnotesRelPart.xml", "XMLCommentsDocPart.xml",  "XMLCommentsRelPart.xml",  "XMLStylesPart.xml",
    "XMLFontsPart.xml",       "XMLNumbersPart.xml",
};

// Compared as a whole string, so a package of the strict variant, whose relationship types use
// another namespace, finds no main part here and ends as wordErrNotWordDocument.
const char* const kRelTypeOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
// A template's main part is a document's main part under another name: it opens, and saves as the
// template it is, since the content types go back as they came.
const char* const kMainContentTypes[4] = {
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
    "application/vnd.ms-word.document.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
    "application/vnd.ms-word.template.macroEnabledTemplate.main+xml",
};

// A zip code that means the archive itself is damaged becomes the model's own code; nothing raw leaves.
QelError DocxZipError(int code) {
    if (code >= 0)
        return kQelOk;
    // This is what unzLocateFile returns for a missing entry. It has to be tested before the
    // general case: a package without its main part is no Word document, while the other negative
    // codes mean damage.
    if (code == UNZ_END_OF_LIST_OF_FILE)
        return wordErrNotWordDocument;
    return wordErrCorruptData;
}

} // namespace

// ---- Story lengths ----

uint32_t DXmlStoryLengths::GetStoryLength(uint32_t story) const {
    if (!fib)
        return 0;
    // A story number outside the seven reads as length 0 rather than as an error. AddToStoryLength
    // has the same pairing of stories and counters; a story added to one switch must be added to
    // the other, or its changes go uncounted or unread.
    switch (story) {
    case kStoryMain:
        return fib->GetCcpText();
    case kStoryFootnotes:
        return fib->GetCcpFtn();
    case kStoryHeaders:
        return fib->GetCcpHdd();
    case kStoryComments:
        return fib->GetCcpAtn();
    case kStoryEndnotes:
        return fib->GetCcpEdn();
    case kStoryTextBoxes:
        return fib->GetCcpTxbx();
    case kStoryHeaderTextBoxes:
        return fib->GetCcpHdrTxbx();
    default:
        return 0;
    }
}

// The delta is signed, so removed text comes in as a negative number. A change for an unknown
// story, or with no fib set, is dropped without a word to the caller.
void DXmlStoryLengths::AddToStoryLength(int32_t delta, uint32_t story) {
    if (!fib)
        return;
    switch (story) {
    case kStoryMain:
        fib->AddCcpText(delta);
        break;
    case kStoryFootnotes:
        fib->AddCcpFtn(delta);
        break;
    case kStoryHeaders:
        fib->AddCcpHdd(delta);
        break;
    case kStoryComments:
        fib->AddCcpAtn(delta);
        break;
    case kStoryEndnotes:
        fib->AddCcpEdn(delta);
        break;
    case kStoryTextBoxes:
        fib->AddCcpTxbx(delta);
        break;
    case kStoryHeaderTextBoxes:
        fib->AddCcpHdrTxbx(delta);
        break;
    default:
        break;
    }
}

// ---- Construction ----

DXmlWordModel::DXmlWordModel() {
    // The lengths object only borrows the address of this model's own fib member, so it must not
    // be used after the model is gone.
    storyLengths.fib = &fib;
}

// The order counts. The messenger closes the files and destroys the data objects while the streams
// still exist; the listeners are removed next, because the messenger and the delete queue are
// looked up by their addresses; only then are those two deleted and the streams released.
// largestBookmarkId goes through std::free, so it has to come from the malloc family.
DXmlWordModel::~DXmlWordModel() {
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
    if (mainStream)
        mainStream->Release();
    mainStream = nullptr;
    for (IQelShiftStream*& s : partStreams) {
        if (s)
            s->Release();
        s = nullptr;
    }
    if (tableStream)
        tableStream->Release();
    tableStream = nullptr;
    ClosePackageReader();
    std::free(largestBookmarkId);
}

// Clears the pointers and deletes nothing: the destructor calls it right after the messenger has
// destroyed the objects. A new member that points to one of those objects has to be cleared here
// as well, or it would be left dangling.
void DXmlWordModel::ForgetObjects() {
    for (DDataObject*& o : objects)
        o = nullptr;
    mainPart = nullptr;
    footnotes = endnotes = comments = nullptr;
    for (auto*& r : relationships)
        r = nullptr;
    textBoxRefs = footnoteRefs = endnoteRefs = nullptr;
    commentRefs = nullptr;
    textBoxTexts = footnoteTexts = endnoteTexts = commentTexts = nullptr;
    fonts = nullptr;
    styles = nullptr;
    numbers = nullptr;
    for (DFld*& f : fields)
        f = nullptr;
    storyPlex = nullptr;
    bookmarks = nullptr;
    editable = nullptr;
    byteCache = nullptr;
    state = nullptr;
    activeFieldPlex = nullptr;
}

// Must run while messenger and deleteQueue still hold their addresses, since these identify the
// entries to remove. The fib is a member and needs no test; without a message queue there is
// nothing to undo.
void DXmlWordModel::UnregisterListeners() {
    if (!messageQueue)
        return;
    (void)ListenerMapRemove(messageQueue, kStreamNoticeKey, &fib);
    if (deleteQueue)
        (void)ListenerMapRemove(messageQueue, kDeleteChannel, deleteQueue);
    if (messenger) {
        (void)ListenerMapRemove(messageQueue, kStreamNoticeKey, messenger);
        (void)ListenerMapRemove(messageQueue, kChangeNoticeKey, messenger);
    }
}

// ---- The package ----

std::string DXmlWordModel::GetRelationshipsName(const std::string& part) {
    // By the package convention the relationships of word/document.xml are in
    // word/_rels/document.xml.rels.
    return OpcRelsPartName(part);
}

std::string DXmlWordModel::GetRelationshipsFolder(const std::string& relationshipsName) {
    return OpcRelsSourceFolder(relationshipsName);
}

// Works in two passes: the root relationships name the main part, then the content types must
// confirm that it is one of the four Word kinds. The name handed out is the resolved target, not
// yet the zip's own spelling, which OpenSourceFile looks up afterwards. nameOut may be null when
// only the verdict is wanted, as in CheckPackage.
QelError DXmlWordModel::FindMainDocumentPart(unzFile reader, std::string* nameOut) {
    if (!reader)
        return wordErrNotWordDocument;
    std::string rels;
    QelError e = DocxReadEntry(reader, "_rels/.rels", &rels, nullptr);
    if (e != kQelOk)
        return e;
    std::string target;
    // Returning true moves on to the next element and false ends the scan, so the first
    // officeDocument relationship that resolves wins. One that does not resolve is passed over
    // instead of failing the package.
    e = DocxScanElements(rels, [&](const DocxElement& element) {
        if (element.name != "Relationship")
            return true;
        const std::string* type = element.Attribute("Type");
        const std::string* t = element.Attribute("Target");
        if (!type || *type != kRelTypeOfficeDocument || !t)
            return true;
        const std::string* mode = element.Attribute("TargetMode");
        std::string resolved;
        // The base folder is empty because these relationships belong to the package itself: their
        // targets are relative to its root.
        if (!OpcResolveRelationshipTarget("", DocxDecodeEntities(*t), mode && *mode == "External", &resolved))
            return true;
        target = resolved;
        return false;
    });
    if (e != kQelOk)
        return e;
    if (target.empty())
        return wordErrNotWordDocument;
    std::string types;
    e = DocxReadEntry(reader, "[Content_Types].xml", &types, nullptr);
    if (e != kQelOk)
        return e;
    // A part's content type is its Override when it has one, else the Default of its extension; both
    // compare without case, as the package's entry names do.
    const size_t slash = target.rfind('/');
    const size_t dot = target.rfind('.');
    // A dot counts only after the last slash. In word/document.xml the slash is at 4 and the dot
    // at 13, which gives xml; in word.d/main the dot at 4 comes before the slash at 6, so there is
    // no extension and no Default can match.
    const std::string extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? target.substr(dot + 1) : "";
    bool overridden = false;
    std::string overrideType;
    std::string defaultType;
    e = DocxScanElements(types, [&](const DocxElement& element) {
        const std::string* type = element.Attribute("ContentType");
        if (!type)
            return true;
        if (element.name == "Override") {
            const std::string* part = element.Attribute("PartName");
            if (!part || part->empty() || (*part)[0] != '/')
                return true;
            // PartName is written with a leading slash and the target has none, so the slash is
            // cut before comparing: /word/document.xml matches word/document.xml.
            if (!OpcNamesEqual(DocxDecodeEntities(part->substr(1)), target))
                return true;
            overrideType = *type;
            overridden = true;
            return false;
        }
        // The first Default that matches is kept, but the scan goes on, because an Override for
        // the part may still follow and takes precedence.
        if (element.name == "Default" && defaultType.empty()) {
            const std::string* ext = element.Attribute("Extension");
            if (ext && !extension.empty() && OpcNamesEqual(DocxDecodeEntities(*ext), extension))
                defaultType = *type;
        }
        return true;
    });
    if (e != kQelOk)
        return e;
    // An Override decides even when its type is not a Word one; the Default is not tried after it.
    // With neither, the type is empty, equals none of the four and the package is refused.
    const std::string& type = overridden ? overrideType : defaultType;
    const bool found =
        std::find(std::begin(kMainContentTypes), std::end(kMainContentTypes), type) != std::end(kMainContentTypes);
    if (!found)
        return wordErrNotWordDocument;
    if (nameOut)
        *nameOut = target;
    return kQelOk;
}

// Uses a reader of its own, with context and functions on the stack, so the model's open package
// is left alone. That reader has to be closed before the function returns, since it works through
// those locals.
QelError DXmlWordModel::CheckPackage(VFile* file) {
    if (!file)
        return wordErrNotWordDocument;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    unzFile reader = ZipOpenVFileReader(file, &context, &funcs);
    if (!reader)
        return wordErrNotWordDocument;
    (void)UnzBuildNameIndex(reader);
    const QelError e = FindMainDocumentPart(reader, nullptr);
    (void)unzClose(reader);
    return e;
}

QelError DXmlWordModel::OpenPackageReader(VFile* over) {
    // packageContext and packageFuncs serve one reader at a time, so the previous reader must be
    // closed before they are filled again.
    ClosePackageReader();
    packageReader = ZipOpenVFileReader(over, &packageContext, &packageFuncs);
    if (!packageReader)
        return wordErrNotWordDocument;
    (void)UnzBuildNameIndex(packageReader);
    return kQelOk;
}

void DXmlWordModel::ClosePackageReader() {
    if (packageReader)
        (void)unzClose(packageReader);
    packageReader = nullptr;
}

// On success the reader stays open, because ExtractParts later copies the parts through it. The
// second parameter is ignored.
QelError DXmlWordModel::OpenSourceFile(VFile* sourceFile, uint32_t) {
    if (!sourceFile)
        return generalErrInvalidParameter;
    QelError e = OpenPackageReader(sourceFile);
    if (e == kQelOk)
        e = FindMainDocumentPart(packageReader, &partNames[kDocxNameMain]);
    if (e == kQelOk)
        e = StoredEntryName(partNames[kDocxNameMain], &partNames[kDocxNameMain]);
    // A package that fails here is not read again: its reader goes at once.
    if (e != kQelOk)
        ClosePackageReader();
    return e;
}

// The name as the zip stores it (found without regard to case); the name itself when there is no entry.
QelError DXmlWordModel::StoredEntryName(const std::string& name, std::string* stored) {
    // Here *stored is left as it was, so a caller that needs a value sets one first, as
    // ExtractParts does with storedRels.
    if (!packageReader || name.empty())
        return kQelOk;
    // A successful locate also makes the entry the current one, which the info call below reads.
    // Callers may pass one string as both name and stored, so name must not be used after *stored
    // is written.
    if (unzLocateFile(packageReader, name.c_str(), kUnzIgnoreCase) != UNZ_OK) {
        *stored = name;
        return kQelOk;
    }
    char buffer[kUnzMaxNameLength + 1] = {};
    unz_file_info info{};
    if (unzGetCurrentFileInfo(packageReader, &info, buffer, sizeof buffer, nullptr, 0, nullptr, 0) != UNZ_OK)
        return wordErrCorruptData;
    *stored = buffer;
    return kQelOk;
}

QelError DXmlWordModel::ReadProtectionFlags(uint32_t* flagsOut) {
    if (flagsOut)
        *flagsOut = 0;
    return kQelOk;
}

// Takes no password: the call itself succeeds and *acceptedOut says 0. Callers have to look at
// that value and not at the return code.
QelError DXmlWordModel::Decrypt(const VString*, uint8_t* acceptedOut) {
    if (acceptedOut)
        *acceptedOut = 0;
    return kQelOk;
}

// ---- Work files ----

QelError DXmlWordModel::HasRecoveryData(IPlatformModelExtender* platformObject, uint8_t* hasDataOut) {
    if (!platformObject || !hasDataOut)
        return generalErrInvalidParameter;
    *hasDataOut = 0;
    // All three must exist: the main part, the saved state and the change journal. A missing one
    // ends the search with kQelOk and 0, since having nothing to recover is an ordinary answer; an
    // error code means that the question could not be settled.
    for (const char* name : {"XMLMainDocPart.xml", "SavedState.qel", "GChange.qel"}) {
        VFile f;
        // ChooseDocumentId gives at most five digits, so the longest name here,
        // 32766XMLMainDocPart.xml, takes 23 characters.
        char full[64];
        std::snprintf(full, sizeof full, "%s%s", documentIdText, name);
        uint8_t exists = 0;
        QelError e = platformObject->SetTempFilePath(&f, full);
        if (e == kQelOk)
            e = platformObject->FileExists(&f, &exists);
        if (e != kQelOk)
            return e;
        if (!exists)
            return kQelOk;
        // For the state file existence is not enough: an empty one holds no state to take up, so
        // the set counts as not recoverable.
        if (std::strcmp(name, "SavedState.qel") == 0) {
            uint32_t size = 0;
            e = f.Open(kVFileReadOnly);
            if (e == kQelOk)
                e = f.GetSize(&size);
            (void)f.Close();
            if (e != kQelOk)
                return e;
            if (size == 0)
                return kQelOk;
        }
    }
    *hasDataOut = 1;
    return kQelOk;
}

// With keep set, each file is appended to a recovered-data file before it is deleted, and if that
// file cannot be created nothing is deleted at all. documentIdText is not cleared here: a caller
// that goes on without a work set has to do that, as ExtractSourceData does.
QelError DXmlWordModel::DeleteWorkFiles(uint8_t keep) {
    if (!platform)
        return generalErrNotInitialized;
    VFile packed;
    bool packing = keep != 0;
    if (packing) {
        QelError e = CreateRecoveredDataFile(&packed);
        if (e != kQelOk)
            return e;
    }
    QelError first = kQelOk;
    for (uint32_t i = 0; i < kDocxWorkFileCount; ++i) {
        const char* name = kDocxWorkFileNames[i];
        VFile f;
        char full[64];
        std::snprintf(full, sizeof full, "%s%s", documentIdText, name);
        uint8_t exists = 0;
        QelError e = platform->SetTempFilePath(&f, full);
        if (e == kQelOk)
            e = platform->FileExists(&f, &exists);
        if (e != kQelOk) {
            first = e;
            break;
        }
        if (!exists)
            continue;
        if (packing && AppendFileToRecoveredData(&packed, &f, name) != kQelOk)
            packing = false;
        // A failed delete is remembered and the loop goes on, so that one stubborn file does not
        // keep the rest on disk. A failure to form or test a path, by contrast, stops the loop
        // above.
        const QelError d = f.DeleteFromDisk();
        if (first == kQelOk)
            first = d;
    }
    // Tests keep and not packing, because packing may have been switched off on the way while the
    // packed file is still open.
    if (keep)
        (void)packed.Close();
    return first;
}

QelError DXmlWordModel::ChooseDocumentId() {
    // A platform that keeps its temporary files gets the fixed id 1, without a look at whether
    // files of that id exist.
    if (platform->KeepsTempFiles()) {
        std::strcpy(documentIdText, "1");
        return kQelOk;
    }
    static bool seeded = false;
    if (!seeded) {
        std::srand(unsigned(std::time(nullptr)) ^ unsigned(reinterpret_cast<uintptr_t>(this)));
        seeded = true;
    }
    // Every id taken is a full temporary folder, not a reason to loop for ever: ids are tried from a
    // random start, each once.
    const uint32_t start = uint32_t(std::rand()) % 32766;
    // The ids run from 1 to 32766 and wrap round. With start 32765 the first id tried is 32766,
    // and the next is 32766 % 32766 + 1 = 1.
    for (uint32_t i = 0; i < 32766; ++i) {
        std::snprintf(documentIdText, sizeof documentIdText, "%u", (start + i) % 32766 + 1);
        VFile probe;
        char full[64];
        std::snprintf(full, sizeof full, "%sXMLMainDocPart.xml", documentIdText);
        uint8_t exists = 0;
        QelError e = platform->SetTempFilePath(&probe, full);
        if (e == kQelOk)
            e = platform->FileExists(&probe, &exists);
        if (e != kQelOk)
            return e;
        // An id is free when it has no main part file; its other files are not looked at. Nothing
        // is reserved by this: the id counts as taken once OpenMainStream has created that file.
        if (!exists)
            return kQelOk;
    }
    // The last id tried belongs to another work set. Were it left here, the failure path of
    // ExtractSourceData would take it for this model's own and delete that set's files.
    std::memset(documentIdText, 0, sizeof documentIdText);
    return vfileErrCantCreateFile;
}

// Hands out one reference, which the caller must release; on failure *out stays null. The object
// is always a DStream, and the casts elsewhere in this class rely on that.
QelError DXmlWordModel::OpenWorkStream(const char* workName, bool create, IQelShiftStream** out) {
    *out = nullptr;
    auto* s = new (std::nothrow) DStream();
    if (!s)
        return wordErrMemoryError;
    QelError e = TempFileOpen(platform, &s->file, workName, documentIdText, create);
    bool open = false;
    if (e == kQelOk)
        (void)s->file.IsOpen(&open);
    // Success from TempFileOpen is not enough: if the file is not open afterwards, this becomes
    // the not-found code, which OpenMainStream then translates.
    if (e == kQelOk && !open)
        e = vfileErrFileNotFound;
    if (e == kQelOk)
        e = s->file.SetBufferSize(4096);
    if (e != kQelOk) {
        s->Release();
        return e;
    }
    *out = s;
    return kQelOk;
}

QelError DXmlWordModel::OpenTableStream(bool create) {
    IQelShiftStream* s = nullptr;
    QelError e = OpenWorkStream("XMLTableStream.qel", create, &s);
    if (e != kQelOk)
        return e;
    // The old stream is let go only after the new one has opened, so a failure leaves tableStream
    // as it was. OpenMainStream does the reverse and is left with null when it fails.
    if (tableStream)
        tableStream->Release();
    tableStream = static_cast<DStream*>(s);
    return kQelOk;
}

QelError DXmlWordModel::OpenMainStream(bool create) {
    if (mainStream)
        mainStream->Release();
    mainStream = nullptr;
    QelError e = OpenWorkStream("XMLMainDocPart.xml", create, &mainStream);
    // When a work set is taken up again, its main part file must be there. Its absence means that
    // the set is incomplete, which is reported as a corrupt journal and not as a missing file.
    if (e == vfileErrFileNotFound && !create)
        e = wordErrCorruptJournal;
    return e;
}

// Copies a package entry into a stream, inflating through the zip reader. A part larger than the cap, a
// CRC that does not match or a method the reader cannot take is the corrupt-data code.
QelError DXmlWordModel::CopyEntryToStream(const std::string& entry, IQelShiftStream* stream,
                                          std::string* storedName) {
    if (!packageReader)
        return generalErrNotInitialized;
    int z = unzLocateFile(packageReader, entry.c_str(), kUnzIgnoreCase);
    if (z != UNZ_OK)
        return DocxZipError(z);
    char name[kUnzMaxNameLength + 1] = {};
    unz_file_info info{};
    z = unzGetCurrentFileInfo(packageReader, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    if (z != UNZ_OK)
        return wordErrCorruptData;
    // Only stored (0) and deflated entries are taken. Bit 0 of the zip flags marks an encrypted
    // entry, which is refused before any of it is read.
    if ((info.compression_method != 0 && info.compression_method != Z_DEFLATED) || (info.flag & 1))
        return wordErrCorruptData;
    // ExtractParts passes the same string as entry and storedName, so entry must not be read below
    // this point.
    if (storedName)
        *storedName = name;
    z = unzOpenCurrentFile(packageReader);
    if (z != UNZ_OK)
        return wordErrCorruptData;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kDocxCopyBuffer]);
    // Writing starts at the head of the stream. If the buffer could not be had, the loop is
    // skipped, but the entry opened above is still closed further down.
    QelError e = buffer ? stream->Seek(0, 0) : wordErrMemoryError;
    uint64_t total = 0;
    while (e == kQelOk) {
        const int n = unzReadCurrentFile(packageReader, buffer.get(), kDocxCopyBuffer);
        if (n < 0) {
            // A failed read may come from the file under the zip reader. Its recorded error is
            // passed on when there is one, so that a storage fault is not reported as a damaged
            // document.
            e = packageContext.lastError > 0 ? QelError(packageContext.lastError) : wordErrCorruptData;
            break;
        }
        if (n == 0)
            break;
        total += uint32_t(n);
        // Counts the bytes that really come out, not the size the zip header states, so an entry
        // that understates its size is stopped too. The piece that crosses the limit is not
        // written.
        if (total > kDocxMaxPartSize) {
            e = wordErrCorruptData;
            break;
        }
        uint32_t written = 0;
        e = stream->Write(uint32_t(n), buffer.get(), &written);
        // A short write without an error code is treated as a full disk; going on would leave a
        // gap in the part.
        if (e == kQelOk && written != uint32_t(n))
            e = vfileErrOutOfStorageSpace;
    }
    // The reader checks the CRC when the entry is closed after a complete read.
    const int closed = unzCloseCurrentFile(packageReader);
    // An earlier error is kept. After a broken-off read the result of the close says nothing new.
    if (e == kQelOk && closed != UNZ_OK)
        e = wordErrCorruptData;
    return e;
}

QelError DXmlWordModel::ExtractPart(const std::string& entry, const char* workName, IQelShiftStream** out) {
    *out = nullptr;
    if (entry.empty() || !workName || !packageReader)
        return kQelOk;
    // An absent part is not an error: the result is kQelOk with *out null, so callers test the
    // stream and not the code alone. If the copy fails later, *out stays set and
    // DeleteExtractedFiles releases it.
    if (unzLocateFile(packageReader, entry.c_str(), kUnzIgnoreCase) != UNZ_OK)
        return kQelOk;
    QelError e = OpenWorkStream(workName, true, out);
    if (e == kQelOk)
        e = CopyEntryToStream(entry, *out, nullptr);
    if (e == kQelOk) {
        auto* d = static_cast<DStream*>(*out);
        // The stream is buffered, so the last bytes may still be in memory; the flush puts the
        // whole part on disk, where a later reopen expects it.
        e = d->file.FlushBuffer();
    }
    return e;
}

// The order follows the dependencies: the main part's stored name gives the name of its
// relationships, and these give the names of the other parts. Only the main part is required. The
// theme and settings names are found on the way, but those parts get no work file here.
QelError DXmlWordModel::ExtractParts() {
    QelError e = OpenMainStream(true);
    if (e == kQelOk)
        e = CopyEntryToStream(partNames[kDocxNameMain], mainStream, &partNames[kDocxNameMain]);
    const std::string mainRels = GetRelationshipsName(partNames[kDocxNameMain]);
    std::string storedRels = mainRels;
    if (e == kQelOk)
        e = StoredEntryName(mainRels, &storedRels);
    if (e == kQelOk)
        e = ExtractPart(storedRels, kDocxStreamWorkNames[kDocxStreamMainRels],
                        &partStreams[kDocxStreamMainRels]);
    if (e == kQelOk && partStreams[kDocxStreamMainRels])
        e = ReadMainRelationships(partStreams[kDocxStreamMainRels], OpcPartFolder(partNames[kDocxNameMain]));
    struct Story {
        uint32_t name, stream, rels;
    };
    const Story stories[3] = {{kDocxNameFootnotes, kDocxStreamFootnotes, kDocxStreamFootnoteRels},
                              {kDocxNameEndnotes, kDocxStreamEndnotes, kDocxStreamEndnoteRels},
                              {kDocxNameComments, kDocxStreamComments, kDocxStreamCommentRels}};
    for (const Story& s : stories) {
        if (e != kQelOk)
            break;
        if (partNames[s.name].empty())
            continue;
        e = ExtractPart(partNames[s.name], kDocxStreamWorkNames[s.stream], &partStreams[s.stream]);
        // The relationships of a story are looked for only when the story's own part was there;
        // without it they would belong to nothing.
        if (e == kQelOk && partStreams[s.stream]) {
            std::string rels = GetRelationshipsName(partNames[s.name]);
            e = StoredEntryName(rels, &rels);
            if (e == kQelOk)
                e = ExtractPart(rels, kDocxStreamWorkNames[s.rels], &partStreams[s.rels]);
        }
    }
    if (e == kQelOk)
        e = ExtractPart(partNames[kDocxNameStyles], kDocxStreamWorkNames[kDocxStreamStyles],
                        &partStreams[kDocxStreamStyles]);
    if (e == kQelOk)
        e = ExtractPart(partNames[kDocxNameFonts], kDocxStreamWorkNames[kDocxStreamFonts],
                        &partStreams[kDocxStreamFonts]);
    if (e == kQelOk)
        e = ExtractPart(partNames[kDocxNameNumbering], kDocxStreamWorkNames[kDocxStreamNumbering],
                        &partStreams[kDocxStreamNumbering]);
    return e;
}

// The part names of the main relationships: each Target resolved against the main part's folder as
// every package reader of the suite does, then spelled as the zip stores it. Relationships written with
// an end tag count as well as empty ones.
QelError DXmlWordModel::ReadMainRelationships(IQelShiftStream* stream, const std::string& folder) {
    static const struct {
        const char* type;
        uint32_t name;
    } kTypes[] = {
        {"styles", kDocxNameStyles},       {"theme", kDocxNameTheme},       {"fontTable", kDocxNameFonts},
        {"numbering", kDocxNameNumbering}, {"settings", kDocxNameSettings}, {"footnotes", kDocxNameFootnotes},
        {"endnotes", kDocxNameEndnotes},   {"comments", kDocxNameComments},
    };
    std::string text;
    QelError e = DocxReadStream(stream, &text);
    if (e != kQelOk)
        return e;
    bool sawRoot = false;
    // The names are gathered here first, so a scan that fails or finds no root element leaves
    // partNames untouched.
    std::string found[kDocxNameCount];
    e = DocxScanElements(text, [&](const DocxElement& element) {
        if (element.name == "Relationships")
            sawRoot = true;
        if (element.name != "Relationship")
            return true;
        const std::string* type = element.Attribute("Type");
        const std::string* target = element.Attribute("Target");
        if (!type || !target)
            return true;
        const std::string* mode = element.Attribute("TargetMode");
        for (const auto& t : kTypes) {
            if (*type != std::string(kDocxRelTypePrefix) + t.type)
                continue;
            std::string resolved;
            // If a type occurs twice, the last target that resolves wins. An external target
            // leaves an earlier find in place when it does not resolve.
            if (OpcResolveRelationshipTarget(folder, DocxDecodeEntities(*target), mode && *mode == "External",
                                             &resolved))
                found[t.name] = resolved;
        }
        return true;
    });
    if (e != kQelOk)
        return e;
    // Text without a Relationships element is damage. An empty one is valid and simply names no
    // parts.
    if (!sawRoot)
        return wordErrCorruptData;
    for (uint32_t i = 0; i < kDocxNameCount && e == kQelOk; ++i) {
        if (i == kDocxNameMain || found[i].empty())
            continue;
        e = StoredEntryName(found[i], &partNames[i]);
    }
    return e;
}

// Takes the parts from the work files, which hold the edits, and not from the package. Each
// optional part is probed first, because opening a missing file is an error; the main part and the
// table stream must exist. The main part's name has to be known already, as the relationship
// targets are resolved against its folder.
QelError DXmlWordModel::ReopenWorkFiles() {
    QelError e = OpenMainStream(false);
    for (uint32_t i = 0; i < kDocxStreamCount && e == kQelOk; ++i) {
        VFile probe;
        char full[64];
        std::snprintf(full, sizeof full, "%s%s", documentIdText, kDocxStreamWorkNames[i]);
        uint8_t exists = 0;
        e = platform->SetTempFilePath(&probe, full);
        if (e == kQelOk)
            e = platform->FileExists(&probe, &exists);
        if (e == kQelOk && exists)
            e = OpenWorkStream(kDocxStreamWorkNames[i], false, &partStreams[i]);
    }
    if (e == kQelOk)
        e = OpenTableStream(false);
    if (e == kQelOk && partStreams[kDocxStreamMainRels])
        e = ReadMainRelationships(partStreams[kDocxStreamMainRels], OpcPartFolder(partNames[kDocxNameMain]));
    return e;
}

// Rebuilds the edited document by taking the parts fresh from the package and redoing the
// journalled steps on them. The model has to be initialized before the loop, since Redo works on
// it, and the restored flag is added only when everything has succeeded.
QelError DXmlWordModel::ReplayFromSource(uint32_t* loadFlags) {
    QelError e = ExtractParts();
    if (e == kQelOk)
        e = OpenTableStream(true);
    if (e == kQelOk)
        e = InitializeModel(0, 0);
    while (e == kQelOk && state && state->undoPosition < state->stepCount) {
        const uint32_t before = state->undoPosition;
        e = Redo();
        // A Redo that succeeds without moving the position would keep this loop running for ever,
        // so it is taken as a damaged journal.
        if (e == kQelOk && state->undoPosition == before)
            e = wordErrCorruptJournal;
    }
    // Steps undone before the crash stay in the journals past the replayed ones: they are cut, as a new
    // step would have cut them.
    if (e == kQelOk)
        e = DiscardRedo();
    if (e == kQelOk)
        e = CheckJournals();
    if (e == kQelOk)
        *loadFlags |= kLoadRestored;
    return e;
}

// First rules out work sets that the package has overtaken, then lets DecideRecovery choose
// between continuing, replaying and starting afresh. OpenSourceFile must have run, since
// extraction uses its reader. *dataFlagOut is the undo position when continuing and 0 otherwise;
// *loadFlags is not reset here.
QelError DXmlWordModel::ExtractSourceData(uint32_t* dataFlagOut, uint32_t* loadFlags, uint8_t* builtOut) {
    if (!dataFlagOut || !loadFlags || !builtOut)
        return generalErrInvalidParameter;
    *dataFlagOut = 0;
    *builtOut = 0;
    QelError e = kQelOk;
    RecoveryDecision decision{};
    // A save that stopped between the replace and its status: the package already holds the work set's
    // edits when it no longer matches the stamp taken before the replace, so the work set goes.
    if (documentIdText[0]) {
        uint32_t status = 0;
        if (ReadSavedState(&status, nullptr, platform) == kQelOk && status == kStateStatusSaving) {
            bool matches = true, present = false;
            e = StampMatches(kSaveStampName, &matches, &present);
            // Without a stamp nothing can be concluded, so the set stays. When it is dropped the
            // id is cleared too, and the steps below then treat the document as one without work
            // files.
            if (e == kQelOk && present && !matches) {
                e = DeleteWorkFiles(0);
                std::memset(documentIdText, 0, sizeof documentIdText);
            }
        }
    }
    // A .docx work set carries the checksum 1 (a save records 1, a fresh copy sets it). A suspended set
    // holds the package's stamp of the moment it was suspended: a package that no longer matches it (or
    // a set without one) was changed meanwhile, and counts as a changed source, so the set is not taken
    // up over the other program's change.
    uint32_t sourceChecksum = documentIdText[0] ? 1u : 0u;
    if (e == kQelOk && documentIdText[0]) {
        uint32_t status = 0;
        if (ReadSavedState(&status, nullptr, platform) == kQelOk && status == kStateStatusReopened) {
            bool matches = true, present = false;
            e = StampMatches(kSuspendStampName, &matches, &present);
            // One more than the recorded checksum cannot equal it: with 1 recorded, DecideRecovery
            // is given 2 and sees a changed source.
            if (e == kQelOk && (!present || !matches))
                sourceChecksum = documentChecksum + 1;
        }
    }
    if (e == kQelOk)
        e = DecideRecovery(sourceChecksum, loadFlags, &decision);
    if (e == kQelOk) {
        switch (decision.action) {
        case RecoveryAction::Continue:
            *dataFlagOut = decision.undoPosition;
            e = ReopenWorkFiles();
            break;
        case RecoveryAction::Restore:
            // The status is written before the replay starts, so that a replay which is itself cut
            // short can be recognised at the next opening.
            if (decision.status != kStateStatusRecovering)
                e = WriteSavedState(kStateStatusRecovering, platform);
            if (e == kQelOk)
                e = ReplayFromSource(loadFlags);
            break;
        case RecoveryAction::FreshCopy:
            // The old set has to go before ChooseDocumentId overwrites the id, because its files
            // can be found only through that id.
            if (documentIdText[0])
                e = DeleteWorkFiles(decision.packWorkFiles);
            if (e == kQelOk)
                e = ChooseDocumentId();
            if (e == kQelOk) {
                documentChecksum = 1;
                *builtOut = 1;
                e = ExtractParts();
            }
            if (e == kQelOk)
                e = OpenTableStream(true);
            // The streams are closed before the files are deleted by name, so no half-extracted
            // set is left to be mistaken for recovery data. *builtOut may already be 1 here, so
            // callers must check the return code first.
            if (e != kQelOk && documentIdText[0]) {
                (void)DeleteExtractedFiles(1);
                (void)DeleteWorkFiles(0);
            }
            break;
        }
    }
    if (e != kQelOk)
        ClosePackageReader();
    return e;
}

// The package is stamped before the set is suspended, so that a reopen can tell whether another program
// changed it meanwhile.
QelError DXmlWordModel::SaveRecoveryState(DWordViewState* viewState) {
    // If the stamp cannot be written, the base class is not called and the set is not suspended;
    // on reopening, a set without a stamp would count as changed. With no file, platform or id
    // there is nothing to stamp and the base class runs alone.
    QelError e = file && platform && documentIdText[0] ? WriteStamp(kSuspendStampName) : kQelOk;
    if (e == kQelOk)
        e = DWordModelBase::SaveRecoveryState(viewState);
    return e;
}

// Closes every stream even after a failure and returns the first error. With discard set the files
// are removed as well, which needs the platform; without one they are only closed.
QelError DXmlWordModel::DeleteExtractedFiles(uint8_t discard) {
    ClosePackageReader();
    QelError first = kQelOk;
    if (mainStream) {
        auto* d = static_cast<DStream*>(mainStream);
        // The file is closed here and not left to Release, which need not destroy the stream while
        // someone else holds a reference.
        const QelError e = platform ? TempFileClose(platform, &d->file, discard != 0) : d->file.Close();
        if (first == kQelOk)
            first = e;
        mainStream->Release();
        mainStream = nullptr;
    }
    for (IQelShiftStream*& s : partStreams) {
        if (!s)
            continue;
        auto* d = static_cast<DStream*>(s);
        const QelError e = platform ? TempFileClose(platform, &d->file, discard != 0) : d->file.Close();
        if (first == kQelOk)
            first = e;
        s->Release();
        s = nullptr;
    }
    if (tableStream) {
        const QelError e =
            platform ? TempFileClose(platform, &tableStream->file, discard != 0) : tableStream->file.Close();
        if (first == kQelOk)
            first = e;
        tableStream->Release();
        tableStream = nullptr;
    }
    // These three have no stream in this class, so the closing above does not reach them; they are
    // found by name, which takes a document id.
    if (discard && platform && documentIdText[0]) {
        for (const char* name : {"XMLContentTypes.xml", kSaveStampName, kSuspendStampName}) {
            VFile f;
            char full[64];
            std::snprintf(full, sizeof full, "%s%s", documentIdText, name);
            bool exists = false;
            if (platform->SetTempFilePath(&f, full) == kQelOk && f.Exists(&exists) == kQelOk && exists)
                (void)f.DeleteFromDisk();
        }
    }
    return first;
}

// The pointer is borrowed, with no reference added, and must not be used after
// DeleteExtractedFiles. Null means either an unknown kind or a part the package does not have, so
// callers have to test it.
IQelShiftStream* DXmlWordModel::PartStream(uint32_t kind) const {
    switch (kind) {
    case kXmlPartMainDoc:
        return mainStream;
    case kXmlPartFootnotes:
        return partStreams[kDocxStreamFootnotes];
    case kXmlPartEndnotes:
        return partStreams[kDocxStreamEndnotes];
    case kXmlPartComments:
        return partStreams[kDocxStreamComments];
    case kXmlPartMainRels:
        return partStreams[kDocxStreamMainRels];
    case kXmlPartFootnoteRels:
        return partStreams[kDocxStreamFootnoteRels];
    case kXmlPartEndnoteRels:
        return partStreams[kDocxStreamEndnoteRels];
    case kXmlPartCommentRels:
        return partStreams[kDocxStreamCommentRels];
    case kXmlPartFonts:
        return partStreams[kDocxStreamFonts];
    case kXmlPartStyles:
        return partStreams[kDocxStreamStyles];
    case kXmlPartNumbering:
        return partStreams[kDocxStreamNumbering];
    default:
        return nullptr;
    }
}

}  // namespace scribon
