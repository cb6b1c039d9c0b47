// The slideshow's resource manager: texts by string number, message boxes by message number or record, and
// the note-marker bitmap for the canvas manager. Its IModelResourceManager face serves the slide models'
// notices (their numbers are this table's messages) and their own message boxes.
#pragma once

#include "foundation/ErrorCodes.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
// LoadString is a name of the host's resource calls too; taking its definition here keeps the member's name
// the same in every file that sees this class.
#include "wince/Resource.h"

#include <cstdint>

class VString;

namespace vistrel {

// Message kinds, which also choose the icon and the default caption.
enum : uint32_t {
    kPresMessageInformation = 0,
    kPresMessageQuestion = 1,
    kPresMessageWarning = 2,
    kPresMessageError = 3,
};

// One message: kind, caption string number (0: the kind's default caption), text string number, and
// okCancel 1 for a box with OK and Cancel (else OK only).
struct PresMessageRecord {
    uint32_t kind;
    uint32_t caption;
    uint32_t text;
    uint32_t okCancel;
};

// String numbers 1 to 4 are the default captions of the four kinds; the table runs to 24.
constexpr uint32_t kPresStringCount = 24;
// Messages 1 to 12.
constexpr uint32_t kPresMessageCount = 12;

// The string resource id behind string number (1-24), or 0 for a number outside the table.
uint32_t PresStringResourceId(uint32_t number);

class DResourceManager : public IModelResourceManager {
public:
    // textOut := string number's text as UTF-16; a number outside 1-24 gives "Missing String Resource!".
    // ssResourcesErrInvalidParam without textOut; failures to load are passed up.
    [[nodiscard]] virtual QelError LoadString(uint32_t number, VString* textOut) = 0;
    // Shows message number of the table (nothing when that very message is being shown: answer 0); an
    // unknown number shows the "Missing Resource!" box. resultOut (may be null): 1 OK, 2 Cancel.
    [[nodiscard]] virtual QelError ShowMessageById(uint32_t message, uint32_t* resultOut) = 0;
    [[nodiscard]] virtual QelError ShowMessageRecord(const PresMessageRecord* record, uint32_t* resultOut) = 0;
    // caption may be null (the kind's default caption); okCancel 1 offers OK and Cancel.
    // resultOut (may be null): 2 when OK and Cancel were offered and OK was not chosen, else 1.
    [[nodiscard]] virtual QelError ShowMessage(uint32_t kind, const VString* caption, const VString* text,
                                               uint32_t okCancel, uint32_t* resultOut) = 0;

    // The models' face: ShowMessage (number) is ShowMessageById, ShowMessageBox takes cp1252 texts.
    [[nodiscard]] QelError ShowMessage(uint32_t message, uint32_t* resultOut) override {
        return ShowMessageById(message, resultOut);
    }
    [[nodiscard]] QelError ShowMessageBox(uint32_t style, const char* caption, const char* text, uint32_t buttons,
                                          uint32_t* resultOut) override;
};

}  // namespace vistrel
