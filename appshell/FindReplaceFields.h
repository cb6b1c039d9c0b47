// The texts of a find-and-replace dialog, as the word program's and the slideshow's find dialogs read
// them: the find field 1741 and the replacement field 1742.
#pragma once

#include "wince/WinTypes.h"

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
