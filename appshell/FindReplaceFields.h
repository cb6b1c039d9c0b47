// The texts of a find-and-replace dialog, as the word program's and the slideshow's find dialogs read
// them: the find field 1741 and the replacement field 1742.
#pragma once

#include "wince/WinTypes.h"

class VString;

constexpr int kFindReplaceFindField = 1741;
constexpr int kFindReplaceReplaceField = 1742;

// The two texts, each zero-terminated UTF-16 from the C heap (or null); the record's holder frees them.
struct FindReplaceRecord {
    WCHAR* findText = nullptr;
    WCHAR* replaceText = nullptr;
};

// Reads field 1741 into the record's find text and 1742 into its replacement text. A text that
// cannot be allocated leaves that string as it was.
void FindReplaceReadFields(FindReplaceRecord* record, HWND dialog);

// Reads both fields and stores them in the two strings (an empty field empties its string; a string the
// dialog cannot hand over is left as it was).
void FindReplaceReadTexts(HWND dialog, VString* findText, VString* replaceText);
