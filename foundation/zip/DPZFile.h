// A shift stream whose bytes live deflated in a zip archive, cut into numbered
// pieces ("ID_n" entries, their order in the "ZipParts" index); only two pieces
// at a time are held uncompressed, in two cache files.
#pragma once

#include "foundation/containers/ValueArray.h"
#include "foundation/io/IQelStream.h"
#include "foundation/io/VFile.h"

#include <cstdint>

// A cache holding no piece.
constexpr uint32_t kDPZNoPiece = 0x7FFE7FFE;

// Reference counted: created with a count of 1, destroyed by the Release that
// brings it to 0. Open, use, Flush, Release.
class DPZFile final : public IQelShiftStream {
public:
    DPZFile();

    void DeletingDestructor(uint32_t flags) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    [[nodiscard]] QelError Read(uint32_t count, void* destination, uint32_t* countOut) override;
    [[nodiscard]] QelError Write(uint32_t count, const void* source, uint32_t* countOut) override;
    [[nodiscard]] QelError Seek(int32_t offset, uint32_t origin) override;
    [[nodiscard]] QelError Tell(uint32_t* positionOut) override;
    [[nodiscard]] QelError GetSize(uint32_t* sizeOut) override;
    [[nodiscard]] QelError SetSize(uint32_t newSize) override;
    [[nodiscard]] QelError InsertBytes(uint32_t count, const void* source) override;
    [[nodiscard]] QelError DeleteBytes(uint32_t count) override;

    // Borrows the three files for their paths only. Pieces hold sizeArg / 2
    // bytes; cache files may be null (temporary files then).
    [[nodiscard]] QelError Open(VFile* archiveFile, uint32_t sizeArg, VFile* cacheFileA, VFile* cacheFileB);
    // Stores what changed and commits the index; the stream is then done with.
    [[nodiscard]] QelError Flush();
    [[nodiscard]] QelError WriteFill(uint32_t count, uint8_t byteValue);

    // Tests: after `steps` more changes of the archive, every change fails as
    // if the program had stopped there (0 turns it off).
    static void InjectCrashAfterSteps(uint32_t steps);

    uint32_t refCount;
    VFile zipFile;
    uint32_t position;
    ValuePairArray pieces; // (pieceId, pieceSize) in stream order
    uint8_t indexInZip;
    VFile cacheA;
    VFile cacheB;
    uint32_t cacheAPiece;
    uint32_t cacheBPiece;
    uint8_t cacheADirty;
    uint8_t cacheBDirty;
    uint32_t pieceLimit;
    // Piece ids the index in the archive refers to: their entries stay until a
    // new index no longer does. Entries to drop once it is written.
    ValueArray committedIds;
    ValueArray idsToRemove;
    uint32_t nextId;

private:
    ~DPZFile();
    [[nodiscard]] QelError ReadPieceIndex();
    [[nodiscard]] QelError WritePieceIndex();
    [[nodiscard]] QelError StorePiece(VFile* cache, uint32_t piece);
    [[nodiscard]] QelError LoadPiece(VFile* cache, uint32_t piece);
    [[nodiscard]] QelError LoadPieceIntoCache(uint32_t piece);
    [[nodiscard]] QelError SplitPiece(uint32_t piece);
    [[nodiscard]] QelError LocatePosition(uint32_t at, bool forWrite, VFile** cacheOut, uint32_t* pieceOut,
                                          uint32_t* pieceStartOut);
    uint32_t NextPieceId();
    [[nodiscard]] QelError RemoveZipEntry(const char* name);
    [[nodiscard]] QelError RemoveZipEntries(const ValueArray& ids);
    [[nodiscard]] QelError RemoveEntries(const char* name, const ValueArray* ids);
    [[nodiscard]] QelError DropPieceEntry(uint32_t id);
    [[nodiscard]] QelError ArchiveHasContent(bool* out);
    uint32_t StreamSize() const;
};
