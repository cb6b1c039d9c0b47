// The PDF kit: parses PDF documents and renders their pages step by step into 32-bit bitmaps.
// The viewer reaches PDF only through these functions; every answer is 0 for success, 8 when a
// step is not finished and must be called again, and one of the other kPdfKit codes for failure.
#pragma once

#include <cstddef>
#include <cstdint>

// Answers of the kit's functions.
constexpr int kPdfKitOk = 0;
constexpr int kPdfKitErrMemory = 1;   // out of memory
constexpr int kPdfKitErrError = 2;    // any other failure
constexpr int kPdfKitErrPassword = 3; // a password is needed, or the one given is wrong
constexpr int kPdfKitErrFormat = 4;   // not a PDF, or damaged beyond repair
constexpr int kPdfKitErrFile = 5;     // the file could not be read
constexpr int kPdfKitErrParam = 6;    // a null, closed or unknown object, or a bad argument
constexpr int kPdfKitErrStatus = 7;   // called out of order (rendering a page that is not parsed)
constexpr int kPdfKitToBeContinued = 8;

// The only bitmap format: 32 bits a pixel, blue in bits 0-7, green 8-15, red 16-23.
constexpr int kPdfKitFormatBgrx = 2;
// The largest bitmap the kit creates, in bytes.
constexpr int64_t kPdfKitMaxBitmapBytes = 256ll * 1024 * 1024;

// Memory callbacks, eight words. The kit allocates everything it needs through a copy of the record
// given to the latest PdfKitInit (the callbacks see the copy); all records must share one heap.
struct PdfMemCallbacks {
    void* reserved0;
    void* (*Alloc)(PdfMemCallbacks* record, size_t size);
    int (*ReleaseMemory)(PdfMemCallbacks* record);
    void* (*Realloc)(PdfMemCallbacks* record, void* pointer, size_t size);
    void* (*ReturnSecond)(void* first, void* second);
    void* (*ReturnFirst)(void* first, void* second);
    void (*Free)(PdfMemCallbacks* record, void* pointer);
    void* reserved7;
};

// File access. ReadBlock answers 0 when all count bytes were read, 2 otherwise. The record must stay
// valid while a document loaded from it is open.
struct PdfFileAccess {
    uint32_t (*GetSize)(PdfFileAccess* record);
    int (*ReadBlock)(PdfFileAccess* record, void* buffer, uint32_t position, uint32_t count);
    void* user;
};

// Asked between steps of work: non-zero makes a progressive call return (answering 8).
struct PdfPause {
    int (*NeedToPauseNow)(PdfPause* record);
    void* user;
};

// Kit objects; opaque.
struct PdfKitDocument;
struct PdfKitPage;
struct PdfKitBitmap;
struct PdfKitResultSet;

// A rectangle in hundredths of a point, y growing upwards.
struct PdfKitRect {
    int32_t left, top, right, bottom;
};

// Sets up the kit (once per process; later calls only take the new memory record). Call before
// each document load.
[[nodiscard]] int PdfKitInit(PdfMemCallbacks* memory);

// Loads a document. The password is narrow text in code page 1252, or null.
[[nodiscard]] int PdfKitLoadDocument(PdfFileAccess* file, const char* password, PdfKitDocument** document,
                                     int flags);
// Closes a document and every page still loaded from it.
int PdfKitCloseDocument(PdfKitDocument* document);
// The number of pages; 0 for a bad document.
int PdfKitGetPageCount(PdfKitDocument* document);

// The largest page side and corner coordinate the kit draws, in points (a file's own limit is 14,400).
// A page beyond it, or with a side that is not a positive finite number, is refused by PdfKitLoadPage
// with kPdfKitErrFormat before anything is drawn or measured for it.
constexpr double kPdfKitMaxPagePoints = 1000000.0;

[[nodiscard]] int PdfKitLoadPage(PdfKitDocument* document, int index, PdfKitPage** page, int flags);
int PdfKitClosePage(PdfKitPage* page);
// The page's size in hundredths of a point.
[[nodiscard]] int PdfKitGetPageSize(PdfKitPage* page, int* width, int* height);

// Parsing builds the page's display list: start answers 8, a continue step finishes it.
[[nodiscard]] int PdfKitStartParse(PdfKitPage* page, int flags, PdfPause* pause);
[[nodiscard]] int PdfKitContinueParse(PdfKitPage* page, PdfPause* pause);
int PdfKitGetParseProgress(PdfKitPage* page);

// Rendering draws the parsed page scaled to width x height at (x, y) of the bitmap, one band of rows
// per continue step (more when the pause record allows). Each row is made white just before it is
// drawn, unless the flags hold kPdfKitRenderOnWhite. Start only sets up and answers 8.
// A flag of PdfKitStartRender: the bitmap is already white where the page lands (a new bitmap made
// white for this render), so the kit draws without clearing it first.
constexpr int kPdfKitRenderOnWhite = 1;
[[nodiscard]] int PdfKitStartRender(PdfKitBitmap* bitmap, PdfKitPage* page, int x, int y, int width, int height,
                                    int rotation, int flags, void* clip, PdfPause* pause);
[[nodiscard]] int PdfKitContinueRender(PdfKitPage* page, PdfPause* pause);
int PdfKitGetRenderProgress(PdfKitPage* page);
// The most bytes of the band pixmap one render step draws into.
constexpr int64_t kPdfKitBandBytes = 1 << 20;
// The number of rows one render step draws for a page drawn width pixels wide and height high.
int PdfKitRenderBandRows(int width, int height);

// A bitmap of format 2. With a null buffer the kit allocates stride x height bytes (stride 0 means
// width x 4) and owns them; a caller's buffer is borrowed.
[[nodiscard]] int PdfKitCreateBitmap(int width, int height, int format, void* buffer, int stride,
                                     PdfKitBitmap** bitmap);
int PdfKitDestroyBitmap(PdfKitBitmap* bitmap);
int PdfKitGetBitmapWidth(PdfKitBitmap* bitmap);
int PdfKitGetBitmapHeight(PdfKitBitmap* bitmap);
void* PdfKitGetBitmapBuffer(PdfKitBitmap* bitmap);
int PdfKitGetBitmapStride(PdfKitBitmap* bitmap);

// Text search on a page (UTF-8, without regard to case); the set keeps at most 500 hits.
[[nodiscard]] int PdfKitFindText(PdfKitPage* page, const char* text, PdfKitResultSet** results);
int PdfKitDestroyResultSet(PdfKitResultSet* results);
int PdfKitGetResultCount(PdfKitResultSet* results);
[[nodiscard]] int PdfKitGetResultRect(PdfKitResultSet* results, int index, PdfKitRect* rect);

// Memory the kit keeps for reuse: trim gives back part of it, release all of it.
int PdfKitTrimMemory();
int PdfKitReleaseMemory();
