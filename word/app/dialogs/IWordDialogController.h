// The document commands Scribon's dialogs use, as the document controller offers them. The program
// hands the dialogs DWordDialogController over its DWordDocController; tests hand them a double.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/text/VString.h"

#include <cstdint>

namespace scribon {

class DCharFormat;
class DParaFormat;
class IListFormat;
class IListManager;
class DWordDocController;

// Bookmark flags of GetBookmarkName: names the manager leaves out.
enum : uint32_t {
    kBookmarkHidden = 1, // the name begins with "_"
    kBookmarkEmptyName = 2,
    kBookmarkOutOfRange = 4, // its range lies outside the document
};

// Counts of GetWordCount, in this order.
enum : uint32_t {
    kWordCountWords = 0,
    kWordCountCharacters = 1,       // without spaces
    kWordCountCharactersSpaces = 2, // with spaces
    kWordCountParagraphs = 3,
};

// IsCommandEnabled's query for inserting a table.
constexpr uint32_t kQueryInsertTable = 2;

class IWordDialogController {
public:
    virtual ~IWordDialogController() = default;
    // Formats of the selection and their application; only valid properties apply.
    [[nodiscard]] virtual QelError GetCharacterFormat(DCharFormat* format) = 0;
    [[nodiscard]] virtual QelError ApplyCharacterFormat(DCharFormat* format) = 0;
    [[nodiscard]] virtual QelError GetFontCount(uint32_t* count) = 0;
    [[nodiscard]] virtual QelError GetFontName(uint32_t index, VString* name) = 0;
    [[nodiscard]] virtual QelError GetParagraphFormat(DParaFormat* format) = 0;
    [[nodiscard]] virtual QelError ApplyParagraphFormat(DParaFormat* format) = 0;
    // Lists: a new manager (the caller releases it with delete); the selection's list format (a new
    // reference or null) and whether the selection already is in a list; whether a preceding list of
    // a format exists; applying a format (null removes list formatting).
    [[nodiscard]] virtual QelError CreateListManager(IListManager** manager) = 0;
    [[nodiscard]] virtual QelError GetListFormat(IListFormat** format, uint8_t* continueList) = 0;
    [[nodiscard]] virtual QelError CanContinueList(IListFormat* format, IListManager* manager,
                                                   uint8_t* can) = 0;
    [[nodiscard]] virtual QelError ApplyListFormat(IListFormat* format, IListManager* manager,
                                                   uint8_t continueList) = 0;
    // Bookmarks.
    [[nodiscard]] virtual QelError GetBookmarkCount(uint32_t* count) = 0;
    [[nodiscard]] virtual QelError GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) = 0;
    [[nodiscard]] virtual QelError RenameBookmark(uint32_t index, const VString* name) = 0;
    [[nodiscard]] virtual QelError DeleteBookmark(uint32_t index) = 0;
    [[nodiscard]] virtual QelError ValidateBookmarkName(const VString* name, uint8_t* valid,
                                                        uint8_t* exists) = 0;
    [[nodiscard]] virtual QelError InsertBookmark(const VString* name) = 0;
    // Find, counts and tables.
    [[nodiscard]] virtual QelError GetSelectionAsFindText(VString* text) = 0;
    [[nodiscard]] virtual QelError GetWordCount(uint32_t counts[4]) = 0;
    [[nodiscard]] virtual QelError IsCommandEnabled(uint32_t query, uint8_t* enabled) = 0;
    [[nodiscard]] virtual QelError InsertTable(uint32_t columns, uint32_t rows) = 0;
};

// The dialogs' commands over the program's document controller (borrowed), each its own command.
class DWordDialogController final : public IWordDialogController {
public:
    explicit DWordDialogController(DWordDocController* controller) : controller(controller) {}
    QelError GetCharacterFormat(DCharFormat* format) override;
    QelError ApplyCharacterFormat(DCharFormat* format) override;
    QelError GetFontCount(uint32_t* count) override;
    QelError GetFontName(uint32_t index, VString* name) override;
    QelError GetParagraphFormat(DParaFormat* format) override;
    QelError ApplyParagraphFormat(DParaFormat* format) override;
    QelError CreateListManager(IListManager** manager) override;
    QelError GetListFormat(IListFormat** format, uint8_t* continueList) override;
    QelError CanContinueList(IListFormat* format, IListManager* manager, uint8_t* can) override;
    QelError ApplyListFormat(IListFormat* format, IListManager* manager, uint8_t continueList) override;
    QelError GetBookmarkCount(uint32_t* count) override;
    QelError GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) override;
    QelError RenameBookmark(uint32_t index, const VString* name) override;
    QelError DeleteBookmark(uint32_t index) override;
    QelError ValidateBookmarkName(const VString* name, uint8_t* valid, uint8_t* exists) override;
    QelError InsertBookmark(const VString* name) override;
    QelError GetSelectionAsFindText(VString* text) override;
    QelError GetWordCount(uint32_t counts[4]) override;
    QelError IsCommandEnabled(uint32_t query, uint8_t* enabled) override;
    QelError InsertTable(uint32_t columns, uint32_t rows) override;

private:
    DWordDocController* controller;
};

}  // namespace scribon
