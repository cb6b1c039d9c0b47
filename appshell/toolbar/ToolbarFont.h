// An owned copy of a canvas font description: the description itself and the face string it points
// at. Buttons, list items and tool tips keep their fonts this way, so that a program's font record
// need not outlive the call that handed it over.
#pragma once

#include "foundation/ErrorCodes.h"
#include "platformlib/fonts/IQelFont.h"

class VString;

struct ToolbarFont {
    ToolbarFont() = default;
    ToolbarFont(int32_t script, int32_t familyClass, int32_t points);
    ~ToolbarFont();
    ToolbarFont(const ToolbarFont&) = delete;
    ToolbarFont& operator=(const ToolbarFont&) = delete;

    // Copies the face (when font has one), the family class, the size, bold and italic of font; the
    // script and the width scale keep their values. memoryError is the code the caller reports when
    // the face string cannot be made.
    [[nodiscard]] QelError CopyStyleFrom(const FontDescription* font, QelError memoryError);
    // Replaces the face; null leaves no face (the canvas default).
    [[nodiscard]] QelError SetFace(const VString* face, QelError memoryError);

    // The size is in points: it is selected with SelectFontInPoints.
    FontDescription description{nullptr, kScriptLatin, kFontClassUnclassified, 10, 0, 0, 1.0f};
    VString* face = nullptr; // owned; description.face points at it when a face is set
};
