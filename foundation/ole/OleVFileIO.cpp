// IOleByteIO over a VFile: the compound-file engine's access to device files.
#include "foundation/io/VFile.h"
#include "foundation/ole/OleCompound.h"

// Each transfer seeks first and then reads or writes, so it moves the VFile's own position.
// Offsets are 64-bit here but 32-bit in VFile, so both directions check the range before
// narrowing.
QelError OleVFileIO::ReadAt(uint64_t offset, void* data, uint32_t count) {
    if (count == 0) return kQelOk;
    uint32_t size = 0;
    (void)file_->GetSize(&size);
    // Testing the offset first keeps the unsigned subtraction from wrapping: size 1000, offset 900
    // leaves 100, so a count of 200 fails.
    if (offset > size || size - offset < count) return oleErrUnexpectedEOF;
    QelError e = file_->SeekTo(uint32_t(offset));
    if (e != kQelOk) return e == vfileErrEOF ? oleErrUnexpectedEOF : e;
    uint32_t got = 0;
    e = file_->Read(count, data, &got);
    if (e == vfileErrEOF || (e == kQelOk && got < count)) return oleErrUnexpectedEOF;
    return e;
}

QelError OleVFileIO::WriteAt(uint64_t offset, const void* data, uint32_t count) {
    if (offset + count > 0xFFFFFFFFull) return vfileErrOutOfStorageSpace;
    QelError e = file_->SeekTo(uint32_t(offset));
    if (e == kQelOk) e = file_->Write(count, data, nullptr);
    return e;
}

QelError OleVFileIO::GetSize(uint64_t* out) {
    uint32_t size = 0;
    QelError e = file_->GetSize(&size);
    *out = size;
    return e;
}

