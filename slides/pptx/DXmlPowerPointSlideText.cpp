// The text side of the slide objects: text types and text, the properties in force in each paragraph and
// run (merged along master, layout and slide), bullets and automatic numbers, and the text edits the model
// makes through a slide. The work is done by the free functions of SlideTextResolve over the object's
// chain of slide parts and its two caches.
#include "slides/pptx/DXmlPowerPointSlide.h"

#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/IXmlPowerPointParentFile.h"
#include "slides/pptx/SlideTextResolve.h"

namespace {

// This object's part first, then its layout's and master's.
SlideTextChain PstChainOf(const DXmlPowerPointSlide* slide) {
    SlideTextChain chain;
    for (const DXmlPowerPointSlide* s = slide; s && chain.count < 3; s = s->Parent()) {
        if (!s->SlidePart())
            break;
        chain.parts[chain.count++] = s->SlidePart();
    }
    IXmlPowerPointParentFile* file = slide->ParentFile();
    chain.presentation = file ? file->GetPresentationPart() : nullptr;
    chain.theme = slide->Theme();
    return chain;
}

} // namespace

QelError DXmlPowerPointSlide::GetTextType(uint32_t index, uint32_t* type) {
    if (!type)
        return ssdmErrNULLPointer;
    SlideShape* shape = nullptr;
    if (QelError e = SlideTextObjectAt(slidePart, index, &shape))
        return e;
    return SlideTextTypeOf(shape, type);
}

QelError DXmlPowerPointSlide::GetText(uint32_t index, uint16_t** characters, uint32_t* length) {
    if (characters)
        *characters = nullptr;
    if (length)
        *length = 0;
    SlideShape* shape = nullptr;
    if (QelError e = SlideTextObjectAt(slidePart, index, &shape))
        return e;
    return SlideTextCopyOut(slidePart, shape, characters, length);
}

QelError DXmlPowerPointSlide::GetNotesText(uint16_t** characters, uint32_t* length) {
    if (characters)
        *characters = nullptr;
    if (length)
        *length = 0;
    return notes ? notes->GetNotesText(characters, length) : kQelOk;
}

QelError DXmlPowerPointNotes::GetNotesText(uint16_t** characters, uint32_t* length) {
    if (characters)
        *characters = nullptr;
    if (length)
        *length = 0;
    SlideShape* body = nullptr;
    if (!slidePart || GetNotesBody(&body) != kQelOk || !body)
        return kQelOk; // a notes page without a body has no text
    return SlideTextCopyOut(slidePart, body, characters, length);
}

QelError DXmlPowerPointSlide::GetParagraphProperties(uint32_t textObject, int32_t, uint32_t paragraph,
                                                     uint32_t* length, uint16_t* level, ParagraphProperties* out) {
    SlideTextCaches caches{paragraphCache, runCache};
    return SlideTextGetParagraph(PstChainOf(this), &caches, textObject, paragraph, length, level, out);
}

QelError DXmlPowerPointSlide::GetCharacterProperties(uint32_t textObject, int32_t, uint32_t run, uint32_t* length,
                                                     CharacterProperties* out) {
    SlideTextCaches caches{paragraphCache, runCache};
    return SlideTextGetRun(PstChainOf(this), &caches, textObject, run, length, out);
}

QelError DXmlPowerPointSlide::GetBulletText(uint32_t textObject, int32_t, uint32_t position, VString* out,
                                            bool* isBulletCharacter) {
    SlideTextCaches caches{paragraphCache, runCache};
    return SlideTextBulletText(PstChainOf(this), &caches, textObject, position, out, isBulletCharacter);
}

QelError DXmlPowerPointSlide::GetParagraphPropertiesAt(uint32_t index, uint32_t paragraph,
                                                       ParagraphProperties* paragraphOut,
                                                       CharacterProperties* charactersOut) {
    if (paragraphOut)
        *paragraphOut = ParagraphProperties{};
    if (charactersOut)
        *charactersOut = CharacterProperties{};
    SlideShape* shape = nullptr;
    if (QelError e = SlideTextObjectAt(slidePart, index, &shape))
        return e;
    SlideTextCaches caches{paragraphCache, runCache};
    return SlideTextParagraphProperties(PstChainOf(this), &caches, index, shape, paragraph, paragraphOut,
                                        charactersOut);
}

QelError DXmlPowerPointSlide::GetRunPropertiesAt(uint32_t index, uint32_t run, CharacterProperties* out) {
    if (out)
        *out = CharacterProperties{};
    SlideShape* shape = nullptr;
    if (QelError e = SlideTextObjectAt(slidePart, index, &shape))
        return e;
    SlideTextCaches caches{paragraphCache, runCache};
    return SlideTextRunProperties(PstChainOf(this), &caches, index, shape, run, out);
}

QelError DXmlPowerPointSlide::ResolvePlaceholderLevel(uint32_t level, uint32_t placeholderIndex,
                                                      uint32_t placeholderType, ParagraphProperties* paragraph,
                                                      CharacterProperties* characters) {
    return SlideTextResolvePlaceholder(PstChainOf(this), nullptr, placeholderIndex, placeholderType, level,
                                       paragraph, characters);
}

QelError DXmlPowerPointSlide::ResolveTextBoxLevel(uint32_t level, SlideShape* shape, ParagraphProperties* paragraph,
                                                  CharacterProperties* characters) {
    return SlideTextResolveTextBox(PstChainOf(this), shape, level, paragraph, characters);
}

void DXmlPowerPointSlide::ApplyBuiltInDefaults(uint32_t placeholderType, uint32_t level,
                                               ParagraphProperties* paragraph, CharacterProperties* characters) {
    if (!paragraph || !characters)
        return;
    SlideTextApplyDefaults(paragraph, characters, placeholderType != kSlidePartUnset, placeholderType, level, theme);
}

QelError DXmlPowerPointSlide::ReplaceTextInSlide(PresSelection*, const uint16_t*, uint32_t, uint32_t, int32_t*,
                                                 bool*) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::ChangeParagraphLevel(const PresSelection*, int32_t) {
    return ssdmErrNotImplemented;
}

QelError DXmlPowerPointSlide::GetParagraphLevelAt(uint32_t index, uint32_t position, uint32_t* level) {
    if (level)
        *level = 0;
    SlideShape* shape = nullptr;
    if (QelError e = SlideTextObjectAt(slidePart, index, &shape))
        return e;
    return SlideTextParagraphLevelAt(slidePart, shape, position, level);
}

QelError DXmlPowerPointSlide::GetParagraphLengthAt(uint32_t index, uint32_t position, uint32_t* length) {
    if (length)
        *length = 0;
    SlideShape* shape = nullptr;
    if (QelError e = SlideTextObjectAt(slidePart, index, &shape))
        return e;
    return SlideTextParagraphLengthAt(slidePart, shape, position, length);
}

bool DXmlPowerPointSlide::IsParagraphNumberedAt(uint32_t index, uint32_t position) {
    SlideTextCaches caches{paragraphCache, runCache};
    return SlideTextIsParagraphNumberedAt(PstChainOf(this), &caches, index, position);
}
