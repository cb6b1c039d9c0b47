// Where each part of an open .pptx package lives: still only in the package, open in a work file, or,
// changed and no longer used, parked compressed in the document's private archive ("archive.qel") until
// the next save. The cache hands out part streams, keeps each part's change file, lists the changed
// parts for a save, writes the part table a suspended document resumes from ("TempFileCache.qel"), and
// rebuilds its table after a crash from the change archive the model collects.
//
// The archives are never edited in place: every update is written to a copy that replaces the archive
// by a rename once complete, and the loose work files of a parked part go only after that, so a crash
// at any moment leaves a readable archive and every parked change somewhere.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/io/VFile.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "third_party/minizip/unzip.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IPlatformModelExtender;
class IQelStream;

namespace vistrel {

class DXmlStream;
struct SavedStateFile;

enum PartState : uint16_t {
    kPartInPackage = 0, // only in the package (a free entry when it has no name)
    kPartInArchive = 1, // changed; its bytes and change file are entries of "archive.qel"
    kPartOpenIdle = 2,  // a stream is open and no part object uses it
    kPartInUse = 3,     // the stream has been handed out
};
constexpr uint16_t kPartFlagInserted = 1; // not in the package: created or duplicated since opening

constexpr uint32_t kPartNameMax = 255;          // longest part name the cache takes
constexpr uint32_t kNoMoreChangedParts = 0x7FFE7FFE;
constexpr uint32_t kPartCopyBufferSize = 60000;
constexpr uint32_t kChangeFileHeaderSize = 260; // current-chunk offset and the part name slot

constexpr const char kArchiveFileName[] = "archive.qel";
constexpr const char kInsertArchiveFileName[] = "insertArchive.qel";
constexpr const char kPartTableFileName[] = "TempFileCache.qel";

struct PartTableEntry {
    uint16_t state = kPartInPackage;
    uint16_t flags = 0;
    uint32_t number = 0;
    std::string name;             // empty for a free entry
    DXmlStream* stream = nullptr; // one owned reference
    VFile* changeFile = nullptr;  // owned, open read-write
};

// "xmltmp<n>.qel" and "xmltmp<n>.chg".
std::string PartWorkFileName(uint32_t number);
std::string PartChangeFileName(uint32_t number);

// The name a changed part is first written under in a save: as long as the part name, so that the entry
// can be renamed in place. "xmltmp<n>.qel" padded with '_'; a part name shorter than that gets '~', the
// number and '_' padding; one shorter still (no room for '~' and the number) is generalErrInvalidParameter.
[[nodiscard]] QelError PartPlaceholderName(uint32_t number, size_t partNameLength, std::string* out);

class PackagePartCache {
public:
    PackagePartCache();
    ~PackagePartCache();
    PackagePartCache(const PackagePartCache&) = delete;
    PackagePartCache& operator=(const PackagePartCache&) = delete;

    // A document opened for the first time: an empty "archive.qel".
    [[nodiscard]] QelError Init(IPlatformModelExtender* extender, VFile* package, unzFile reader,
                                SavedStateFile* savedState, const char* prefix);
    // A suspended document: "archive.qel" kept, the part table read from "TempFileCache.qel" (then deleted).
    [[nodiscard]] QelError InitFromSavedState(IPlatformModelExtender* extender, VFile* package, unzFile reader,
                                              SavedStateFile* savedState, const char* prefix);
    // A crashed run: the change files of the change archive, then the parts inserted before the crash.
    [[nodiscard]] QelError RestoreFromChangeArchive(VFile* changeArchive);

    // mode 0 read-only, 1 editable. The stream stays the cache's (no reference for the caller).
    [[nodiscard]] QelError OpenPart(const char* name, uint32_t mode, DXmlStream** streamOut);
    void ReleasePart(IQelStream* stream);
    // name: in, or out when empty (a unique name beside modelName).
    [[nodiscard]] QelError CreatePart(const char* modelName, DXmlStream** streamOut, std::string* name);
    [[nodiscard]] QelError DuplicatePart(const char* sourceName, DXmlStream** streamOut, std::string* name);
    [[nodiscard]] QelError PartExists(const char* name, bool* exists);
    // A stream with its own reference (the caller releases it); the table is not changed.
    [[nodiscard]] QelError OpenPartForRead(const char* name, IQelStream** streamOut);
    [[nodiscard]] QelError GetChangeFile(IQelStream* stream, VFile** fileOut);
    [[nodiscard]] QelError CreateChangeFile(IQelStream* stream, VFile** fileOut);
    [[nodiscard]] QelError LocateInPackage(const char* name, unzFile* readerOut);
    [[nodiscard]] QelError MakeUniquePartName(const char* modelName, const char* word, std::string* out);

    void ClearFlushFlag() { flushFlag = 0; }
    [[nodiscard]] QelError EnableFlushAndFlush();
    [[nodiscard]] QelError FlushIdleParts();
    void ClearInsertedList() { inserted.clear(); }
    [[nodiscard]] QelError WriteInsertedParts();

    // Saving.
    [[nodiscard]] QelError OpenArchiveReader();
    void CloseArchiveReader();
    // The next changed part from start on; *next is its index + 1, or kNoMoreChangedParts. streamOut
    // (may be null) gets a stream with its own reference (null for an archived part while the archive
    // reader is closed); *name stays the table's.
    [[nodiscard]] QelError NextChangedPart(uint32_t start, uint32_t* next, IQelStream** streamOut,
                                           std::string* placeholder, const char** name, bool* insertedOut);
    [[nodiscard]] QelError FinishSave(bool succeeded);
    [[nodiscard]] QelError ReattachPackage(VFile* package, unzFile reader);

    // Suspending.
    [[nodiscard]] QelError SnapshotParts();
    [[nodiscard]] QelError WritePartTable();
    [[nodiscard]] QelError CloseAll(bool keepArchives, bool keepTempFiles);
    void ForgetChangeArchive();
    [[nodiscard]] QelError Destroy();

    const std::vector<PartTableEntry>& Table() const { return table; }
    const std::vector<std::string>& InsertedNames() const { return inserted; }
    // The parts the change archive holds change files for (while restoring a crashed run).
    std::vector<std::string> ChangeRecordParts() const {
        std::vector<std::string> names;
        for (const auto& r : changeRecords)
            names.push_back(r.partName);
        return names;
    }
    uint8_t FlushFlag() const { return flushFlag; }

private:
    struct ChangeRecord {
        std::string entryName; // the ".chg" entry in the change archive
        std::string partName;
    };
    struct ArchiveEdit;

    [[nodiscard]] QelError Attach(IPlatformModelExtender* extender, VFile* package, unzFile reader,
                                  SavedStateFile* savedState, const char* prefix);
    int FindByName(const char* name) const;
    int FindByStream(const IQelStream* stream) const;
    [[nodiscard]] QelError TakeFreeEntry(uint32_t* index, uint32_t* number);
    [[nodiscard]] QelError NewEditStream(uint32_t number, DXmlStream** out);
    [[nodiscard]] QelError CopyCurrentEntry(unzFile reader, IQelStream* target);
    [[nodiscard]] QelError CopyCurrentEntryToFile(unzFile reader, VFile* target);
    [[nodiscard]] QelError CopyCurrentEntryTo(unzFile reader,
                                              const std::function<QelError(const uint8_t*, uint32_t)>& sink);
    [[nodiscard]] QelError EditStreamFromEntry(unzFile reader, const char* name, uint32_t number, DXmlStream** out);
    [[nodiscard]] QelError OpenZipReader(VFile* file, unzFile* out, ZipVFileContext* context,
                                         ZipFileFuncs* funcs);
    [[nodiscard]] QelError ReopenFromArchive(uint32_t index);
    [[nodiscard]] QelError RestoreChangeForPart(uint32_t number, const std::string& name, DXmlStream* stream,
                                                VFile** changeFileOut);
    [[nodiscard]] QelError NewChangeFile(uint32_t number, VFile** out);
    [[nodiscard]] QelError ParkParts(bool inUseToo);
    [[nodiscard]] QelError ClosePartStream(PartTableEntry* entry, bool discard);
    [[nodiscard]] QelError ReadPartTable(VFile* file);
    [[nodiscard]] QelError ScanChangeArchive();
    [[nodiscard]] QelError LoadInsertedParts();
    [[nodiscard]] QelError BeginArchiveEdit(const char* archiveName, ArchiveEdit* edit);
    [[nodiscard]] QelError CommitArchiveEdit(ArchiveEdit* edit);
    void AbortArchiveEdit(ArchiveEdit* edit);
    [[nodiscard]] QelError AddStreamEntry(ArchiveEdit* edit, const std::string& entryName, IQelStream* source);
    [[nodiscard]] QelError RemoveEntries(ArchiveEdit* edit, const std::vector<std::string>& names);
    std::string Prefixed(const char* name) const { return prefix + name; }

    VFile* package = nullptr;
    unzFile packageReader = nullptr;
    std::string prefix;
    IPlatformModelExtender* extender = nullptr;
    SavedStateFile* savedState = nullptr;
    uint8_t flushFlag = 1;
    std::vector<PartTableEntry> table;
    std::vector<uint8_t> copyBuffer;
    VFile archiveFile;
    VFile insertArchiveFile;
    std::vector<std::string> inserted;
    VFile* changeArchive = nullptr;
    std::vector<ChangeRecord> changeRecords;
    unzFile archiveReader = nullptr;
    ZipVFileContext archiveReaderContext{};
    ZipFileFuncs archiveReaderFuncs{};
    bool attached = false;
};

}  // namespace vistrel
