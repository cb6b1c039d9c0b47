// Script lines that edit a presentation through the slideshow model's own operations (selection, typing,
// clipboard, replacing, levels, slide commands, undo and redo), shared by pptdump's .pptx edit script and
// the model-level edit tests. Verbs:
//   select SLIDE TEXT FROM [TO]  select in text object TEXT ("notes": the notes text) of slide SLIDE
//   type TEXT                  types TEXT key by key (\r Enter, \v line break, \t tab, \uXXXX any unit)
//   insert "TEXT"              replaces the selection by TEXT in one call
//   enter | backspace [N] | delete [N]
//   typing on|off | batch on|off
//   cut | copy | paste         through the clipboard file given to the runner (raw UTF-16LE)
//   replace "TEXT"             replaces the selected text
//   replaceall "FIND" "WITH"   replace-all through a finder that selects each match in the slide texts
//   demote | promote | undo | redo
//   text SLIDE TEXT            prints "text "..."" (the text object's characters, escaped as typed)
//   slide goto N               selects slide N (0-based) as a whole
//   slide new | slide duplicate | slide delete   the slide commands on the selected slide
//   slide order ID...          the slides in this order of slide ids
//   slide list                 prints "slides ID:TITLE ..." in list order
#pragma once

#include "foundation/ErrorCodes.h"

#include <string>

namespace vistrel {

class IModel;

// Script text: \r paragraph mark, \v line break, \t tab, \\ backslash, \uXXXX any UTF-16 unit.
std::u16string PptxScriptUnescape(const std::string& text);
// The reverse, for printed texts.
std::string PptxScriptEscape(const uint16_t* chars, uint32_t length);

// Runs one line; *handled is false (and nothing happens) when its verb is none of the above.
// clipboardHostPath is the host path of the clipboard file (made on first use).
[[nodiscard]] QelError PptxRunModelLine(IModel* model, const std::string& line, const std::string& clipboardHostPath,
                                        std::string* out, bool* handled);

}  // namespace vistrel
