// The viewer's callback records for the PDF kit.
#include "pdfviewer/FoxitCallbacks.h"

#include "foundation/io/VFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Every block carries its size in front, so the live bytes can be counted against the budget.
constexpr size_t kFoxitBlockHeader = 16;
// Counts only the sizes the kit asked for; the 16 header bytes in front of each block are left
// out.
size_t gFoxitLiveBytes = 0;
size_t gFoxitBudget = 0;  // 0: no budget
// Also set by PdfMemSetBudget, so a limit given in code is not replaced by the environment at the
// next allocation.
bool gFoxitBudgetRead = false;

size_t FoxitBudget() {
    if (!gFoxitBudgetRead) {
        gFoxitBudgetRead = true;
        const char* text = std::getenv("TESSARY_PDF_MEMORY_BUDGET");
        if (text && *text) {
            char* end = nullptr;
            unsigned long long value = std::strtoull(text, &end, 10);
            // The whole text must be a number: "64k" stops at the k and is ignored, which leaves
            // the kit without a limit.
            if (end && *end == 0) gFoxitBudget = size_t(value);
        }
    }
    return gFoxitBudget;
}

// The first test keeps the subtraction from wrapping below zero. With a budget of 1000 and 900
// bytes live, 100 more passes (900 <= 900) and 200 more is refused (900 > 800).
bool FoxitWithinBudget(size_t more) {
    size_t budget = FoxitBudget();
    return budget == 0 || (more <= budget && gFoxitLiveBytes <= budget - more);
}

void* MemAlloc(PdfMemCallbacks*, size_t size) {
    if (size > SIZE_MAX - kFoxitBlockHeader || !FoxitWithinBudget(size)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kFoxitBlockHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    gFoxitLiveBytes += size;
    // The kit sees only the address past the header. MemFree and MemRealloc step back by the same
    // 16 bytes, so they may be given only pointers that came from here.
    return block + kFoxitBlockHeader;
}

void MemFree(PdfMemCallbacks*, void* pointer) {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kFoxitBlockHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    gFoxitLiveBytes -= size;
    std::free(block);
}

// A null pointer makes this an allocation and a size of zero makes it a free. When it fails, the
// old block, its stored size and the live count are all unchanged, so the caller still owns the
// old pointer.
void* MemRealloc(PdfMemCallbacks* record, void* pointer, size_t size) {
    if (!pointer) return MemAlloc(record, size);
    if (size == 0) {
        MemFree(record, pointer);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(pointer) - kFoxitBlockHeader;
    size_t old = 0;
    std::memcpy(&old, block, sizeof old);
    if (size > SIZE_MAX - kFoxitBlockHeader) return nullptr;
    // Only the growth is charged: going from 100 to 300 bytes needs room for 200. Shrinking is
    // allowed even when the count is already over a budget lowered later.
    if (size > old && !FoxitWithinBudget(size - old)) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kFoxitBlockHeader));
    if (!grown) return nullptr;
    std::memcpy(grown, &size, sizeof size);
    gFoxitLiveBytes = gFoxitLiveBytes - old + size;
    return grown + kFoxitBlockHeader;
}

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
    // A missing file and a failed size query both look like an empty document to the kit.
    if (!file || file->GetSize(&size) != kQelOk) return 0;
    return size;
}

int PdfFileReadBlock(PdfFileAccess* record, void* buffer, uint32_t position, uint32_t count) {
    VFile* file = FileOf(record);
    if (!file || !buffer) return 2;
    uint32_t got = 0;
    if (file->SeekTo(position) != kQelOk) return 2;
    // A short read is a failure too, since the kit would otherwise parse bytes that were never
    // filled in.
    if (file->Read(count, buffer, &got) != kQelOk || got != count) return 2;
    return 0;
}

int PdfPauseNow(PdfPause*) { return 1; }

size_t PdfMemLiveBytes() { return gFoxitLiveBytes; }

void PdfMemSetBudget(size_t bytes) {
    gFoxitBudgetRead = true;
    gFoxitBudget = bytes;
}
