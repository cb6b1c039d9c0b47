// The text side of the slide objects: text types and text, the properties in force in each paragraph and
// run (merged along master, layout and slide), bullets and automatic numbers, and the text edits the model
// makes through a slide. The work is done by the free functions of SlideTextResolve over the object's
// chain of slide parts and its two caches.
#include "slides/pptx/DXmlPowerPointSlide.h"

#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/IXmlPowerPointParentFile.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/SlideShape.h"
#include "slides/pptx/SlideTextResolve.h"

#include <algorithm>
#include <vector>

namespace vistrel {

namespace {

// This object's part first, then its layout's and master's.
SlideTextChain PstChainOf(const DXmlPowerPointSlide* slide) {
    // The result lists parts nearest first, at most three: for a slide, its own part, then the
    // layout's, then the master's. The presentation part and the theme are taken from the starting
    // object, not from its parents.
    SlideTextChain chain;
    for (const DXmlPowerPointSlide* s = slide; s && chain.count < 3; s = s->Parent()) {
        // An object without a part ends the walk, so the chain has no gaps and a parent beyond it
        // is not reached. If the starting object itself has no part, count stays 0.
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
    // The index is looked up in this object's own part alone; text objects of the layout or master
    // are not reached through it.
    if (!type)
        return ssdmErrNULLPointer;
    SlideShape* shape = nullptr;
    if (QelError e = SlideTextObjectAt(slidePart, index, &shape))
        return e;
    return SlideTextTypeOf(shape, type);
}

QelError DXmlPowerPointSlide::GetText(uint32_t index, uint16_t** characters, uint32_t* length) {
    // Both outputs are optional and are cleared before the lookup, so a failed lookup leaves a
    // null pointer and length 0 rather than old values.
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
    // A slide without a notes page is not an error: the caller gets kQelOk with the cleared
    // outputs.
    return notes ? notes->GetNotesText(characters, length) : kQelOk;
}

QelError DXmlPowerPointNotes::GetNotesText(uint16_t** characters, uint32_t* length) {
    if (characters)
        *characters = nullptr;
    if (length)
        *length = 0;
    // A failed body lookup is treated like a missing body, so errors from GetNotesBody do not
    // reach the caller here.
    SlideShape* body = nullptr;
    if (!slidePart || GetNotesBody(&body) != kQelOk || !body)
        return kQelOk; // a notes page without a body has no text
    return SlideTextCopyOut(slidePart, body, characters, length);
}

QelError DXmlPowerPointSlide::GetParagraphProperties(uint32_t textObject, int32_t, uint32_t paragraph,
                                                     uint32_t* length, uint16_t* level, ParagraphProperties* out) {
    // The unnamed int32_t parameter is ignored. The paragraph, run and bullet getters all work
    // with the same two caches, which is why an edit has to call InvalidateCaches before these
    // getters are asked again.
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
    // The outputs are reset before the lookup, so with a bad index the caller sees default
    // properties and not those of an earlier call.
    if (paragraphOut)
        *paragraphOut = ParagraphProperties{};
    if (charactersOut)
        *charactersOut = CharacterProperties{};
    SlideShape* shape = nullptr;
    if (QelError e = SlideTextObjectAt(slidePart, index, &shape))
        return e;
    // Both the index and the shape found for it are handed on, unlike in GetParagraphProperties,
    // which passes the text object's number and leaves the lookup to the resolver.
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
    // Neither of this object's caches is handed over here or in ResolveTextBoxLevel, so these two
    // lookups do not depend on InvalidateCaches.
    return SlideTextResolvePlaceholder(PstChainOf(this), nullptr, placeholderIndex, placeholderType, level,
                                       paragraph, characters);
}

QelError DXmlPowerPointSlide::ResolveTextBoxLevel(uint32_t level, SlideShape* shape, ParagraphProperties* paragraph,
                                                  CharacterProperties* characters) {
    return SlideTextResolveTextBox(PstChainOf(this), shape, level, paragraph, characters);
}

void DXmlPowerPointSlide::ApplyBuiltInDefaults(uint32_t placeholderType, uint32_t level,
                                               ParagraphProperties* paragraph, CharacterProperties* characters) {
    // Both structures are needed together; if one is null, the other is left untouched as well.
    if (!paragraph || !characters)
        return;
    // The third argument says whether there is a placeholder at all: kSlidePartUnset as the type
    // means plain text, and any other value means a placeholder of that type.
    SlideTextApplyDefaults(paragraph, characters, placeholderType != kSlidePartUnset, placeholderType, level, theme);
}

bool DXmlPowerPointSlide::AcceptsCharacters(const uint16_t* characters, uint32_t count) {
    for (uint32_t i = 0; characters && i < count; ++i) {
        const uint16_t c = characters[i];
        // Of the control characters below 0x20, tab (9), line break (11) and paragraph mark (13)
        // pass. A line feed (10) does not, so "a", 10, "b" is refused as a whole. Null text
        // passes, whatever the count.
        if (c < 0x20 && c != 9 && c != 11 && c != 13)
            return false;
    }
    return true;
}

QelError DXmlPowerPointSlide::ReplaceTextInSlide(PresSelection* selection, const uint16_t* characters, uint32_t count,
                                                 uint32_t flags, int32_t* lengthDelta, bool* titleChanged) {
    if (!selection)
        return ssdmErrNULLPointer;
    // Null characters turn the call into a deletion, even if count was given.
    if (!characters)
        count = 0;
    // Text with a forbidden character is dropped quietly: the result is kQelOk, and the selection,
    // *lengthDelta and *titleChanged stay as they were.
    if (!AcceptsCharacters(characters, count))
        return kQelOk;
    if (!slidePart || !parentFile)
        return ssdmErrFileNotRecognized;
    const uint32_t index = selection->anchorText;
    // The selection may have been made backwards, with the active end before the anchor; from here
    // on a is the lower end and b the upper.
    uint32_t a = std::min(selection->anchorPosition, selection->activePosition);
    uint32_t b = std::max(selection->anchorPosition, selection->activePosition);
    const bool notesText = index == kPresNotesText;

    // The text as it stands (closing mark included), from the notes body or the text object.
    DXmlSlidePart* part = slidePart;
    SlideShape* shape = nullptr;
    // Notes text may not exist yet. A missing page or body leaves shape null here, and the page is
    // made further down, once it is certain that there is something to change.
    if (notesText) {
        if (notes) {
            part = notes->SlidePart();
            if (notes->GetNotesBody(&shape) != kQelOk)
                shape = nullptr;
        }
    } else if (QelError e = SlideTextObjectAt(slidePart, index, &shape)) {
        return e;
    }
    std::vector<uint16_t> text;
    uint32_t length = 0;
    if (shape && part)
        if (QelError e = part->GetShapeText(shape, &text, &length))
            return e;
    if (!shape && notesText)
        length = 1; // notes still to be made: an empty body, its closing mark only
    // Positions beyond the text are pulled back to its length, so a stale selection cannot address
    // characters that are not there.
    if (a > length)
        a = length;
    if (b > length)
        b = length;

    // Deleting with nothing selected takes one character: the one before the caret if bit 0 of
    // flags is clear, the one after it if set. With length 6 (five characters and the mark) and
    // the caret at 3, the range becomes 2 to 3 or 3 to 4. At 0 going back, or at 5 going forward,
    // it stays empty.
    if (count == 0 && a == b) {
        if (!(flags & 1)) {
            if (a > 0)
                --a;
        } else if (length > 0 && b < length - 1) {
            ++b; // the closing mark is never deleted
        }
    }
    // Typing over positions 0 to 3 of "ab", 13, "cd" replaces 0 to 2, so the two paragraphs are
    // not joined. The test against text.size() is needed because length is 1 while text is empty
    // for notes still to be made.
    if (count > 0 && a < b && b <= text.size() && text[b - 1] == 13) {
        // A paragraph mark at the end of the replaced range stays, unless two marks end it.
        if (!(b - a > 1 && text[b - 2] == 13))
            --b;
    }
    // The adjusted range goes back to the caller before the edit runs, with the lower end as the
    // anchor, so it is changed even if nothing is deleted or the edit fails.
    selection->anchorPosition = a;
    selection->activePosition = b;
    if (count == 0 && a == b)
        return kQelOk;

    // The notes branch returns on its own: it does not touch *titleChanged, the slide's caches or
    // textIndexRebuilds, which concern text on the slide itself.
    if (notesText) {
        if (flags & 0x10)
            if (QelError e = parentFile->BeginTextEdit())
                return e;
        // The order matters: CreateNotesPart yields the part name that the slide's relationship
        // needs, and LoadNotes runs after that relationship has been added.
        if (!notes) {
            std::string notesPartName;
            if (QelError e = parentFile->CreateNotesPart(partName.c_str(), &notesPartName))
                return e;
            std::string id;
            if (QelError e = relationshipPart->AddRelationship(
                    notesPartName, std::string(kRelationshipTypeBase) + "notesSlide", &id))
                return e;
            if (QelError e = LoadNotes())
                return e;
            if (!notes)
                return ssdmErrXmlShapeNotFound;
        }
        // The body is looked up again because the page may just have been made. This time a
        // failure is returned, since there must be a shape to edit.
        part = notes->SlidePart();
        if (QelError e = notes->GetNotesBody(&shape))
            return e;
        bool rebuilt = false;
        return part->ReplaceText(shape, a, b, characters, count, &rebuilt, lengthDelta);
    }

    // The flag is set to true but not cleared here, so the caller has to start it at false. It is
    // set before the edit and stays true if the edit then fails.
    if (titleChanged && (shape->flags & kShapePlaceholder) &&
        (shape->placeholderType == kPhTitle || shape->placeholderType == kPhCtrTitle))
        *titleChanged = true;
    if (flags & 0x10)
        if (QelError e = parentFile->BeginTextEdit())
            return e;
    bool rebuilt = false;
    const QelError e = slidePart->ReplaceText(shape, a, b, characters, count, &rebuilt, lengthDelta);
    if (rebuilt)
        ++textIndexRebuilds;
    // Paragraph and run numbers behind the edit move, so the cached answers of this text object go.
    InvalidateCaches(index);
    return e;
}

QelError DXmlPowerPointSlide::ChangeParagraphLevel(const PresSelection* selection, int32_t delta) {
    if (!selection)
        return ssdmErrNULLPointer;
    SlideShape* shape = nullptr;
    if (QelError e = SlideTextObjectAt(slidePart, selection->anchorText, &shape))
        return e;
    // The two ends are put in order but not limited to the text length here; the slide part
    // receives them as they are.
    const uint32_t a = std::min(selection->anchorPosition, selection->activePosition);
    const uint32_t b = std::max(selection->anchorPosition, selection->activePosition);
    const QelError e = slidePart->ChangeParagraphLevels(shape, a, b, delta);
    // The caches are dropped even when the change reports an error, since some paragraphs may
    // already have a new level.
    InvalidateCaches(selection->anchorText);
    return e;
}

QelError DXmlPowerPointSlide::GetParagraphLevelAt(uint32_t index, uint32_t position, uint32_t* level) {
    // Level 0 is preset, so it is also what the caller reads after a failed lookup.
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
    // The answer is a plain bool with no separate error result, so the caller cannot tell a failed
    // lookup from an unnumbered paragraph.
    SlideTextCaches caches{paragraphCache, runCache};
    return SlideTextIsParagraphNumberedAt(PstChainOf(this), &caches, index, position);
}

}  // namespace vistrel
