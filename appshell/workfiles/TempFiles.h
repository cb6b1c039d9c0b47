// The word models' work files: named by the document id followed by the file's own name (the id and
// "GChange.qel", say) in the program's temporary folder, and the notice that a feature is unavailable.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class IPlatformModelExtender;
class VFile;

// Sets the path for prefix + name and creates the file empty (left closed).
[[nodiscard]] QelError TempFileCreate(IPlatformModelExtender* extender, VFile* file, const char* name,
                                      const char* prefix);
// Sets the path, creates the file empty when create is set, and opens it read-write; a missing file is
// not an error (the file stays closed).
[[nodiscard]] QelError TempFileOpen(IPlatformModelExtender* extender, VFile* file, const char* name,
                                    const char* prefix, bool create);
// Closes the file; with discard it is deleted, or emptied and kept when the extender keeps work files.
[[nodiscard]] QelError TempFileClose(IPlatformModelExtender* extender, VFile* file, bool discard);
// Cuts the file at its position when that lies before the end (records after the undo point go).
[[nodiscard]] QelError TempFileTrimAtPosition(VFile* file);
// Shows "This functionality is currently not available"; always 0.
[[nodiscard]] QelError ShowUnavailableNotice(IPlatformModelExtender* extender, uint32_t argument);

// Files that replace a user's document only once they are complete. SiblingFileCreate gives sibling the
// path of a new, empty file in target's folder (so that the replace is a rename on one storage), left
// closed. SiblingFileReplace closes sibling and moves it onto target's path (write-through); target is
// closed first. On failure the sibling is deleted and the target is left as it was.
[[nodiscard]] QelError SiblingFileCreate(const VFile* target, VFile* sibling);
[[nodiscard]] QelError SiblingFileReplace(VFile* sibling, VFile* target);
