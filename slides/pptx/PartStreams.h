// The streams a part object of an open .pptx package edits or reads its part through. An edit stream
// works on a copy of the part in a work file and remembers whether it was changed; a read-only stream
// reads the part where it lies in the package, inflating it on the fly, and never copies it.
#pragma once

#include "foundation/io/IQelStream.h"
#include "third_party/minizip/unzip.h"

#include <cstdint>

class IPlatformModelExtender;
class IQelFileStream;
class VFile;

namespace vistrel {

// No part is inflated past this many bytes, whatever its entry claims: a lying directory or a zip bomb
// cannot make a part stream (or a work file) grow without end.
constexpr uint32_t kPartInflateCap = 256u << 20;

// Checks the entry the reader is on before anything reads it: stored or deflated, not encrypted, at
// most kPartInflateCap bytes, a stored entry's two sizes equal. ssdmErrFileNotRecognized otherwise.
[[nodiscard]] QelError PartEntryCheck(const unz_file_info& info);

// The base: a reference count and an inner stream every stream operation goes to.
class DXmlStream : public IQelShiftStream {
public:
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

    // Drops the source and, for a read-only stream, opens the part again in the package given (both a
    // reader and a file), after a save rewrote it. Edit streams keep their work file.
    [[nodiscard]] virtual QelError Reattach(IPlatformModelExtender* extender, unzFile reader, VFile* package,
                                            const char* name) = 0;
    // Lets the source go: an edit stream closes its work file (deleted with discard).
    [[nodiscard]] virtual QelError Detach(IPlatformModelExtender* extender, bool discard) = 0;
    virtual void SetModified(uint8_t flag) = 0;
    virtual uint8_t IsModified() const = 0;
    virtual uint8_t IsEditable() const = 0;

    bool HasSource() const { return inner != nullptr; }

protected:
    DXmlStream() = default;
    virtual ~DXmlStream();
    DXmlStream(const DXmlStream&) = delete;
    DXmlStream& operator=(const DXmlStream&) = delete;

    uint32_t refCount = 1;
    IQelShiftStream* inner = nullptr; // owned reference
};

class DXmlEditStream final : public DXmlStream {
public:
    DXmlEditStream() = default;

    [[nodiscard]] QelError Write(uint32_t count, const void* source, uint32_t* countOut) override;
    [[nodiscard]] QelError SetSize(uint32_t newSize) override;
    [[nodiscard]] QelError InsertBytes(uint32_t count, const void* source) override;
    [[nodiscard]] QelError DeleteBytes(uint32_t count) override;
    [[nodiscard]] QelError Reattach(IPlatformModelExtender*, unzFile, VFile*, const char*) override { return 0; }
    [[nodiscard]] QelError Detach(IPlatformModelExtender* extender, bool discard) override;
    void SetModified(uint8_t flag) override { modified = flag; }
    uint8_t IsModified() const override { return modified; }
    uint8_t IsEditable() const override { return 1; }

    // A new, empty work file prefix + fileName in the temporary folder, opened read-write.
    [[nodiscard]] QelError CreateOnTempFile(IPlatformModelExtender* extender, const char* prefix,
                                            const char* fileName);
    // The existing work file fileName (the prefix already in it), its bytes as they are.
    [[nodiscard]] QelError OpenOnTempFile(IPlatformModelExtender* extender, const char* fileName);

private:
    ~DXmlEditStream() override = default;
    [[nodiscard]] QelError AttachWorkFile(IPlatformModelExtender* extender, VFile* file);

    IQelFileStream* fileStream = nullptr; // the inner stream, seen as a file stream
    uint8_t modified = 0;
};

class DXmlReadOnlyStream final : public DXmlStream {
public:
    DXmlReadOnlyStream() = default;

    // Reads also check what was inflated: a sequential read that reaches the end compares the CRC of
    // the entry, and data that end before the stated size are refused (ssdmErrFileNotRecognized).
    [[nodiscard]] QelError Read(uint32_t count, void* destination, uint32_t* countOut) override;
    [[nodiscard]] QelError Reattach(IPlatformModelExtender* extender, unzFile reader, VFile* package,
                                    const char* name) override;
    [[nodiscard]] QelError Detach(IPlatformModelExtender* extender, bool discard) override;
    void SetModified(uint8_t) override {}
    uint8_t IsModified() const override { return 0; }
    uint8_t IsEditable() const override { return 0; }

    // The part's entry in the package, read in place: stored bytes through a range of the file,
    // deflated ones through the platform's zlib stream. Reader errors come back as they are (the
    // minizip code as an unsigned number, UNZ_END_OF_LIST_OF_FILE for a missing part).
    [[nodiscard]] QelError OpenInPackage(IPlatformModelExtender* extender, unzFile reader, VFile* package,
                                         const char* name);
    // The same for the entry the reader is on now.
    [[nodiscard]] QelError OpenCurrentEntry(IPlatformModelExtender* extender, unzFile reader, VFile* package);

private:
    ~DXmlReadOnlyStream() override = default;

    uint32_t expectedCrc = 0;
    uint32_t size = 0;
    uint32_t checkedUpTo = 0; // bytes from 0 that the running CRC covers
    uint32_t crc = 0;
};

// A reader error (negative minizip code) as the error code the part streams answer.
inline QelError PartReaderError(int code) { return QelError(uint32_t(code)); }

}  // namespace vistrel
