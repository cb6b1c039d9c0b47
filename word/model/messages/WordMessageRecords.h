// The word model's message records: which message box (style, caption, text, buttons) the resource
// manager shows for each of the model's numbered notices. The strings live in the language resource file.
#pragma once

#include <cstdint>

namespace scribon {

struct WordMessageRecord {
    uint32_t style;     // 0 information, 1 question, 2 warning, 3 error
    uint32_t captionId; // 0: the default caption of the style
    uint32_t textId;
    uint32_t buttons;   // 0 OK, 1 OK and Cancel
};

// The notices of a key the model refuses: one that would change text a document property fills (a .docx
// content control bound to the title), and one that would change text a key may not change there (a
// field's characters, hidden or protected text, or a place the text cannot go).
constexpr uint32_t kWordMessageBoundText = 11;
constexpr uint32_t kWordMessageTextKept = 12;

// Fills recordOut for a message number of the table and answers true; false for any other number.
// The resource manager's GetMessageRecord answers from here.
bool GetWordMessageRecord(uint32_t message, WordMessageRecord* recordOut);

}  // namespace scribon
