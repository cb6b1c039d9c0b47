// The dialogs' commands over the document controller.
#include "word/app/dialogs/IWordDialogController.h"

#include "word/app/controller/DWordDocController.h"

// Passes the dialogs' requests on to the document controller and returns its error codes
// unchanged. Every method first checks the controller pointer; when it is null the answer is
// docCtrlErrNULLPointer and the output arguments stay untouched. The macro expands to the whole
// return statement, so it fits only methods that have nothing to do after the call. GetListFormat
// is written out because it converts a result before returning.
#define WORD_DIALOG_FORWARD(call) return controller ? controller->call : docCtrlErrNULLPointer

namespace scribon {

QelError DWordDialogController::GetCharacterFormat(DCharFormat* format) {
    WORD_DIALOG_FORWARD(GetCharacterFormat(format));
}

QelError DWordDialogController::ApplyCharacterFormat(DCharFormat* format) {
    WORD_DIALOG_FORWARD(ApplyCharacterFormat(format));
}

QelError DWordDialogController::GetFontCount(uint32_t* count) {
    WORD_DIALOG_FORWARD(GetFontCount(count));
}

QelError DWordDialogController::GetFontName(uint32_t index, VString* name) {
    WORD_DIALOG_FORWARD(GetFontName(index, name));
}

QelError DWordDialogController::GetParagraphFormat(DParaFormat* format) {
    WORD_DIALOG_FORWARD(GetParagraphFormat(format));
}

QelError DWordDialogController::ApplyParagraphFormat(DParaFormat* format) {
    WORD_DIALOG_FORWARD(ApplyParagraphFormat(format));
}

QelError DWordDialogController::CreateListManager(IListManager** manager) {
    WORD_DIALOG_FORWARD(CreateListManager(manager));
}

// Without a controller this returns before writing *continueList, so callers must check the error
// before reading it. Passing null for continueList skips that answer.
QelError DWordDialogController::GetListFormat(IListFormat** format, uint8_t* continueList) {
    if (!controller)
        return docCtrlErrNULLPointer;
    uint8_t restart = 0;
    // The controller reports whether the list restarts, and the dialogs want the opposite. Success
    // with a format and restart 0 gives 1; restart 1, a null *format or an error gives 0.
    const QelError e = controller->GetListFormat(format, &restart, nullptr);
    // A paragraph that heads its list starts it again; any other list paragraph goes on with it.
    if (continueList)
        *continueList = e == kQelOk && format && *format && !restart ? 1 : 0;
    return e;
}

// Whether the list can be continued is answered by asking if the selection is in that list.
QelError DWordDialogController::CanContinueList(IListFormat* format, IListManager* manager, uint8_t* can) {
    WORD_DIALOG_FORWARD(IsSelectionInList(format, manager, can));
}

QelError DWordDialogController::ApplyListFormat(IListFormat* format, IListManager* manager,
                                                uint8_t continueList) {
    WORD_DIALOG_FORWARD(ApplyListFormat(format, manager, continueList));
}

QelError DWordDialogController::GetBookmarkCount(uint32_t* count) {
    WORD_DIALOG_FORWARD(GetBookmarkCount(count));
}

QelError DWordDialogController::GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) {
    WORD_DIALOG_FORWARD(GetBookmarkName(index, name, flags));
}

QelError DWordDialogController::RenameBookmark(uint32_t index, const VString* name) {
    WORD_DIALOG_FORWARD(RenameBookmark(index, name));
}

QelError DWordDialogController::DeleteBookmark(uint32_t index) {
    WORD_DIALOG_FORWARD(DeleteBookmark(index));
}

QelError DWordDialogController::ValidateBookmarkName(const VString* name, uint8_t* valid, uint8_t* exists) {
    WORD_DIALOG_FORWARD(ValidateBookmarkName(name, valid, exists));
}

QelError DWordDialogController::InsertBookmark(const VString* name) {
    WORD_DIALOG_FORWARD(InsertBookmark(name));
}

QelError DWordDialogController::GetSelectionAsFindText(VString* text) {
    WORD_DIALOG_FORWARD(GetSelectionAsFindText(text));
}

// The array parameter is really a plain pointer, so the size 4 is not enforced by the compiler.
// The caller must supply room for four values, as DWordCountDialog::FillCounts does.
QelError DWordDialogController::GetWordCount(uint32_t counts[4]) {
    WORD_DIALOG_FORWARD(GetWordCount(counts));
}

QelError DWordDialogController::IsCommandEnabled(uint32_t query, uint8_t* enabled) {
    WORD_DIALOG_FORWARD(IsCommandEnabled(query, enabled));
}

// Columns come before rows here and in the forwarded call; both are uint32_t, so swapped arguments
// would compile unnoticed.
QelError DWordDialogController::InsertTable(uint32_t columns, uint32_t rows) {
    WORD_DIALOG_FORWARD(InsertTable(columns, rows));
}

}  // namespace scribon
