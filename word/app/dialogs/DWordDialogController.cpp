// The dialogs' commands over the document controller: its own commands where it has them, else the
// open model's, for the selection's story.
#include "word/app/dialogs/IWordDialogController.h"

#include "word/model/controller/DWordDocController.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/lists/IListFormat.h"
#include "word/model/model/StoryCpMapper.h"

namespace {

// The story the selection lies in; the main text when nothing is selected.
uint32_t SelectionStory(IModel* model) {
    uint32_t story = kStoryNone;
    if (model->GetSelectionStory(&story) != kQelOk || story == kStoryNone)
        story = kStoryMain;
    return story;
}

} // namespace

#define WORD_DIALOG_MODEL(name)                                                                              \
    IModel* name = controller ? controller->GetModel() : nullptr;                                            \
    if (!name)                                                                                               \
    return docCtrlErrNULLPointer

QelError DWordDialogController::GetCharacterFormat(DCharFormat* format) {
    WORD_DIALOG_MODEL(model);
    return model->GetCharacterFormat(SelectionStory(model), format);
}

QelError DWordDialogController::ApplyCharacterFormat(DCharFormat* format) {
    WORD_DIALOG_MODEL(model);
    return model->ApplyCharacterFormat(format);
}

QelError DWordDialogController::GetFontCount(uint32_t* count) {
    WORD_DIALOG_MODEL(model);
    return model->GetFontCount(count);
}

QelError DWordDialogController::GetFontName(uint32_t index, VString* name) {
    WORD_DIALOG_MODEL(model);
    FontDesc font;
    const QelError e = model->GetFontName(index, &font);
    return e != kQelOk ? e : name->Assign(&font.name);
}

QelError DWordDialogController::GetParagraphFormat(DParaFormat* format) {
    WORD_DIALOG_MODEL(model);
    return model->GetParagraphFormat(SelectionStory(model), format);
}

QelError DWordDialogController::ApplyParagraphFormat(DParaFormat* format) {
    WORD_DIALOG_MODEL(model);
    return model->ApplyParagraphFormat(format);
}

QelError DWordDialogController::CreateListManager(IListManager** manager) {
    WORD_DIALOG_MODEL(model);
    return model->CreateListManager(manager);
}

QelError DWordDialogController::GetListFormat(IListFormat** format, uint8_t* continueList) {
    WORD_DIALOG_MODEL(model);
    uint8_t restart = 0;
    const QelError e = model->GetListFormat(format, nullptr, &restart);
    // A paragraph that heads its list starts it again; any other list paragraph goes on with it.
    if (continueList)
        *continueList = e == kQelOk && format && *format && !restart ? 1 : 0;
    return e;
}

QelError DWordDialogController::CanContinueList(IListFormat* format, IListManager* manager, uint8_t* can) {
    WORD_DIALOG_MODEL(model);
    uint32_t listId = 0;
    const QelError e = model->GetSelectionListId(format, manager, &listId);
    *can = e == kQelOk && listId != 0 ? 1 : 0;
    return e;
}

QelError DWordDialogController::ApplyListFormat(IListFormat* format, IListManager* manager,
                                                uint8_t continueList) {
    WORD_DIALOG_MODEL(model);
    return model->ApplyListFormat(format, manager, continueList);
}

QelError DWordDialogController::GetBookmarkCount(uint32_t* count) {
    return controller ? controller->GetBookmarkCount(count) : docCtrlErrNULLPointer;
}

QelError DWordDialogController::GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) {
    WORD_DIALOG_MODEL(model);
    return model->GetBookmarkName(index, name, flags);
}

QelError DWordDialogController::RenameBookmark(uint32_t index, const VString* name) {
    WORD_DIALOG_MODEL(model);
    return model->RenameBookmark(index, name);
}

QelError DWordDialogController::DeleteBookmark(uint32_t index) {
    return controller ? controller->DeleteBookmark(index) : docCtrlErrNULLPointer;
}

QelError DWordDialogController::ValidateBookmarkName(const VString* name, uint8_t* valid, uint8_t* exists) {
    WORD_DIALOG_MODEL(model);
    return model->ValidateBookmarkName(name, valid, exists);
}

QelError DWordDialogController::InsertBookmark(const VString* name) {
    return controller ? controller->InsertBookmark(name) : docCtrlErrNULLPointer;
}

QelError DWordDialogController::GetSelectionAsFindText(VString* text) {
    WORD_DIALOG_MODEL(model);
    return model->GetSelectionAsFindText(text);
}

QelError DWordDialogController::GetWordCount(uint32_t counts[4]) {
    WORD_DIALOG_MODEL(model);
    return model->GetWordCount(counts);
}

QelError DWordDialogController::IsCommandEnabled(uint32_t query, uint8_t* enabled) {
    return controller ? controller->IsCommandEnabled(query, enabled) : docCtrlErrNULLPointer;
}

QelError DWordDialogController::InsertTable(uint32_t columns, uint32_t rows) {
    return controller ? controller->InsertTable(columns, rows) : docCtrlErrNULLPointer;
}
