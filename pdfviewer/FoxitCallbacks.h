// The records the viewer hands to the PDF kit: memory from the C heap, the document file through the
// viewer's file object, and a pause check that always asks the kit to return after each step.
#pragma once

#include "pdfkit/PdfKit.h"

#include "foundation/ErrorCodes.h"

#include <cstdint>

// The document file as the viewer reads it. The foundation's buffered file offers these operations;
// until it is in the tree the viewer reaches its document through this interface.
class IFoxitDocumentFile {
public:
    [[nodiscard]] virtual QelError Open(uint32_t mode) = 0;  // 1 read-only
    [[nodiscard]] virtual QelError GetSize(uint32_t* out) const = 0;
    [[nodiscard]] virtual QelError SeekTo(uint32_t offset) = 0;
    // A short read answers an error together with the count read.
    [[nodiscard]] virtual QelError Read(uint32_t count, void* destination, uint32_t* countOut) = 0;

protected:
    ~IFoxitDocumentFile() = default;
};

void PdfMemCallbacksInit(PdfMemCallbacks* record);
// The user word is the file (borrowed; may be null).
void PdfFileAccessInit(PdfFileAccess* record, IFoxitDocumentFile* file);
void PdfPauseInit(PdfPause* record);

uint32_t PdfFileGetSize(PdfFileAccess* record);
int PdfFileReadBlock(PdfFileAccess* record, void* buffer, uint32_t position, uint32_t count);
int PdfPauseNow(PdfPause* record);
