// What the word models ask of the program's platform object: the listener map their notices go out on,
// the timer manager of the change timer, work files in the program's temporary folder, file and zlib
// streams, the free storage and the classification of error codes, and the resource manager that shows
// message boxes. The word program's DPlatformExtenderWin implements it; the operations are in the
// order the platform object declares them.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VFile;
class IQelStream;
class IQelFileStream;
class ITimerManager;
struct CallbackList;
struct ListenerMap;

// The message-box service of the program's resource manager.
class IModelResourceManager {
public:
    virtual ~IModelResourceManager() = default;
    // Shows message number `message` of the model's message table (6 work files lost, 7 read-only
    // document, 8 work restored, 9 storage low); resultOut (may be null) := 1 for OK, 2 for Cancel.
    [[nodiscard]] virtual QelError ShowMessage(uint32_t message, uint32_t* resultOut) = 0;
    // caption and text are cp1252; a null caption takes the style's default; resultOut may be null.
    [[nodiscard]] virtual QelError ShowMessageBox(uint32_t style, const char* caption, const char* text,
                                                  uint32_t buttons, uint32_t* resultOut) = 0;
};

// State word of the callback list once the program's main window is fully set up.
constexpr uint32_t kPlatformReadyState = 3;

class IPlatformModelExtender {
public:
    virtual ~IPlatformModelExtender() = default;
    // The listener map (message dispatcher) the model posts its notices on; borrowed.
    virtual ListenerMap* GetListenerMap() = 0;
    // The callback list; its state word is kPlatformReadyState once the main window is set up. Borrowed.
    virtual CallbackList* GetCallbackList() = 0;
    // Borrowed; null when the program has none.
    virtual IModelResourceManager* GetResourceManager(uint32_t argument) = 0;
    // Borrowed; null when the program has none (no change timer then runs).
    virtual ITimerManager* GetTimerManager() = 0;
    // A new file stream with one reference, nothing attached.
    [[nodiscard]] virtual QelError CreateFileStream(IQelFileStream** streamOut) = 0;
    // A new zlib stream with one reference; an error means that none is available.
    [[nodiscard]] virtual QelError CreateZlibStream(IQelStream** streamOut) = 0;
    // Gives a zlib stream that CreateZlibStream made its zlib-wrapped source (the zlib stream keeps a
    // reference and rewinds it), before its first read. A platform without zlib streams has none to feed.
    [[nodiscard]] virtual QelError SetZlibSource(IQelStream* zlibStream, IQelStream* source) {
        (void)zlibStream;
        (void)source;
        return generalErrUnknownProc;
    }
    // As SetZlibSource, for a source of raw deflate data (a zip entry's).
    [[nodiscard]] virtual QelError SetRawDeflateSource(IQelStream* zlibStream, IQelStream* source) {
        (void)zlibStream;
        (void)source;
        return generalErrUnknownProc;
    }
    // Gives file the path of the work file of this cp1252 name in the program's temporary folder.
    [[nodiscard]] virtual QelError SetTempFilePath(VFile* file, const char* name) = 0;
    // (also called TempFileExists)
    [[nodiscard]] virtual QelError FileExists(VFile* file, uint8_t* out) = 0;
    // Whether discarded work files are emptied and kept rather than deleted.
    virtual uint8_t KeepsTempFiles() = 0;
    // Moves the work file fromName onto toName, replacing it; nothing when the names are equal.
    [[nodiscard]] virtual QelError RenameTempFile(const char* fromName, const char* toName) = 0;
    // The text kind (8 UTF-8, 9 UTF-16LE, 10 UTF-16BE) and line end (1 LF, 2 CR, 3 CR LF) of a text save
    // without a chosen one.
    virtual uint32_t GetDefaultTextEncoding() = 0;
    virtual uint32_t GetDefaultLineEnd() = 0;
    // The VString encoding of the device's code page.
    virtual uint32_t GetSystemEncoding() = 0;
    // Free bytes on the storage of file (or of the temporary folder when null); 0xFFFFFFFF when the
    // platform does not measure it.
    [[nodiscard]] virtual QelError GetFreeStorage(VFile* file, uint32_t* bytesOut) = 0;
    virtual uint8_t IsMemoryError(QelError code) = 0;
    virtual uint8_t IsStorageFullError(QelError code) = 0;
    // Progress of a long paste: begin (largeFile set when worth showing), a step per reader position,
    // end. cancelOut 1 asks the paste to stop.
    virtual void BeginProgress(uint8_t largeFile) = 0;
    [[nodiscard]] virtual QelError StepProgress(uint32_t position, uint8_t* cancelOut) = 0;
    virtual void EndProgress() = 0;
};
