// pptdump's edit script for Open XML presentations: the file is opened by the model and the script's lines
// run in order, each printing "LINE: ok" or "LINE: error 0x...". Verbs:
//   edit PART N TEXT        insert TEXT at the start of the N-th (0-based) <a:t> of PART, one change
//   texts PART              prints "texts PART "RUN" ..." (the part's <a:t> contents as the model holds them)
//   modified                prints "modified 0" or "modified 1"
//   save | saveas FILE | savecopy FILE
//   suspend | resume        keep the work in the saved state; open it again (the model answers "restore")
//   close                   end the work and discard it; "open" opens the document again
//   kill                    drop the model as a killed run leaves it (nothing closed); "resume" recovers
//   open
// and every line of the model's own edits (PptxModelLines.h: select, type, enter, backspace, delete, cut,
// copy, paste, replace, replaceall, demote, promote, undo, redo, text, slide ...), the clipboard being
// "pptdump_clipboard.bin" beside the document.
// Afterwards the document as the script left it is dumped (PptxDumpFile) with the texts of its slides.
#pragma once

#include <string>

class TestModelExtender;

namespace vistrel {

// hostPath is edited in place (and may move with saveas). Exit status: 0 when every line and the dump
// succeeded, 1 otherwise, 2 when the script cannot be read.
int PptxRunEditScript(TestModelExtender* services, const std::string& scriptPath, const std::string& hostPath,
                      std::string* out);

}  // namespace vistrel
