// ToolbarFont: see ToolbarFont.h.
#include "appshell/toolbar/ToolbarFont.h"

#include "foundation/text/VString.h"

#include <new>

ToolbarFont::ToolbarFont(int32_t script, int32_t familyClass, int32_t points) {
    spec.script = script;
    spec.familyClass = familyClass;
    spec.sizeInTwips = points;
}

ToolbarFont::~ToolbarFont() {
    delete face;
}

QelError ToolbarFont::SetFace(const VString* newFace, QelError memoryError) {
    if (!newFace) {
        spec.face = nullptr;
        return kQelOk;
    }
    if (!face) {
        face = new (std::nothrow) VString();
        if (!face)
            return memoryError;
    }
    if (QelError e = face->Assign(newFace))
        return e;
    spec.face = face;
    return kQelOk;
}

QelError ToolbarFont::CopyStyleFrom(const FontDescription* font, QelError memoryError) {
    if (!font)
        return kQelOk;
    if (font->face)
        if (QelError e = SetFace(font->face, memoryError))
            return e;
    spec.familyClass = font->familyClass;
    spec.sizeInTwips = font->sizeInTwips;
    spec.bold = font->bold;
    spec.italic = font->italic;
    return kQelOk;
}
