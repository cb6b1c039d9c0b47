// ToolbarFont: see ToolbarFont.h.
#include "appshell/toolbar/ToolbarFont.h"

#include "foundation/text/VString.h"

#include <new>

ToolbarFont::ToolbarFont(int32_t script, int32_t familyClass, int32_t points) {
    description.script = script;
    description.familyClass = familyClass;
    description.sizeInTwips = points;
}

ToolbarFont::~ToolbarFont() {
    delete face;
}

// The string object is made for the first face and reused by later calls. A null face only clears
// the description's pointer and keeps the string for the next call or the destructor.
QelError ToolbarFont::SetFace(const VString* newFace, QelError memoryError) {
    if (!newFace) {
        description.face = nullptr;
        return kQelOk;
    }
    if (!face) {
        face = new (std::nothrow) VString();
        if (!face)
            return memoryError;
    }
    if (QelError e = face->Assign(newFace))
        return e;
    description.face = face;
    return kQelOk;
}

QelError ToolbarFont::CopyStyleFrom(const FontDescription* font, QelError memoryError) {
    if (!font)
        return kQelOk;
    // A font without a face leaves the current one in place. The face goes first, so a failure
    // leaves size and style untouched.
    if (font->face)
        if (QelError e = SetFace(font->face, memoryError))
            return e;
    description.familyClass = font->familyClass;
    description.sizeInTwips = font->sizeInTwips;
    description.bold = font->bold;
    description.italic = font->italic;
    return kQelOk;
}
