// The viewer's callback records for the PDF kit.
#include "pdfviewer/FoxitCallbacks.h"

#include "foundation/io/VFile.h"

#include <cstdlib>

namespace {

void* MemAlloc(PdfMemCallbacks*, size_t size) { return std::malloc(size); }
void* MemRealloc(PdfMemCallbacks*, void* pointer, size_t size) { return std::realloc(pointer, size); }
void MemFree(PdfMemCallbacks*, void* pointer) { std::free(pointer); }
int MemRelease(PdfMemCallbacks*) { return PdfKitReleaseMemory(); }
void* ReturnSecond(void*, void* second) { return second; }
void* ReturnFirst(void* first, void*) { return first; }

VFile* FileOf(PdfFileAccess* record) {
    return record ? static_cast<VFile*>(record->user) : nullptr;
}

}  // namespace

void PdfMemCallbacksInit(PdfMemCallbacks* record) {
    *record = PdfMemCallbacks{nullptr, MemAlloc, MemRelease, MemRealloc, ReturnSecond, ReturnFirst, MemFree, nullptr};
}

void PdfFileAccessInit(PdfFileAccess* record, VFile* file) {
    record->GetSize = PdfFileGetSize;
    record->ReadBlock = PdfFileReadBlock;
    record->user = file;
}

void PdfPauseInit(PdfPause* record) {
    record->NeedToPauseNow = PdfPauseNow;
    record->user = nullptr;
}

uint32_t PdfFileGetSize(PdfFileAccess* record) {
    VFile* file = FileOf(record);
    uint32_t size = 0;
    if (!file || file->GetSize(&size) != kQelOk) return 0;
    return size;
}

int PdfFileReadBlock(PdfFileAccess* record, void* buffer, uint32_t position, uint32_t count) {
    VFile* file = FileOf(record);
    if (!file || !buffer) return 2;
    uint32_t got = 0;
    if (file->SeekTo(position) != kQelOk) return 2;
    if (file->Read(count, buffer, &got) != kQelOk || got != count) return 2;
    return 0;
}

int PdfPauseNow(PdfPause*) { return 1; }
