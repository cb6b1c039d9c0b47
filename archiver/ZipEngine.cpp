// The zip engine: the archive's central directory as a folder tree, single-entry
// extraction with password requests, and the path lists of the archive program.
#include "archiver/ZipEngine.h"

#include "foundation/zip/ZipWriter.h"
#include "third_party/minizip/unzip.h"
#include "wince/Files.h"
#include "wince/Kernel.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Reads a zip's central directory into a tree of folder and file nodes, extracts single entries
// and writes new archives. OpenArchive comes first for reading: ListArchive walks the directory
// once and EnsureFolderPath finds or makes the folder of each entry. Browsing and extraction work
// relative to currentFolder, so an index means something only while that folder stays the same.
// ExtractFile deals with passwords and retries around ExtractOnce, which moves the bytes.
// CreateArchive needs no open archive: it packs listed paths through AddFile and AddFolder into a
// temporary file, then renames it.
constexpr int kUnzEndOfList = UNZ_END_OF_LIST_OF_FILE; // -100
constexpr int kUnzDataError = -3;                      // inflater's data error
constexpr uint32_t kNameBufferSize = 1024;
// Extraction inflates and writes in large blocks: small ones cost a call into the
// inflater and a system call each, and the progress is told once per block.
constexpr uint32_t kWriteBlock = 1u << 20;
// Independent of kWriteBlock: a full block of 1048576 bytes still gives 512 steps at which the
// owner can stop the extraction.
constexpr uint32_t kProgressEvery = 2048;
constexpr uint32_t kArchiveWindow = 4096;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagUtf8Old = 0x0400;
constexpr uint16_t kFlagUtf8 = 0x0800;

// Search callback for the folder lists: zero means a match. It tells only equal from different, so
// it cannot serve for sorting.
int CompareFolderNames(uintptr_t searched, uintptr_t element) {
    const VString* a = reinterpret_cast<const VString*>(searched);
    const VString* b = &reinterpret_cast<const DZipFolderNode*>(element)->name;
    return a->IsEqual(b, true) ? 0 : 1;
}

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

constexpr uint16_t kExtraUnicodePath = 0x7075;
constexpr unsigned kHostUnix = 3;

// Wipes a password before its memory goes back to the heap.
void FreePassword(char* password) {
    if (!password)
        return;
    // Volatile keeps the compiler from dropping these writes as useless, since the memory is freed
    // right after them.
    volatile char* p = password;
    while (*p)
        *p++ = 0;
    // The password must come from malloc, because it is released with free.
    free(password);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the sequence length and the top bits of the code point; each
        // continuation byte adds six more. E2 82 AC starts with 2, becomes 0x82 after the second
        // byte and 0x20AC after the third.
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (n - i < len)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // A value that a shorter form could hold is overlong: C0 AF decodes to 0x2F, which is
        // below 0x80 and so is refused in two bytes.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// The Info-ZIP Unicode Path extra field: version 1, the CRC-32 of the raw name
// it stands for, then the UTF-8 name. Only a field whose CRC matches the raw
// name counts (a tool that renamed the entry without it left a stale one).
bool FindUnicodePath(const unsigned char* extra, size_t extraLength, const char* raw, size_t rawLength,
                     std::string* out) {
    size_t at = 0;
    // The position never passes extraLength, so the unsigned subtraction cannot wrap. Fewer than
    // four bytes left cannot hold another field header.
    while (extraLength - at >= 4) {
        // Identifiers and sizes are little-endian: the bytes 75 70 give 0x7075.
        const uint16_t id = uint16_t(extra[at] | (extra[at + 1] << 8));
        const uint16_t size = uint16_t(extra[at + 2] | (extra[at + 3] << 8));
        at += 4;
        if (size > extraLength - at)
            return false;
        // Five bytes are the version and the CRC, so a smaller field has no room for them and
        // nameLength would wrap below zero.
        if (id == kExtraUnicodePath && size >= 5 && extra[at] == 1) {
            const uint32_t stored = uint32_t(extra[at + 1]) | (uint32_t(extra[at + 2]) << 8) |
                                    (uint32_t(extra[at + 3]) << 16) | (uint32_t(extra[at + 4]) << 24);
            const uint32_t actual =
                uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(raw), static_cast<uInt>(rawLength)));
            const unsigned char* name = extra + at + 5;
            const size_t nameLength = size - 5u;
            if (stored == actual && IsValidUtf8(name, nameLength)) {
                out->assign(reinterpret_cast<const char*>(name), nameLength);
                return true;
            }
        }
        // Other fields, and a path field that fails the checks, are stepped over; a later field
        // may still match.
        at += size;
    }
    return false;
}

} // namespace

DZipFolderNode::~DZipFolderNode() {
    // Clearing the lists does not delete the nodes they point to, as the values are plain
    // integers. FreeFolderTree deletes those first.
    folders.Clear();
    files.Clear();
}

DZipEngine::DZipEngine()
    : unzipHandle(nullptr), rootFolder(nullptr), currentFolder(nullptr), savedFolder(nullptr),
      callback(nullptr), fileContext{}, fileFuncs{}, archiveFile(new VFile()) {
    memset(archivePath, 0, sizeof(archivePath));
}

DZipEngine::~DZipEngine() {
    // The unzip handle reads through archiveFile, so it has to be closed before that object is
    // deleted.
    CloseArchive();
    delete archiveFile;
}

// Deletes children before their parent, since the parent's lists are the only way to reach them.
// Null is accepted, which lets CloseArchive run with no tree.
void DZipEngine::FreeFolderTree(DZipFolderNode* folder) {
    if (!folder)
        return;
    for (LinkedListNode* n = folder->folders.head; n; n = n->next)
        FreeFolderTree(reinterpret_cast<DZipFolderNode*>(n->value));
    for (LinkedListNode* n = folder->files.head; n; n = n->next)
        delete reinterpret_cast<DZipFileNode*>(n->value);
    delete folder;
}

QelError DZipEngine::CloseArchive() {
    if (unzipHandle) {
        unzClose(static_cast<unzFile>(unzipHandle));
        unzipHandle = nullptr;
    }
    memset(archivePath, 0, sizeof(archivePath));
    FreeFolderTree(rootFolder);
    // The three pointers lead into the tree just freed, so they are cleared together; a null
    // currentFolder makes the list queries answer generalErrNotInitialized.
    rootFolder = currentFolder = savedFolder = nullptr;
    skippedEntries = 0;
    return kQelOk;
}

QelError DZipEngine::OpenArchive(const WCHAR* path) {
    if (!path)
        return generalErrInvalidParameter;
    if (unzipHandle) {
        QelError e = CloseArchive();
        if (e != kQelOk)
            return e;
    }
    const uint32_t length = VString::WideStringLength(path);
    // One character stays free for the terminator, which is copied along with the path.
    if (length >= kZipPathChars)
        return generalErrBufferTooSmall;
    QelError e = archiveFile->SetPath(path);
    if (e != kQelOk)
        return e;
    // A file that cannot be opened is reported as such, not as a damaged archive.
    e = archiveFile->Open(kVFileReadOnly);
    if (e != kQelOk)
        return e;
    e = archiveFile->Close();
    if (e != kQelOk)
        return e;
    // minizip reads the directory a field at a time: a window keeps that off the system.
    e = archiveFile->SetBufferSize(kArchiveWindow);
    if (e != kQelOk)
        return e;
    // The context and the function table are members because the unzip handle goes on using the
    // file after this method returns.
    unzFile handle = ZipOpenVFileReader(archiveFile, &fileContext, &fileFuncs);
    // Not a zip, or its directory cannot be read: the unzip library's bad-archive code.
    if (!handle) {
        // minizip cannot tell an end record at the very start from none at all,
        // but an archive of that record alone is valid: it lists nothing.
        if (!IsLoneEndRecord())
            return QelError(UNZ_BADZIPFILE);
        rootFolder = new (std::nothrow) DZipFolderNode();
        if (!rootFolder)
            return generalErrMemoryError;
        e = rootFolder->name.SetWideString(u"/", kVStringUtf16LE);
        if (e != kQelOk) {
            CloseArchive();
            return e;
        }
        currentFolder = rootFolder;
        memcpy(archivePath, path, (length + 1) * sizeof(WCHAR));
        return kQelOk;
    }
    // The handle and path are stored before listing. If ListArchive fails, they remain with
    // whatever part of the tree was built until CloseArchive releases them.
    unzipHandle = handle;
    memcpy(archivePath, path, (length + 1) * sizeof(WCHAR));
    return ListArchive();
}

bool DZipEngine::IsLoneEndRecord() {
    constexpr uint32_t kEndRecord = 22;
    uint32_t size = 0;
    unsigned char record[kEndRecord];
    uint32_t got = 0;
    // The size is tested before the read, so a shorter file never counts. The chain stops at the
    // first failure and the file is closed in either case.
    bool lone = archiveFile->Open(kVFileReadOnly) == kQelOk && archiveFile->GetSize(&size) == kQelOk &&
                size >= kEndRecord && archiveFile->SeekTo(0) == kQelOk &&
                archiveFile->Read(kEndRecord, record, &got) == kQelOk && got == kEndRecord;
    (void)archiveFile->Close();
    if (!lone)
        return false;
    static const unsigned char kSignature[4] = {'P', 'K', 5, 6};
    if (memcmp(record, kSignature, 4) != 0)
        return false;
    // Disks, entry counts, directory size and offset all zero; the comment fills the rest.
    for (uint32_t i = 4; i < 20; ++i)
        if (record[i])
            return false;
    // The last two bytes give the comment length, which must account for the whole rest of the
    // file. A 27-byte file needs the value 5 here, as 27 - 22 = 5.
    return uint32_t(record[20] | (record[21] << 8)) == size - kEndRecord;
}

// Turns a stored name into a relative path with '/' between components, none of them empty, "." or
// "..". For example "../a:b\c" becomes "_/a_b/c", and a leading separator yields a first component
// "_". Control characters and colons are replaced one for one.
void DZipEngine::CleanEntryName(const char16_t* name, uint32_t length, VString* out) {
    std::u16string result;
    std::u16string part;
    auto flush = [&](bool separator) {
        if (part.empty() || part == u"." || part == u"..")
            part = u"_";
        result += part;
        if (separator)
            result += u'/';
        part.clear();
    };
    for (uint32_t i = 0; i < length; ++i) {
        char16_t c = name[i];
        if (IsSeparator(c)) {
            flush(true);
            continue;
        }
        if (c < 0x20 || c == 0x7F || c == u':')
            c = u'_';
        part += c;
    }
    // A trailing separator marks a folder entry; an empty name becomes "_".
    if (!part.empty() || result.empty())
        flush(false);
    (void)out->SetWide(result.data(), uint32_t(result.size()), kVStringUtf16LE);
}

// Walks dir from the root, making folders that do not exist yet, and leaves currentFolder on the
// last one, where ListArchive then adds the file. Each component must end in '/': "a/b/" gives "a"
// and then "b". A length of zero selects the root.
QelError DZipEngine::EnsureFolderPath(const WCHAR* dir, uint32_t length) {
    DZipFolderNode* folder = rootFolder;
    uint32_t start = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (dir[i] != u'/')
            continue;
        VString component;
        QelError e = component.SetWide(dir + start, i - start, kVStringUtf16LE);
        if (e != kQelOk)
            return e;
        start = i + 1;
        uint32_t found = 0;
        // An existing folder is reused, so entries that share a path end up in one node, whether
        // or not the archive has an entry for the folder itself.
        if (folder->folders.FindIndex(CompareFolderNames, reinterpret_cast<uintptr_t>(&component), &found)) {
            uintptr_t value = 0;
            e = folder->folders.GetAt(found, &value);
            if (e != kQelOk)
                return e;
            folder = reinterpret_cast<DZipFolderNode*>(value);
            continue;
        }
        DZipFolderNode* child = new (std::nothrow) DZipFolderNode();
        if (!child)
            return generalErrMemoryError;
        e = child->name.Assign(&component);
        if (e == kQelOk)
            e = folder->folders.PushBack(reinterpret_cast<uintptr_t>(child));
        // Until the push succeeds the child is in no list, so it has to be deleted here or nothing
        // would free it.
        if (e != kQelOk) {
            delete child;
            return e;
        }
        // The parent link is what GoToParent and GetCurrentPath follow; the root is the one node
        // without it.
        child->parent = folder;
        folder = child;
    }
    currentFolder = folder;
    return kQelOk;
}

QelError DZipEngine::ListArchive() {
    unzFile zf = static_cast<unzFile>(unzipHandle);
    unz_global_info64 global;
    int r = unzGetGlobalInfo64(zf, &global);
    if (r != UNZ_OK)
        return QelError(r);
    const uint64_t total = global.number_entry;
    // Limits the progress calls in large archives. With 250 entries the step is 2, and with fewer
    // than 200 it is 1, which also avoids a remainder by zero.
    const uint64_t step = total / 100 ? total / 100 : 1;
    skippedEntries = 0;
    rootFolder = new (std::nothrow) DZipFolderNode();
    if (!rootFolder)
        return generalErrMemoryError;
    QelError e = rootFolder->name.SetWideString(u"/", kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    currentFolder = rootFolder;
    // An archive of the end record alone is valid: it lists nothing.
    if (total == 0)
        return kQelOk;
    r = unzGoToFirstFile(zf);
    if (r != UNZ_OK)
        return QelError(r);
    // An extra field's length is a 16-bit number in the zip format, so 65536 bytes hold the
    // largest one.
    std::vector<unsigned char> extra(65536);
    uint32_t index = 0;
    for (;;) {
        // Taken while the entry is current, before moving on. ExtractOnce uses it later to return
        // to this record directly.
        const uint64_t directoryOffset = unzGetOffset64(zf);
        unz_file_info64 info;
        char raw[kNameBufferSize + 1];
        r = unzGetCurrentFileInfo64(zf, &info, raw, kNameBufferSize, extra.data(), uLong(extra.size()),
                                    nullptr, 0);
        if (r != UNZ_OK)
            return QelError(r);
        bool shown = false;
        // minizip leaves a name of the whole buffer's length unterminated: such names are refused.
        if (info.size_filename < kNameBufferSize) {
            raw[info.size_filename] = 0;
            // A length that did not fit the buffer counts as no extra field, so stale bytes from
            // an earlier entry are not searched.
            const size_t extraLength = info.size_file_extra < extra.size() ? size_t(info.size_file_extra) : 0;
            std::string unicodePath;
            VString decoded;
            // A matching Unicode path comes first, as it is known to be UTF-8. Otherwise the flags
            // and the host system decide how the raw bytes are read.
            if (FindUnicodePath(extra.data(), extraLength, raw, info.size_filename, &unicodePath)) {
                e = decoded.SetBytes(unicodePath.data(), uint32_t(unicodePath.size()), kVStringUtf8);
            } else {
                // Both the zip format's UTF-8 flag and the older 0x0400 form mean
                // UTF-8; Unix tools store UTF-8 names without either flag.
                const bool utf8 =
                    (info.flag & (kFlagUtf8 | kFlagUtf8Old)) ||
                    ((info.version >> 8) == kHostUnix &&
                     IsValidUtf8(reinterpret_cast<const unsigned char*>(raw), info.size_filename));
                // The upper byte of the version names the host system: 0x0314 gives 3, which is
                // Unix. Without a flag or a valid Unix UTF-8 name, the bytes are read as code page
                // 1252.
                e = decoded.SetBytes(raw, uint32_t(info.size_filename), utf8 ? kVStringUtf8 : kVStringCp1252);
            }
            if (e == kQelOk)
                e = decoded.ConvertTo(kVStringUtf16LE);
            if (e != kQelOk)
                return e;
            VString cleaned;
            CleanEntryName(decoded.GetWideText(), decoded.GetByteLength() / sizeof(WCHAR), &cleaned);
            const WCHAR* name = cleaned.GetWideText();
            const uint32_t length = cleaned.GetLength();
            // Checked after cleaning, since decoding and replaced components can change the
            // length.
            if (name && length < kZipPathChars) {
                shown = true;
                uint32_t split = length;
                // Finds the start of the last component. "docs/a.txt" splits at 5 into the folder
                // "docs/" and the file "a.txt"; "docs/" splits at its own length, so it adds a
                // folder and no file.
                while (split > 0 && name[split - 1] != u'/')
                    --split;
                e = EnsureFolderPath(name, split);
                if (e != kQelOk)
                    return e;
                if (split < length) {
                    DZipFileNode* file = new (std::nothrow) DZipFileNode();
                    if (!file)
                        return generalErrMemoryError;
                    e = file->name.SetWide(name + split, length - split, kVStringUtf16LE);
                    file->compressedSize = info.compressed_size;
                    file->uncompressedSize = info.uncompressed_size;
                    // The index counts skipped entries and folder entries too, so it is the
                    // position in the archive and not in the folder's list.
                    file->entryIndex = index;
                    file->directoryOffset = directoryOffset;
                    file->encrypted = (info.flag & kFlagEncrypted) ? 1 : 0;
                    if (e == kQelOk)
                        e = currentFolder->files.PushBack(reinterpret_cast<uintptr_t>(file));
                    // The folder owns the file node only once it is in the list; before that an
                    // error has to delete it here.
                    if (e != kQelOk) {
                        delete file;
                        return e;
                    }
                }
            }
        }
        // A name the list cannot hold is counted, so the user hears of it.
        if (!shown)
            ++skippedEntries;
        ++index;
        r = unzGoToNextFile(zf);
        // Called before the end-of-list test so that the last entry can be reported too. An error
        // from the owner stops the listing and is returned.
        if (index % step == 0 && callback) {
            e = callback->OnProgress(uint32_t(100 * uint64_t(index) / (total ? total : 1)));
            if (e != kQelOk)
                return e;
        }
        if (r == kUnzEndOfList)
            break;
        if (r != UNZ_OK)
            return QelError(r);
    }
    // EnsureFolderPath left currentFolder at the last entry's folder; browsing starts at the root.
    currentFolder = rootFolder;
    return kQelOk;
}

// Picks one of the current folder's two lists. The list stays the engine's own and is not a copy.
QelError DZipEngine::CurrentList(bool folders, LinkedList** list) const {
    if (!currentFolder)
        return generalErrNotInitialized;
    *list = folders ? &currentFolder->folders : &currentFolder->files;
    return kQelOk;
}

// The shared lookup behind the indexed methods. Folders and files are numbered separately, each
// from zero within currentFolder, and the value returned is a node pointer kept as an integer.
QelError DZipEngine::CurrentChild(bool folders, uint32_t index, uintptr_t* value) const {
    LinkedList* list = nullptr;
    QelError e = CurrentList(folders, &list);
    if (e != kQelOk)
        return e;
    if (index >= list->count)
        return generalErrIndexOutOfRange;
    return list->GetAt(index, value);
}

QelError DZipEngine::CurrentCount(bool folders, uint32_t* count) const {
    LinkedList* list = nullptr;
    QelError e = CurrentList(folders, &list);
    if (e == kQelOk && !count)
        e = generalErrInvalidParameter;
    if (e == kQelOk)
        *count = list->count;
    return e;
}

QelError DZipEngine::GetFolderCount(uint32_t* count) const {
    return CurrentCount(true, count);
}

QelError DZipEngine::GetFileCount(uint32_t* count) const {
    return CurrentCount(false, count);
}

QelError DZipEngine::GetFolderName(uint32_t index, VString* out) const {
    if (!out)
        return generalErrInvalidParameter;
    uintptr_t value = 0;
    QelError e = CurrentChild(true, index, &value);
    if (e != kQelOk)
        return e;
    return out->Assign(&reinterpret_cast<DZipFolderNode*>(value)->name);
}

// Every output is optional: a null pointer skips that value, and a bad index leaves them all
// untouched.
QelError DZipEngine::GetFileInfo(uint32_t index, VString* name, uint64_t* compressedSize,
                                 uint64_t* uncompressedSize) const {
    uintptr_t value = 0;
    QelError e = CurrentChild(false, index, &value);
    if (e != kQelOk)
        return e;
    const DZipFileNode* file = reinterpret_cast<DZipFileNode*>(value);
    if (compressedSize)
        *compressedSize = file->compressedSize;
    if (uncompressedSize)
        *uncompressedSize = file->uncompressedSize;
    return name ? name->Assign(&file->name) : kQelOk;
}

QelError DZipEngine::IsFileEncrypted(uint32_t index, bool* encrypted) const {
    uintptr_t value = 0;
    QelError e = CurrentChild(false, index, &value);
    if (e == kQelOk)
        *encrypted = reinterpret_cast<DZipFileNode*>(value)->encrypted != 0;
    return e;
}

// Moves currentFolder one level down, which changes the meaning of every index used afterwards. A
// bad index leaves it where it was.
QelError DZipEngine::EnterFolder(uint32_t index) {
    uintptr_t value = 0;
    QelError e = CurrentChild(true, index, &value);
    if (e == kQelOk)
        currentFolder = reinterpret_cast<DZipFolderNode*>(value);
    return e;
}

// Staying put at the root, or with no archive, counts as success, so callers cannot tell from the
// result whether the folder changed.
QelError DZipEngine::GoToParent() {
    if (currentFolder && currentFolder->parent)
        currentFolder = currentFolder->parent;
    return kQelOk;
}

// There is a single slot: a second call before RestoreSavedFolder replaces the folder remembered
// by the first.
QelError DZipEngine::SaveAndGoToRoot() {
    savedFolder = currentFolder;
    currentFolder = rootFolder;
    return kQelOk;
}

// The saved folder is used up by this call. With nothing saved it goes up one level instead.
QelError DZipEngine::RestoreSavedFolder() {
    if (!savedFolder)
        return GoToParent();
    currentFolder = savedFolder;
    savedFolder = nullptr;
    return kQelOk;
}

// Builds the path from the innermost folder outwards. From "pics" inside "docs" it grows from
// "pics/" to "docs/pics/" and ends as "/docs/pics/"; the root has no parent, adds no name and
// gives "/".
QelError DZipEngine::GetCurrentPath(VString* out) const {
    if (!out)
        return generalErrInvalidParameter;
    std::u16string path;
    for (const DZipFolderNode* f = currentFolder; f && f->parent; f = f->parent) {
        const WCHAR* n = f->name.GetWideText();
        path = std::u16string(n ? n : u"") + u"/" + path;
    }
    path = u"/" + path;
    return out->SetWide(path.data(), uint32_t(path.size()), kVStringUtf16LE);
}

// Searches the current folder and everything below it, depth first, by moving currentFolder
// itself. A subfolder that cannot be entered is passed over.
bool DZipEngine::ContainsEncryptedFiles() {
    if (!currentFolder)
        return false;
    const uint32_t folders = currentFolder->folders.count;
    for (uint32_t i = 0; i < folders; ++i) {
        if (EnterFolder(i) != kQelOk)
            continue;
        const bool found = ContainsEncryptedFiles();
        // Goes back up before the result is looked at, so an early return also leaves
        // currentFolder where the caller had it.
        GoToParent();
        if (found)
            return true;
    }
    for (LinkedListNode* n = currentFolder->files.head; n; n = n->next)
        if (reinterpret_cast<DZipFileNode*>(n->value)->encrypted)
            return true;
    return false;
}

// One attempt with one password, or with none when it is null. The destination's path must be set
// beforehand. On failure the partly written file is closed but left in place; ExtractFile deletes
// it when it is going to ask for the password again.
QelError DZipEngine::ExtractOnce(const DZipFileNode* node, const char* password, VFile* destination,
                                 bool keepOpen) {
    unzFile zf = static_cast<unzFile>(unzipHandle);
    // Straight to the entry's directory record: stepping over every entry before
    // it would make extracting a whole archive quadratic.
    int r = unzSetOffset64(zf, node->directoryOffset);
    if (r == kUnzEndOfList)
        return generalErrIndexOutOfRange;
    if (r != UNZ_OK)
        return QelError(r);
    // A failure up to this point returns before the destination is touched, so an existing file
    // under that name survives.
    r = password ? unzOpenCurrentFilePassword(zf, password) : unzOpenCurrentFile(zf);
    if (r != UNZ_OK)
        return QelError(r);
    // Deleted, made anew and written through the handle that made it.
    QelError e = destination->CreateAndOpen();
    // Never more than the central directory declares: an entry that inflates
    // further cannot fill the storage past what the listing showed.
    const uint64_t size = node->uncompressedSize;
    uint64_t written = 0;
    // Allocated at the first extraction and kept by the engine, so later entries do not each pay
    // for a new megabyte.
    if (!extractBlock)
        extractBlock.reset(new (std::nothrow) unsigned char[kWriteBlock]);
    unsigned char* block = extractBlock.get();
    if (!block && e == kQelOk)
        e = generalErrMemoryError;
    // An entry of zero bytes skips the loop, which also keeps the percentage below from dividing
    // by zero.
    while (e == kQelOk && written < size) {
        const uint64_t left = size - written;
        const uint32_t want = uint32_t(left < kWriteBlock ? left : kWriteBlock);
        uint32_t filled = 0;
        // The inflater may return less than asked for, so the block is filled by repeated reads
        // before it is written in one piece.
        while (filled < want) {
            const int got = unzReadCurrentFile(zf, block + filled, want - filled);
            // Data that ends before the declared size is an error. For an encrypted entry
            // ExtractFile takes it as a sign of a wrong password.
            if (got == 0) {
                e = zlibErrInflateError;
                break;
            }
            if (got < 0) {
                e = QelError(got);
                break;
            }
            filled += uint32_t(got);
        }
        if (e != kQelOk)
            break;
        uint32_t done = 0;
        e = destination->Write(filled, block, &done);
        if (e != kQelOk)
            break;
        // The loop below reports each multiple of 2048 that this block passed. For a 5000-byte
        // entry, one block gives steps 2048 and 4096, reported as 40 and 81 percent; 6144 lies
        // beyond the end.
        const uint64_t before = written;
        written += filled;
        // The progress steps every kProgressEvery bytes, whatever the block; the
        // owner may stop the extraction at any step (its answer is passed up).
        for (uint64_t step = (before / kProgressEvery + 1) * kProgressEvery;
             callback && e == kQelOk && step <= written; step += kProgressEvery)
            e = callback->OnProgress(uint32_t(100 * step / size));
    }
    // The last step seldom falls on the exact end, and an empty entry has no steps at all, so
    // completion is told separately.
    if (e == kQelOk && callback)
        e = callback->OnProgress(100);
    // minizip compares the CRC when a fully read entry is closed, so this result can fail an
    // extraction that had no read error. It does not replace an earlier error.
    const int closed = unzCloseCurrentFile(zf);
    if (e == kQelOk && closed != UNZ_OK)
        e = QelError(closed);
    // With keepOpen the caller receives the file open and has to close it. The flush comes first
    // so that a late write error is still reported here.
    if (e == kQelOk && keepOpen) {
        e = destination->FlushBuffer();
        if (e == kQelOk)
            return e;
    }
    // Also reached when the flush failed, so an error never leaves the file open, whatever
    // keepOpen says.
    const QelError c = destination->Close();
    if (e == kQelOk)
        e = c;
    return e;
}

// Extracts one file of the current folder, asking for a password as often as it takes. Giving up
// at the first request returns kQelOk without creating the destination, so success alone does not
// prove that a file exists. Plain entries need no callback and get a single attempt.
QelError DZipEngine::ExtractFile(uint32_t index, VFile* destination, bool keepOpen) {
    uintptr_t value = 0;
    QelError e = CurrentChild(false, index, &value);
    if (e == kQelOk && !destination)
        e = generalErrInvalidParameter;
    if (e != kQelOk)
        return e;
    const DZipFileNode* node = reinterpret_cast<DZipFileNode*>(value);
    char* password = nullptr;
    if (node->encrypted) {
        // An encrypted entry that cannot be asked for is not silently skipped.
        if (!callback)
            return generalErrNULLPointer;
        // The 0 marks the first request for this entry; after a wrong password the request passes
        // 1.
        uint8_t cancelled = 0;
        e = callback->RequestPassword(&node->name, 0, &cancelled, &password);
        if (e != kQelOk) {
            FreePassword(password);
            return e;
        }
        if (cancelled) {
            FreePassword(password);
            return kQelOk;
        }
        if (!password)
            return generalErrNULLPointer;
    }
    for (;;) {
        e = ExtractOnce(node, password, destination, keepOpen);
        // minizip does not check the password's check byte: a wrong key shows
        // as bad deflate data, a stream that ends early or a CRC mismatch.
        const bool wrongPassword =
            node->encrypted &&
            (e == QelError(kUnzDataError) || e == QelError(UNZ_CRCERROR) || e == zlibErrInflateError);
        if (!wrongPassword)
            break;
        // The output of the failed attempt is removed before asking again, so giving up at the
        // next request leaves no damaged file behind.
        QelError d = destination->CloseAndDelete();
        FreePassword(password);
        // Cleared at once, so a request that fails without supplying a password cannot lead to a
        // second free below.
        password = nullptr;
        uint8_t cancelled = 0;
        e = callback->RequestPassword(&node->name, 1, &cancelled, &password);
        if (e != kQelOk)
            break;
        if (cancelled) {
            // Giving up is not an error in itself; what counts is whether the partial file could
            // be deleted.
            e = d;
            break;
        }
        if (!password) {
            e = generalErrNULLPointer;
            break;
        }
    }
    // Every way out of the loop comes through here, so the last password is wiped after success as
    // well as after failure.
    FreePassword(password);
    return e;
}

// Splits at the last separator, which stays with the folder: "\Card\a.zip" gives "\Card\" and
// "a.zip". Either output may be null. A path without a separator is all name and leaves folder
// unchanged.
QelError DZipEngine::SplitArchivePath(VString* folder, VString* name) const {
    const uint32_t length = VString::WideStringLength(archivePath);
    uint32_t sep = length;
    for (uint32_t i = 0; i < length; ++i)
        if (IsSeparator(archivePath[i]))
            sep = i;
    QelError e = kQelOk;
    if (sep == length) {
        if (name)
            e = name->SetWide(archivePath, length, kVStringUtf16LE);
        return e;
    }
    if (name)
        e = name->SetWide(archivePath + sep + 1, length - sep - 1, kVStringUtf16LE);
    if (e == kQelOk && folder && sep > 0)
        e = folder->SetWide(archivePath, sep + 1, kVStringUtf16LE);
    return e;
}

// Reads one path from a list of zero-terminated strings that ends with an empty one, and moves
// offset past it. With "\a" followed by "\b.txt", offset goes from 0 to 3 to 10, where the empty
// string gives generalErrItemNotFound. An error leaves offset unchanged.
QelError DZipEngine::GetListPath(const WCHAR* list, WCHAR* buffer, uint32_t* offset) {
    if (!list || !buffer || !offset)
        return generalErrInvalidParameter;
    memset(buffer, 0, kZipPathChars * sizeof(WCHAR));
    const WCHAR* p = list + *offset;
    const uint32_t length = VString::WideStringLength(p);
    if (length == 0)
        return generalErrItemNotFound;
    if (length >= kZipPathChars)
        return generalErrBufferTooSmall;
    // The terminator is not copied: the buffer was zeroed and length is below its size, so the
    // text ends correctly.
    memcpy(buffer, p, length * sizeof(WCHAR));
    *offset += length + 1;
    return kQelOk;
}

// Counts up to the empty string without checking lengths, so an overlong path is included here and
// refused later by GetListPath.
uint32_t DZipEngine::CountListPaths(const WCHAR* list) {
    uint32_t count = 0;
    if (!list)
        return 0;
    for (const WCHAR* p = list; *p; p += VString::WideStringLength(p) + 1)
        ++count;
    return count;
}

// ---- Writing archives ----

namespace {

constexpr uint32_t kAddChunk = 2048;
constexpr int kAddLevel = 1;

// Device paths compare without regard to case or to the kind of separator.
bool SameDevicePath(const std::u16string& a, const WCHAR* b) {
    const size_t n = VString::WideStringLength(b);
    if (a.size() != n)
        return false;
    // Only the letters A to Z are folded; other characters must match exactly. "\Card/A.TXT"
    // equals "\card\a.txt".
    auto fold = [](char16_t c) -> char16_t {
        if (c == u'/')
            return u'\\';
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    };
    for (size_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// The entry name as the archive stores it: UTF-8 with '/' between folders.
QelError EntryNameBytes(const std::u16string& name, std::string* out) {
    std::u16string slashed(name);
    // Only the copy is changed, so callers can go on building names with backslashes.
    for (char16_t& c : slashed)
        if (c == u'\\')
            c = u'/';
    VString text;
    QelError e = text.SetWide(slashed.data(), uint32_t(slashed.size()), kVStringUtf16LE);
    if (e == kQelOk)
        e = text.ConvertTo(kVStringUtf8);
    if (e == kQelOk)
        out->assign(text.text ? text.text : "", text.GetByteLength());
    return e;
}

} // namespace

// Gives the last folder of the path with its separator, which becomes the start of the entry names
// below it: "\docs\pics\" gives "pics\". The bare root, a missing trailing separator and a doubled
// one at the end give generalErrItemNotFound, as there is no folder name to take.
QelError DZipEngine::GetFolderEntryPrefix(const WCHAR* folderPath, std::u16string* out) {
    const uint32_t length = folderPath ? VString::WideStringLength(folderPath) : 0;
    if (length < 2 || !IsSeparator(folderPath[length - 1]))
        return generalErrItemNotFound;
    uint32_t start = length - 1;
    while (start > 0 && !IsSeparator(folderPath[start - 1]))
        --start;
    if (start == length - 1)
        return generalErrItemNotFound;
    out->assign(folderPath + start, length - start);
    return kQelOk;
}

// Takes what follows the last separator, or the whole path if there is none. A null or empty path,
// or one that ends in a separator, has no file name and gives generalErrItemNotFound.
QelError DZipEngine::GetFileEntryName(const WCHAR* filePath, std::u16string* out) {
    const uint32_t length = filePath ? VString::WideStringLength(filePath) : 0;
    uint32_t start = length;
    while (start > 0 && !IsSeparator(filePath[start - 1]))
        --start;
    if (start == length)
        return generalErrItemNotFound;
    out->assign(filePath + start, length - start);
    return kQelOk;
}

// Copies one file into a new entry of an open writer. The steps run only while e is kQelOk and the
// first error is the one returned, while the cleanup at the end runs in any case.
QelError DZipEngine::AddFile(ZipWriter* writer, const WCHAR* filePath, const std::u16string& entryName) {
    std::string name;
    QelError e = EntryNameBytes(entryName, &name);
    // The source is opened before the entry is started, so a missing file leaves no empty entry.
    VFile source;
    if (e == kQelOk)
        e = source.SetPath(filePath);
    if (e == kQelOk)
        e = source.Open(kVFileReadOnly);
    uint32_t size = 0;
    if (e == kQelOk)
        e = source.GetSize(&size);
    // Kept apart from e because a later failure must still close an entry that was started.
    bool entryOpen = false;
    if (e == kQelOk) {
        // No time stamp; the name is flagged as UTF-8.
        ZipFileInfo info{};
        info.flag = kZipFlagUtf8;
        const int r = zipOpenNewFileInZip(writer, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, kAddLevel);
        if (r != ZIP_OK)
            e = QelError(r);
        entryOpen = r == ZIP_OK;
    }
    if (e == kQelOk && callback) {
        std::u16string shown;
        e = GetFileEntryName(filePath, &shown);
        VString text;
        if (e == kQelOk)
            e = text.SetWide(shown.data(), uint32_t(shown.size()), kVStringUtf16LE);
        if (e == kQelOk)
            e = callback->ShowCurrentEntry(&text);
    }
    uint64_t total = 0;
    uint8_t buffer[kAddChunk];
    // Ends when Read reports vfileErrEOF or something fails; a successful read of no bytes just
    // goes round again.
    while (e == kQelOk) {
        uint32_t got = 0;
        const QelError r = source.Read(kAddChunk, buffer, &got);
        if (r != kQelOk && r != vfileErrEOF) {
            e = r;
            break;
        }
        // The last read of a file is usually short: its bytes count all the same.
        if (got > 0) {
            const int w = zipWriteInFileInZip(writer, buffer, got);
            if (w != ZIP_OK) {
                e = QelError(w);
                break;
            }
            total += got;
            // Bytes have been written by now, so a size of 0 takes the 100 branch and the division
            // is never by zero. A 5000-byte file reports 40, 81 and 100. The cap also covers a
            // file that grew after its size was taken.
            if (callback)
                e = callback->OnProgress(total >= size ? 100 : uint32_t(100 * total / size));
        }
        if (r == vfileErrEOF)
            break;
    }
    if (e == kQelOk && callback)
        e = callback->OnProgress(100);
    const QelError closed = source.Close();
    if (e == kQelOk)
        e = closed;
    // Closing finishes the entry even after an error, so the writer is ready for zipClose.
    if (entryOpen) {
        const int r = zipCloseFileInZip(writer);
        if (e == kQelOk && r != ZIP_OK)
            e = QelError(r);
    }
    return e;
}

// Adds the files below folderPath, which must end in a separator, and descends into subfolders
// with both the path and the prefix extended. Only files become entries, so an empty folder leaves
// no trace. Files that match skipPath are left out; CreateArchive passes its temporary file, which
// would otherwise be packed into itself.
QelError DZipEngine::AddFolder(ZipWriter* writer, const std::u16string& folderPath,
                               const std::u16string& prefix, const WCHAR* skipPath) {
    // Bounded paths also end a walk that a linked folder would otherwise repeat forever.
    if (folderPath.size() >= kZipPathChars)
        return generalErrBufferTooSmall;
    const std::u16string pattern = folderPath + u"*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    // A folder that cannot be listed, or holds nothing, adds nothing.
    if (search == INVALID_HANDLE_VALUE)
        return kQelOk;
    QelError e = kQelOk;
    do {
        const std::u16string name(found.cFileName);
        const std::u16string path = folderPath + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            e = AddFolder(writer, path + u"\\", prefix + name + u"\\", skipPath);
        else if (!SameDevicePath(path, skipPath))
            e = AddFile(writer, path.c_str(), prefix + name);
    } while (e == kQelOk && FindNextFileW(search, &found));
    // Reached after an error too, so the search handles of all levels are released as the
    // recursion unwinds.
    FindClose(search);
    return e;
}

// Packs the listed files and folders into a new archive. The first error ends the packing, and the
// cleanup at the end then removes the temporary file. An empty list still gives an archive that
// holds the end record alone.
QelError DZipEngine::CreateArchive(const WCHAR* target, const WCHAR* pathList) {
    if (!target || !pathList)
        return generalErrInvalidParameter;
    const uint32_t length = VString::WideStringLength(target);
    if (length >= kZipPathChars)
        return generalErrBufferTooSmall;
    uint32_t folderLength = length;
    while (folderLength > 0 && !IsSeparator(target[folderLength - 1]))
        --folderLength;
    // The target needs both a folder and a file name: "a.zip" has no folder part and "\Card\" has
    // no name, so both are refused.
    if (folderLength == 0 || folderLength == length)
        return generalErrInvalidParameter;

    // The archive is written beside its target and takes the target's name only
    // once it is complete: a failure leaves neither a broken archive nor a lost old file.
    WCHAR folder[MAX_PATH + 1] = {};
    WCHAR temporary[MAX_PATH + 1] = {};
    memcpy(folder, target, folderLength * sizeof(WCHAR));
    // With 0 as its number the call picks an unused name and creates an empty file under it. From
    // here on a failure has to reach the cleanup at the end.
    if (GetTempFileNameW(folder, u"$ZP", 0, temporary) == 0)
        return VFileErrorFromPlatform(GetLastError());

    VFile file;
    QelError e = file.SetPath(temporary);
    // The writer does its file access through this context and file, so both have to live until
    // zipClose.
    ZipVFileContext context{&file, 0};
    ZipFileFuncs funcs;
    ZipFileFuncsInitForVFile(&funcs, &context);
    ZipWriter* writer = nullptr;
    if (e == kQelOk) {
        writer = zipOpen2(kZipVFileMarker, APPEND_STATUS_CREATE, nullptr, &funcs);
        if (!writer)
            e = context.lastError > 0 ? QelError(context.lastError) : generalErrMemoryError;
    }
    const uint32_t count = CountListPaths(pathList);
    uint32_t offset = 0;
    WCHAR path[kZipPathChars];
    for (uint32_t i = 0; e == kQelOk && i < count; ++i) {
        e = GetListPath(pathList, path, &offset);
        if (e != kQelOk)
            break;
        std::u16string name;
        const uint32_t n = VString::WideStringLength(path);
        // A trailing separator is what marks a folder in the list. GetListPath refuses empty
        // paths, so n is at least 1.
        if (IsSeparator(path[n - 1])) {
            e = GetFolderEntryPrefix(path, &name);
            if (e == kQelOk)
                e = AddFolder(writer, path, name, temporary);
        } else {
            e = GetFileEntryName(path, &name);
            if (e == kQelOk)
                e = AddFile(writer, path, name);
        }
    }
    // zipClose writes the central directory and frees the writer, so it runs after an error as
    // well. Its own result counts only if nothing failed earlier.
    if (writer) {
        const int closed = zipClose(writer, nullptr);
        if (e == kQelOk && closed != ZIP_OK)
            e = QelError(closed);
    }
    // The writer's file error is what a full storage card gives.
    if (e == QelError(ZIP_ERRNO))
        e = vfileErrOutOfStorageSpace;
    // The finished file is opened again to see what reached the storage. Even an archive without
    // entries has an end record of 22 bytes, so a size of 0 means the data was not stored.
    if (e == kQelOk) {
        uint32_t size = 0;
        e = file.Open(kVFileReadOnly);
        if (e == kQelOk)
            e = file.GetSize(&size);
        const QelError c = file.Close();
        if (e == kQelOk)
            e = c;
        if (e == kQelOk && size == 0)
            e = vfileErrOutOfStorageSpace;
    }
    // The rename replaces an existing target in one step. It works without copying because the
    // temporary file lies in the same folder.
    if (e == kQelOk && !MoveFileExW(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        e = VFileErrorFromPlatform(GetLastError());
    if (e != kQelOk) {
        // Buffered data is given up, as the file is about to be deleted and writing it out could
        // only fail again.
        file.bufferDirty = 0;
        (void)file.Close();
        // Comes after the close, since an open file may refuse to be deleted. The target itself
        // has not been touched.
        DeleteFileW(temporary);
    }
    return e;
}
