// The two record trees the model appends when the user types into the notes of a slide that has no
// notes page: a notes page (532 bytes, its notes atom naming the slide) and, for a presentation without
// one, a notes master (1402 bytes). Both go to the end of the working document stream; the caller enters
// them in the persist directory and the notes list.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VFile;

namespace vistrel {

constexpr uint32_t kPptNotesPageTemplateBytes = 532;
constexpr uint32_t kPptNotesMasterTemplateBytes = 1402;
// Where the notes page's slide id reference sits, from the template's start.
constexpr uint32_t kPptNotesPageSlideIdOffset = 16;

// Copies of the templates (the notes page's slide reference left 0), for tests and tools that check
// the bytes themselves. out must hold the template's size.
void PptNotesPageTemplate(uint8_t out[kPptNotesPageTemplateBytes], uint32_t slideId);
void PptNotesMasterTemplate(uint8_t out[kPptNotesMasterTemplateBytes]);

// Seeks to the end of the stream, stores that offset in *offset and writes the notes page with its slide
// reference set to slideId. A failed seek, tell or write answers the file's error; the stream may then
// hold part of the template behind its old end.
[[nodiscard]] QelError PptAppendNotesPage(VFile* stream, uint32_t slideId, uint32_t* offset);
// The same for the notes master, written unchanged.
[[nodiscard]] QelError PptAppendNotesMaster(VFile* stream, uint32_t* offset);

}  // namespace vistrel
