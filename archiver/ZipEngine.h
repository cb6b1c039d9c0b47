// The archive program's zip engine: opens an archive, lists it as a tree of
// folders and files, walks that tree and extracts single entries, asking its
// owner for passwords and telling it the progress.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/containers/LinkedList.h"
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "wince/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>

struct ZipWriter;

// Longest path or entry name the engine handles, terminator included.
constexpr uint32_t kZipPathChars = 260;

class IZipEngineCallback {
public:
    virtual ~IZipEngineCallback() = default;
    // On success either *cancelled is nonzero or *password is a malloc'ed,
    // zero-terminated code-page-1252 password that the engine frees.
    virtual QelError RequestPassword(const VString* entryName, int retry, uint8_t* cancelled,
                                     char** password) = 0;
    virtual QelError ShowCurrentEntry(const VString* name) = 0;
    virtual QelError OnProgress(uint32_t percent) = 0;
};

struct DZipFileNode {
    VString name;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t entryIndex = 0;
    uint64_t directoryOffset = 0; // of the entry's central-directory record
    uint8_t encrypted = 0;
};

struct DZipFolderNode {
    DZipFolderNode() = default;
    // Frees the lists only; FreeFolderTree frees the nodes they hold.
    ~DZipFolderNode();
    DZipFolderNode(const DZipFolderNode&) = delete;
    DZipFolderNode& operator=(const DZipFolderNode&) = delete;

    VString name;
    DZipFolderNode* parent = nullptr;
    LinkedList folders;
    LinkedList files;
};

class DZipEngine {
public:
    DZipEngine();
    ~DZipEngine();
    DZipEngine(const DZipEngine&) = delete;
    DZipEngine& operator=(const DZipEngine&) = delete;

    void SetCallback(IZipEngineCallback* cb) { callback = cb; }

    [[nodiscard]] QelError OpenArchive(const WCHAR* path);
    QelError CloseArchive();

    [[nodiscard]] QelError GetFolderCount(uint32_t* count) const;
    [[nodiscard]] QelError GetFileCount(uint32_t* count) const;
    [[nodiscard]] QelError GetFolderName(uint32_t index, VString* out) const;
    [[nodiscard]] QelError GetFileInfo(uint32_t index, VString* name, uint64_t* compressedSize,
                                       uint64_t* uncompressedSize) const;
    // Whether file index of the current folder is encrypted (its extraction may then end without a file,
    // when the password is not given).
    [[nodiscard]] QelError IsFileEncrypted(uint32_t index, bool* encrypted) const;
    [[nodiscard]] QelError EnterFolder(uint32_t index);
    QelError GoToParent();
    QelError SaveAndGoToRoot();
    QelError RestoreSavedFolder();
    [[nodiscard]] QelError GetCurrentPath(VString* out) const;
    bool ContainsEncryptedFiles();
    // The entry's bytes into destination, made anew. With keepOpen a destination written whole is left
    // open, for its owner to name before closing; after a failure it is always closed.
    [[nodiscard]] QelError ExtractFile(uint32_t index, VFile* destination, bool keepOpen = false);
    [[nodiscard]] QelError SplitArchivePath(VString* folder, VString* name) const;

    // Writes a new archive of the files and folders in the path list (a path
    // ending with a separator is a folder: every file below it is added under
    // the folder's name). The archive replaces a file of that name only once it
    // is complete; on failure no archive is left behind.
    [[nodiscard]] QelError CreateArchive(const WCHAR* archivePath, const WCHAR* pathList);

    // Entries of the open archive that the tree leaves out (names too long to hold).
    uint32_t SkippedEntryCount() const { return skippedEntries; }

    const DZipFolderNode* Root() const { return rootFolder; }
    const DZipFolderNode* Current() const { return currentFolder; }

    // Path lists: UTF-16 paths, each zero-terminated, ending with an empty path.
    [[nodiscard]] static QelError GetListPath(const WCHAR* list, WCHAR* buffer, uint32_t* offset);
    static uint32_t CountListPaths(const WCHAR* list);

    // Cleans a raw entry name (already decoded) into safe '/'-separated parts:
    // empty, "." and ".." parts become "_", '\' separates like '/', ':' and
    // control characters become '_'. A trailing separator is kept (folder entry).
    static void CleanEntryName(const char16_t* name, uint32_t length, VString* out);

    // Entry names for CreateArchive: a folder's last name with its separator,
    // a file's name without its folders; generalErrItemNotFound when unusable.
    [[nodiscard]] static QelError GetFolderEntryPrefix(const WCHAR* folderPath, std::u16string* out);
    [[nodiscard]] static QelError GetFileEntryName(const WCHAR* filePath, std::u16string* out);

private:
    [[nodiscard]] QelError ListArchive();
    // The archive file is an end record alone (an archive without entries).
    bool IsLoneEndRecord();
    // The current folder's child folders or files; the child at index of them.
    [[nodiscard]] QelError CurrentList(bool folders, LinkedList** list) const;
    [[nodiscard]] QelError CurrentChild(bool folders, uint32_t index, uintptr_t* value) const;
    [[nodiscard]] QelError CurrentCount(bool folders, uint32_t* count) const;
    [[nodiscard]] QelError EnsureFolderPath(const WCHAR* dir, uint32_t length);
    [[nodiscard]] QelError ExtractOnce(const DZipFileNode* node, const char* password, VFile* destination,
                                       bool keepOpen);
    [[nodiscard]] QelError AddFolder(ZipWriter* writer, const std::u16string& folderPath,
                                     const std::u16string& prefix, const WCHAR* skipPath);
    [[nodiscard]] QelError AddFile(ZipWriter* writer, const WCHAR* filePath, const std::u16string& entryName);
    static void FreeFolderTree(DZipFolderNode* folder);

    WCHAR archivePath[kZipPathChars];
    void* unzipHandle;
    DZipFolderNode* rootFolder;
    DZipFolderNode* currentFolder;
    DZipFolderNode* savedFolder;
    IZipEngineCallback* callback;
    // minizip reads the archive through the VFile table; both must outlive the handle.
    ZipVFileContext fileContext;
    ZipFileFuncs fileFuncs;
    VFile* archiveFile;
    uint32_t skippedEntries = 0;
    // The extraction's write block, kept from entry to entry (new[]'d once).
    std::unique_ptr<unsigned char[]> extractBlock;
};
