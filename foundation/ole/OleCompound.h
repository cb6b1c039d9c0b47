// The compound-file engine: one reader and writer of OLE2 compound files over a
// small byte-I/O interface. It reads and writes any stream at any position,
// moves streams across the mini-stream cutoff as they are resized, grows the
// FAT and DIFAT, and bounds every walk over file data. The Ole* functions and
// the document formats' own compound-file faces sit on it.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <memory>
#include <vector>

class VFile;

// Special sector numbers and directory links.
constexpr uint32_t kOleFreeSector = 0xFFFFFFFF;
constexpr uint32_t kOleEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kOleFatSector = 0xFFFFFFFD;
constexpr uint32_t kOleDifatSector = 0xFFFFFFFC;
constexpr uint32_t kOleNoStream = 0xFFFFFFFF;

// Directory entry types.
constexpr uint8_t kOleTypeUnused = 0;
constexpr uint8_t kOleTypeStorage = 1;
constexpr uint8_t kOleTypeStream = 2;
constexpr uint8_t kOleTypeRoot = 5;

// Byte access to the container. Reads deliver all bytes asked for or fail.
class IOleByteIO {
public:
    virtual ~IOleByteIO() = default;
    // oleErrUnexpectedEOF when the container ends before offset + count.
    [[nodiscard]] virtual QelError ReadAt(uint64_t offset, void* data, uint32_t count) = 0;
    // Writing past the end extends the container (the gap reads as zeros).
    [[nodiscard]] virtual QelError WriteAt(uint64_t offset, const void* data, uint32_t count) = 0;
    [[nodiscard]] virtual QelError GetSize(uint64_t* out) = 0;
};

// IOleByteIO over an open VFile (borrowed).
class OleVFileIO final : public IOleByteIO {
public:
    explicit OleVFileIO(VFile* file) : file_(file) {}
    [[nodiscard]] QelError ReadAt(uint64_t offset, void* data, uint32_t count) override;
    [[nodiscard]] QelError WriteAt(uint64_t offset, const void* data, uint32_t count) override;
    [[nodiscard]] QelError GetSize(uint64_t* out) override;

private:
    VFile* file_;
};

// One directory entry as the engine keeps it.
struct OleEntry {
    char16_t name[33];   // zero-terminated; up to the 32 units of the field
    uint8_t type;
    uint8_t color;
    uint32_t left;
    uint32_t right;
    uint32_t child;
    uint32_t start;
    uint32_t size;       // streams are 32-bit here
    uint8_t raw[128];    // the entry as on disk (class id, times, state bits kept)
};

class OleCompound {
public:
    // Reads the header, FAT, MiniFAT and directory of a container. The engine
    // borrows io for its lifetime.
    [[nodiscard]] static QelError Open(IOleByteIO* io, bool writable, std::unique_ptr<OleCompound>* out);
    // Writes a new, empty container (512-byte sectors) into an empty io.
    [[nodiscard]] static QelError CreateNew(IOleByteIO* io, std::unique_ptr<OleCompound>* out);

    uint32_t SectorSize() const { return sectorSize_; }
    uint32_t MiniStreamCutoff() const { return miniCutoff_; }
    bool Writable() const { return writable_; }

    uint32_t EntryCount() const { return uint32_t(entries_.size()); }
    const OleEntry& Entry(uint32_t index) const { return entries_[index]; }

    // The storage's direct children in the pre-order of its sibling tree, as the
    // directory walk found them when the file was opened (or last changed). A
    // damaged link or entry costs only what hangs from it: see DirectoryDamaged.
    [[nodiscard]] QelError Children(uint32_t storage, std::vector<uint32_t>* out) const;
    // True when the directory walk met a link outside the directory, a loop, an
    // entry of no known type, an out-of-range colour or an unreadable name. The
    // intact streams still read; every change to such a file is refused with
    // oleErrCorruptFile, so a directory is never rewritten around entries the
    // engine could not see.
    bool DirectoryDamaged() const { return dirDamaged_; }
    // Entries in use that the walk of a damaged directory did not list.
    uint32_t EntriesLeftOut() const { return entriesLeftOut_; }
    // Name match as the format compares names (length, then letters without case).
    [[nodiscard]] QelError FindChildIgnoringCase(uint32_t storage, const char16_t* name, uint32_t* out) const;

    // Reads up to count bytes at pos of a stream; *got tells how many (fewer only
    // at the stream's end). A stream is read whole or not at all: a chain that
    // loops or leaves its table gives oleErrCorruptFile, one that cannot hold the
    // stream's size or reaches past the container gives oleErrUnexpectedEOF, for
    // every read of that stream.
    [[nodiscard]] QelError ReadStream(uint32_t entry, uint32_t pos, void* data, uint32_t count, uint32_t* got);
    // Writes at pos, growing the stream when the write ends beyond it.
    [[nodiscard]] QelError WriteStream(uint32_t entry, uint32_t pos, const void* data, uint32_t count);
    // Truncates (the freed bytes are zeroed on disk) or extends with zeros.
    [[nodiscard]] QelError ResizeStream(uint32_t entry, uint32_t newSize);
    // Adds an empty stream or storage below storage. A name equal to a sibling's
    // as the format compares names gives oleErrStreamWithSameNameExists.
    [[nodiscard]] QelError AddEntry(uint32_t storage, const char16_t* name, uint8_t type, uint32_t* out);
    // Removes a stream (its sectors are zeroed and freed). Storages are refused.
    [[nodiscard]] QelError DeleteStream(uint32_t storage, uint32_t entry);
    // Writes every changed FAT, DIFAT, MiniFAT and directory sector and the header.
    [[nodiscard]] QelError Commit();

private:
    OleCompound() = default;
    struct Chain;

    [[nodiscard]] QelError ReadHeader();
    [[nodiscard]] QelError LoadFat();
    [[nodiscard]] QelError LoadDirectory();
    [[nodiscard]] QelError LoadMiniFat();
    void WalkDirectory();
    [[nodiscard]] QelError CheckWholeStream(uint32_t entry, const std::vector<uint32_t>& chain,
                                            const std::vector<uint32_t>* miniStream) const;
    [[nodiscard]] QelError WalkChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit,
                                     std::vector<uint32_t>* out) const;
    [[nodiscard]] QelError StreamChain(uint32_t entry, const std::vector<uint32_t>** out);
    [[nodiscard]] QelError MiniStreamChain(const std::vector<uint32_t>** out);
    void ForgetChains();
    bool IsMini(uint32_t entry, uint32_t size) const;

    uint64_t SectorOffset(uint32_t sector) const { return (uint64_t(sector) + 1) * sectorSize_; }
    [[nodiscard]] QelError AllocateSector(uint32_t* out);
    [[nodiscard]] QelError AllocateMiniSector(uint32_t* out);
    [[nodiscard]] QelError AppendSectors(uint32_t* start, std::vector<uint32_t>* chain, uint32_t count,
                                         uint32_t mark);
    [[nodiscard]] QelError ZeroSector(uint32_t sector);
    [[nodiscard]] QelError ZeroBytes(uint64_t offset, uint32_t count);
    [[nodiscard]] QelError FreeTail(uint32_t entry, bool mini, uint32_t keepUnits);
    [[nodiscard]] QelError GrowChain(uint32_t entry, bool mini, uint32_t units);
    [[nodiscard]] QelError WriteRaw(uint32_t entry, uint32_t pos, const void* data, uint32_t count);
    [[nodiscard]] QelError RebuildTree(uint32_t storage, const std::vector<uint32_t>& members);
    void StoreEntry(uint32_t index);
    void ClearEntry(uint32_t index);
    void MarkFat(uint32_t sector) { fatDirty_[sector / perSector_] = true; }
    void MarkMiniFat(uint32_t m) { miniFatDirty_[m / perSector_] = true; }
    void MarkEntry(uint32_t index) { dirDirty_[index / (sectorSize_ / 128)] = true; }

    IOleByteIO* io_ = nullptr;
    bool writable_ = false;
    uint64_t fileSize_ = 0;
    uint16_t major_ = 3;
    uint32_t sectorSize_ = 512;
    uint32_t perSector_ = 128; // 32-bit entries per sector
    uint32_t miniCutoff_ = 4096;
    uint32_t firstDirSector_ = kOleEndOfChain;
    uint32_t firstMiniFatSector_ = kOleEndOfChain;
    uint8_t header_[512] = {};

    std::vector<uint32_t> fat_;
    std::vector<uint32_t> fatSectors_;   // FAT sector numbers in order
    std::vector<uint32_t> difatSectors_; // DIFAT sector numbers in order
    std::vector<uint32_t> miniFat_;
    std::vector<uint32_t> miniFatSectors_;
    std::vector<uint32_t> dirSectors_;
    std::vector<OleEntry> entries_;
    // What the directory walk found: each storage's listed children, and damage.
    std::vector<std::vector<uint32_t>> children_;
    bool dirDamaged_ = false;
    uint32_t entriesLeftOut_ = 0;
    std::vector<bool> fatDirty_, miniFatDirty_, dirDirty_;
    bool headerDirty_ = false;
    uint32_t freeHint_ = 0;

    // Sector chains of streams, built on first use and dropped on any change.
    std::vector<std::vector<uint32_t>> chains_;
    std::vector<bool> chainKnown_;
    // Streams whose chain was found to hold their whole size (dropped on any change).
    std::vector<bool> wholeChecked_;
    std::vector<uint32_t> miniStream_;
    bool miniStreamKnown_ = false;
};
