// Reading a find-and-replace dialog's two fields.
#include "appshell/FindReplaceFields.h"

#include "foundation/text/VString.h"
#include "wince/Dialog.h"
#include "wince/Window.h"

#include <cstdlib>

namespace {

// Copies a dialog's two edit fields into C heap strings and, for callers holding VStrings, on into
// those. ReadField replaces the old string only once the new one is allocated; an empty or absent
// field gives an allocated empty string, not null. StoreText relies on that difference: empty
// clears the target, null leaves it alone.
void ReadField(HWND dialog, int id, WCHAR** text) {
    HWND field = GetDlgItem(dialog, id);
    const int length = field ? GetWindowTextLengthW(field) : 0;
    auto* copy = static_cast<WCHAR*>(malloc((static_cast<size_t>(length) + 1) * sizeof(WCHAR)));
    if (!copy)
        return;
    copy[0] = 0;
    if (field && length > 0)
        GetWindowTextW(field, copy, length + 1);
    free(*text);
    *text = copy;
}

} // namespace

void FindReplaceReadFields(FindReplaceRecord* record, HWND dialog) {
    if (!record)
        return;
    ReadField(dialog, kFindReplaceFindField, &record->findText);
    ReadField(dialog, kFindReplaceReplaceField, &record->replaceText);
}

namespace {

void StoreText(const WCHAR* from, VString* to) {
    if (!from || !to)
        return;
    uint32_t length = 0;
    while (from[length])
        ++length;
    if (length == 0)
        to->Clear();
    else
        (void)to->SetWide(from, length, kVStringUtf16LE);
}

} // namespace

void FindReplaceReadTexts(HWND dialog, VString* findText, VString* replaceText) {
    // Both pointers must start null, because ReadField frees whatever the record held before.
    FindReplaceRecord record;
    FindReplaceReadFields(&record, dialog);
    StoreText(record.findText, findText);
    StoreText(record.replaceText, replaceText);
    // StoreText frees nothing, so the record's strings are released here; free accepts a null one.
    std::free(record.findText);
    std::free(record.replaceText);
}
