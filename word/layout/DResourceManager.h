// The word program's resource manager: texts by string kind, message boxes, and the identifiers of the
// bitmaps drawn in the text. It is also the message-box service of the document model.
#pragma once

#include "foundation/ErrorCodes.h"
#include "appshell/workfiles/IPlatformModelExtender.h"

#include <cstdint>

class VString;

namespace scribon {

struct WordMessageRecord;

// Message-box styles: the default caption and icon.
enum : uint32_t {
    kMessageStyleInformation = 0,
    kMessageStyleQuestion = 1,
    kMessageStyleWarning = 2,
    kMessageStyleError = 3,
};

class DResourceManager : public IModelResourceManager {
public:
    // The text of a string kind (1-24); an unknown kind gives "Missing String Resource!".
    [[nodiscard]] virtual QelError GetString(uint32_t kind, VString* textOut) = 0;
    // ShowMessage (the model's numbered messages) comes from IModelResourceManager.
    [[nodiscard]] virtual QelError ShowMessageRecord(const WordMessageRecord* record, uint32_t* answerOut) = 0;
    // caption may be null (the style's default); buttons 1: OK and Cancel. answerOut: 1 OK, 2 Cancel.
    [[nodiscard]] virtual QelError MessageBox(uint32_t style, const VString* caption, const VString* text,
                                              uint32_t buttons, uint32_t* answerOut) = 0;
    [[nodiscard]] virtual QelError GetBitmapId(uint32_t kind, uint32_t* idOut) = 0;
};

}  // namespace scribon
