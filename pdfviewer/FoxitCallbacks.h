// The records the viewer hands to the PDF kit: memory from the C heap counted against a budget, the document file through the
// viewer's file object, and a pause check that always asks the kit to return after each step.
#pragma once

#include "pdfkit/PdfKit.h"

#include "foundation/ErrorCodes.h"

#include <cstddef>
#include <cstdint>

class VFile;

void PdfMemCallbacksInit(PdfMemCallbacks* record);
// The bytes the kit holds through the memory record now.
size_t PdfMemLiveBytes();
// The most the kit may hold (0: no limit). Read once from TESSARY_PDF_MEMORY_BUDGET (bytes) unless set
// here first; an allocation past it fails as the kit's out-of-memory case.
void PdfMemSetBudget(size_t bytes);
// The user word is the file (borrowed; may be null).
void PdfFileAccessInit(PdfFileAccess* record, VFile* file);
void PdfPauseInit(PdfPause* record);

uint32_t PdfFileGetSize(PdfFileAccess* record);
int PdfFileReadBlock(PdfFileAccess* record, void* buffer, uint32_t position, uint32_t count);
int PdfPauseNow(PdfPause* record);
