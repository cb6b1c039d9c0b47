// The text side of the slide objects: text types and text, the properties in force in each paragraph and
// run (merged along master, layout and slide), bullets and automatic numbers, and the text edits the model
// makes through a slide.
#include "slides/pptx/DXmlPowerPointSlide.h"

#include "slides/pptx/DXmlSlidePart.h"

QelError DXmlPowerPointSlide::GetTextType(uint32_t, uint32_t*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::GetText(uint32_t, uint16_t** characters, uint32_t*) {
    if (characters)
        *characters = nullptr;
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::GetNotesText(uint16_t** characters, uint32_t*) {
    if (characters)
        *characters = nullptr;
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointNotes::GetNotesText(uint16_t** characters, uint32_t*) {
    if (characters)
        *characters = nullptr;
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::GetParagraphProperties(uint32_t, int32_t, uint32_t, uint32_t*, uint16_t*,
                                                     ParagraphProperties*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::GetCharacterProperties(uint32_t, int32_t, uint32_t, uint32_t*, CharacterProperties*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::GetBulletText(uint32_t, int32_t, uint32_t, VString*, bool*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::GetParagraphPropertiesAt(uint32_t, uint32_t, ParagraphProperties*,
                                                       CharacterProperties*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::GetRunPropertiesAt(uint32_t, uint32_t, CharacterProperties*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::ResolvePlaceholderLevel(uint32_t, uint32_t, uint32_t, ParagraphProperties*,
                                                      CharacterProperties*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::ResolveTextBoxLevel(uint32_t, SlideShape*, ParagraphProperties*, CharacterProperties*) {
    return ssdmErrNotImplemented;
}

void DXmlPowerPointSlide::ApplyBuiltInDefaults(uint32_t, uint32_t, ParagraphProperties*, CharacterProperties*) {}

QelError DXmlPowerPointSlide::ReplaceTextInSlide(PresSelection*, const uint16_t*, uint32_t, uint32_t, int32_t*,
                                                 bool*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::ChangeParagraphLevel(const PresSelection*, int32_t) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::GetParagraphLevelAt(uint32_t, uint32_t, uint32_t*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::GetParagraphLengthAt(uint32_t, uint32_t, uint32_t*) {
    return ssdmErrNotImplemented;
}

bool DXmlPowerPointSlide::IsParagraphNumberedAt(uint32_t, uint32_t) {
    return false;
}
