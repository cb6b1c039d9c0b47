// What the word model asks of the program's platform object: where its work files live, whether a file
// exists, whether discarded work files are kept, and the resource manager that shows message boxes.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VFile;

// The message-box service of the program's resource manager.
class IModelResourceManager {
public:
    virtual ~IModelResourceManager() = default;
    // caption and text are cp1252; a null caption takes the style's default; resultOut may be null.
    [[nodiscard]] virtual QelError ShowMessageBox(uint32_t style, const char* caption, const char* text,
                                                  uint32_t buttons, uint32_t* resultOut) = 0;
};

class IPlatformModelExtender {
public:
    virtual ~IPlatformModelExtender() = default;
    // Gives file the path of the work file of this cp1252 name in the program's temporary folder.
    [[nodiscard]] virtual QelError SetTempFilePath(VFile* file, const char* name) = 0;
    [[nodiscard]] virtual QelError FileExists(VFile* file, uint8_t* out) = 0;
    // Whether discarded work files are emptied and kept rather than deleted.
    virtual uint8_t KeepsTempFiles() = 0;
    // Borrowed; null when the program has none.
    virtual IModelResourceManager* GetResourceManager(uint32_t argument) = 0;
};
