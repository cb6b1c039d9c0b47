// Part streams: edit streams over work files and read-only streams over package entries.
#include "slides/pptx/PartStreams.h"

#include "foundation/io/VFile.h"
#include "foundation/zip/UnzNameIndex.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/TempFiles.h"

#include <string>
#include <zlib.h>

namespace vistrel {

// Gives package parts a common stream interface, either for editing over a temporary work file or
// for reading straight from a package entry. The base class forwards each call to an inner stream
// that it owns by reference and fails when none is attached. The edit stream adds a modified mark;
// the read-only stream adds checks of length and CRC while data are read. Both must be attached
// before use and detached before being attached again. This function is the gate for package
// entries: it accepts only stored or deflated, unencrypted data within the size cap, with equal
// sizes when stored.
QelError PartEntryCheck(const unz_file_info& info) {
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        return ssdmErrFileNotRecognized;
    if (info.flag & 1) // encrypted
        return ssdmErrFileNotRecognized;
    if (info.uncompressed_size > kPartInflateCap)
        return ssdmErrFileNotRecognized;
    if (info.compression_method == 0 && info.compressed_size != info.uncompressed_size)
        return ssdmErrFileNotRecognized;
    return kQelOk;
}

// ---- DXmlStream ----

DXmlStream::~DXmlStream() {
    if (inner)
        inner->Release();
    inner = nullptr;
}

// Bit 0 of flags decides whether the memory is freed as well; without it only the destructor runs
// and the storage remains for the caller to deal with.
void DXmlStream::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~DXmlStream();
}

uint32_t DXmlStream::AddRef() { return ++refCount; }

// The last reference destroys the object, so it must not be touched after a return of 0.
uint32_t DXmlStream::Release() {
    if (refCount > 1)
        return --refCount;
    refCount = 0;
    DeletingDestructor(1);
    return 0;
}

QelError DXmlStream::Read(uint32_t count, void* destination, uint32_t* countOut) {
    // Without an inner stream the call fails and *countOut is not written.
    if (!inner)
        return generalErrInvalidParameter;
    return inner->Read(count, destination, countOut);
}
QelError DXmlStream::Write(uint32_t count, const void* source, uint32_t* countOut) {
    if (!inner)
        return generalErrInvalidParameter;
    return inner->Write(count, source, countOut);
}
QelError DXmlStream::Seek(int32_t offset, uint32_t origin) {
    return inner ? inner->Seek(offset, origin) : generalErrInvalidParameter;
}
QelError DXmlStream::Tell(uint32_t* positionOut) {
    return inner ? inner->Tell(positionOut) : generalErrInvalidParameter;
}
QelError DXmlStream::GetSize(uint32_t* sizeOut) {
    return inner ? inner->GetSize(sizeOut) : generalErrInvalidParameter;
}
QelError DXmlStream::SetSize(uint32_t newSize) {
    return inner ? inner->SetSize(newSize) : generalErrInvalidParameter;
}
QelError DXmlStream::InsertBytes(uint32_t count, const void* source) {
    return inner ? inner->InsertBytes(count, source) : generalErrInvalidParameter;
}
QelError DXmlStream::DeleteBytes(uint32_t count) {
    return inner ? inner->DeleteBytes(count) : generalErrInvalidParameter;
}

// ---- DXmlEditStream ----

QelError DXmlEditStream::Write(uint32_t count, const void* source, uint32_t* countOut) {
    // The mark is set before the write is tried, so a failed write counts as a change too. The
    // other editing calls below do the same.
    modified = 1;
    return DXmlStream::Write(count, source, countOut);
}
QelError DXmlEditStream::SetSize(uint32_t newSize) {
    modified = 1;
    return DXmlStream::SetSize(newSize);
}
QelError DXmlEditStream::InsertBytes(uint32_t count, const void* source) {
    modified = 1;
    return DXmlStream::InsertBytes(count, source);
}
QelError DXmlEditStream::DeleteBytes(uint32_t count) {
    modified = 1;
    return DXmlStream::DeleteBytes(count);
}

// Refuses to replace a stream already attached, so Detach has to come first. If attaching fails,
// the new stream is released and this object stays empty.
QelError DXmlEditStream::AttachWorkFile(IPlatformModelExtender* extender, VFile* file) {
    if (inner)
        return generalErrInvalidParameter;
    IQelFileStream* stream = nullptr;
    if (extender->CreateFileStream(&stream) != kQelOk || !stream)
        return ssdmErrMemoryError;
    if (QelError e = stream->AttachFile(file, 1)) {
        stream->Release();
        return e;
    }
    // Both pointers name one object and share a single reference. Only inner is released;
    // fileStream gives access to the file-specific calls that Detach needs.
    fileStream = stream;
    inner = stream;
    return kQelOk;
}

QelError DXmlEditStream::CreateOnTempFile(IPlatformModelExtender* extender, const char* prefix,
                                          const char* fileName) {
    if (!extender || !fileName)
        return generalErrNULLPointer;
    VFile file;
    if (QelError e = TempFileCreate(extender, &file, fileName, prefix))
        return e;
    return AttachWorkFile(extender, &file);
}

QelError DXmlEditStream::OpenOnTempFile(IPlatformModelExtender* extender, const char* fileName) {
    if (!extender || !fileName)
        return generalErrNULLPointer;
    VFile file;
    if (QelError e = extender->SetTempFilePath(&file, fileName))
        return e;
    return AttachWorkFile(extender, &file);
}

// Does nothing, with success, when no file is attached. Otherwise the stream is let go even if its
// path can't be read, in which case the temporary file is not closed through TempFileClose.
QelError DXmlEditStream::Detach(IPlatformModelExtender* extender, bool discard) {
    if (!inner)
        return kQelOk;
    VFile file;
    // The path has to be copied while the stream still exists, because TempFileClose needs it
    // after the release.
    const QelError pathError = fileStream->CopyFilePathTo(&file);
    inner->Release(); // closes the stream's own copy of the file
    inner = nullptr;
    fileStream = nullptr;
    if (pathError)
        return pathError;
    return TempFileClose(extender, &file, discard);
}

// ---- DXmlReadOnlyStream ----

QelError DXmlReadOnlyStream::OpenCurrentEntry(IPlatformModelExtender* extender, unzFile reader, VFile* package) {
    if (!extender || !reader || !package)
        return generalErrNULLPointer;
    if (inner)
        return generalErrInvalidParameter;
    uint32_t headerOffset = 0, headerLength = 0;
    unz_file_info info{};
    if (int r = UnzGetCurrentFileRawInfo(reader, &headerOffset, &headerLength, &info))
        return r == UNZ_BADZIPFILE ? ssdmErrFileNotRecognized : PartReaderError(r);
    if (QelError e = PartEntryCheck(info))
        return e;
    // The data begin right after the local header: a header at 100 of length 45 with 200
    // compressed bytes gives the range 145 to 345. The sums are made in 64 bits so that an end
    // past the 32-bit limit is caught instead of wrapping.
    const uint64_t start = uint64_t(headerOffset) + headerLength;
    const uint64_t end = start + info.compressed_size;
    if (end > 0xFFFFFFFFu)
        return ssdmErrFileNotRecognized;
    IQelFileStream* range = nullptr;
    if (extender->CreateFileStream(&range) != kQelOk || !range)
        return ssdmErrMemoryError;
    if (QelError e = range->AttachFileRange(package, uint32_t(start), uint32_t(end), 1)) {
        range->Release();
        return e == generalErrInvalidParameter ? ssdmErrFileNotRecognized : e; // a range past the file
    }
    expectedCrc = uint32_t(info.crc);
    size = uint32_t(info.uncompressed_size);
    checkedUpTo = 0;
    // zlib's starting value for a running CRC; Read continues from it piece by piece.
    crc = uint32_t(crc32(0L, Z_NULL, 0));
    if (info.compression_method == 0) {
        // A stored entry needs no decoding, so the range stream itself becomes inner and its
        // reference passes to this object.
        inner = range;
        return kQelOk;
    }
    IQelStream* made = nullptr;
    if (extender->CreateZlibStream(&made) != kQelOk || !made) {
        range->Release();
        return ssdmErrMemoryError;
    }
    // The platform's zlib stream ('zlst') is always one of these.
    auto* zlib = static_cast<IQelZlibStream*>(made);
    const QelError e = zlib->SetRawDeflateSourceWithSize(range, size);
    range->Release(); // the zlib stream holds its own reference
    if (e) {
        zlib->Release();
        return e;
    }
    inner = zlib;
    return kQelOk;
}

QelError DXmlReadOnlyStream::OpenInPackage(IPlatformModelExtender* extender, unzFile reader, VFile* package,
                                           const char* name) {
    if (!reader || !name)
        return generalErrNULLPointer;
    // This moves the reader's current entry, which OpenCurrentEntry then takes its position and
    // sizes from. Case is ignored in the name.
    if (int r = unzLocateFile(reader, name, kUnzIgnoreCase))
        return PartReaderError(r);
    return OpenCurrentEntry(extender, reader, package);
}

QelError DXmlReadOnlyStream::Read(uint32_t count, void* destination, uint32_t* countOut) {
    uint32_t got = 0;
    if (!inner)
        return generalErrInvalidParameter;
    uint32_t at = 0;
    // The CRC can only be extended by bytes that follow those already counted. A read from
    // anywhere else still returns data but leaves the running value alone, so rereading from the
    // start does not count bytes twice.
    const bool inOrder = inner->Tell(&at) == kQelOk && at == checkedUpTo;
    QelError e = inner->Read(count, destination, &got);
    if (countOut)
        *countOut = got;
    if (e)
        return e;
    if (inOrder && destination) {
        crc = uint32_t(crc32(crc, static_cast<const Bytef*>(destination), got));
        checkedUpTo += got;
        // With a size of 100 read as 60 and then 40, the comparison takes place on the second
        // read. By then the data are in the caller's buffer and *countOut is set, so the error
        // code must be heeded.
        if (checkedUpTo == size && crc != expectedCrc)
            return ssdmErrFileNotRecognized;
    }
    // Data that end before the size the entry states: the entry lies.
    if (got < count && at + got < size)
        return ssdmErrFileNotRecognized;
    return kQelOk;
}

// Detaching first is required because OpenCurrentEntry rejects a stream that still has an inner
// one. With a null reader or package the stream is simply left detached, which counts as success.
QelError DXmlReadOnlyStream::Reattach(IPlatformModelExtender* extender, unzFile reader, VFile* package,
                                      const char* name) {
    if (QelError e = Detach(extender, false))
        return e;
    if (reader && package)
        return OpenInPackage(extender, reader, package, name);
    return kQelOk;
}

// There is no work file to close or discard, so both arguments go unused; calling it again on a
// detached stream is harmless.
QelError DXmlReadOnlyStream::Detach(IPlatformModelExtender*, bool) {
    if (inner)
        inner->Release();
    inner = nullptr;
    return kQelOk;
}

}  // namespace vistrel
