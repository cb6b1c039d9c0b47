// libFuzzer target for the PDF kit: the input is a document file read through the kit's file
// record; it is loaded (no password), its first page loaded, parsed, rendered small in steps and
// searched. Each call must answer one of the kit's codes; nothing may crash, hang or read outside
// the file.
#include "pdfkit/PdfKit.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void* FuzzAlloc(PdfMemCallbacks*, size_t size) {
    return std::malloc(size);
}
void* FuzzRealloc(PdfMemCallbacks*, void* pointer, size_t size) {
    return std::realloc(pointer, size);
}
void FuzzFree(PdfMemCallbacks*, void* pointer) {
    std::free(pointer);
}
int FuzzRelease(PdfMemCallbacks*) {
    return PdfKitReleaseMemory();
}

struct Input {
    PdfFileAccess access;
    const uint8_t* data;
    size_t size;
};

uint32_t InputSize(PdfFileAccess* record) {
    return uint32_t(static_cast<Input*>(record->user)->size);
}

int InputRead(PdfFileAccess* record, void* buffer, uint32_t position, uint32_t count) {
    const Input* input = static_cast<Input*>(record->user);
    if (uint64_t(position) + count > input->size)
        return 2;
    if (count)
        std::memcpy(buffer, input->data + position, count);
    return 0;
}

int NeverPause(PdfPause*) {
    return 0;
}

// Every answer is one of the kit's codes.
void Check(int answer) {
    if (answer < kPdfKitOk || answer > kPdfKitToBeContinued)
        abort();
}

// Steps of a progressive call: each one does some work, so a bounded number finishes any page.
constexpr int kMaxSteps = 1 << 16;

void FirstPage(PdfKitDocument* document) {
    PdfKitPage* page = nullptr;
    int answer = PdfKitLoadPage(document, 0, &page, 0);
    Check(answer);
    if (answer != kPdfKitOk)
        return;
    int width = 0, height = 0;
    Check(PdfKitGetPageSize(page, &width, &height));
    PdfPause pause{NeverPause, nullptr};
    answer = PdfKitStartParse(page, 0, &pause);
    for (int step = 0; answer == kPdfKitToBeContinued; ++step) {
        if (step == kMaxSteps)
            abort();
        answer = PdfKitContinueParse(page, &pause);
    }
    Check(answer);
    PdfKitBitmap* bitmap = nullptr;
    if (answer == kPdfKitOk &&
        PdfKitCreateBitmap(48, 40, kPdfKitFormatBgrx, nullptr, 0, &bitmap) == kPdfKitOk) {
        answer = PdfKitStartRender(bitmap, page, 0, 0, 48, 40, 0, 0, nullptr, &pause);
        for (int step = 0; answer == kPdfKitToBeContinued; ++step) {
            if (step == kMaxSteps)
                abort();
            answer = PdfKitContinueRender(page, &pause);
        }
        Check(answer);
        PdfKitDestroyBitmap(bitmap);
    }
    PdfKitResultSet* results = nullptr;
    if (PdfKitFindText(page, "e", &results) == kPdfKitOk) {
        const int count = PdfKitGetResultCount(results);
        if (count < 0 || count > 500)
            abort();
        for (int i = 0; i < count; ++i) {
            PdfKitRect rect{};
            Check(PdfKitGetResultRect(results, i, &rect));
        }
        PdfKitDestroyResultSet(results);
    }
    PdfKitClosePage(page);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PdfMemCallbacks memory = [] {
        PdfMemCallbacks record{};
        record.Alloc = FuzzAlloc;
        record.Realloc = FuzzRealloc;
        record.Free = FuzzFree;
        record.ReleaseMemory = FuzzRelease;
        return record;
    }();
    if (PdfKitInit(&memory) != kPdfKitOk)
        abort();
    Input input{{InputSize, InputRead, nullptr}, data, size};
    input.access.user = &input;
    PdfKitDocument* document = nullptr;
    const int answer = PdfKitLoadDocument(&input.access, nullptr, &document, 0);
    Check(answer);
    if (answer == kPdfKitOk) {
        if (PdfKitGetPageCount(document) > 0)
            FirstPage(document);
        PdfKitCloseDocument(document);
    } else if (document) {
        abort(); // a failed load hands out no document
    }
    PdfKitReleaseMemory();
    return 0;
}
