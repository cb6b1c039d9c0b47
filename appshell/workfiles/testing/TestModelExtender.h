// A test double of the platform object's model services: work files live in the test device's "\Temp"
// folder, notices go out on a listener map of its own, message boxes are recorded instead of shown, and
// the free storage is whatever the test sets.
#pragma once

#include "foundation/base/CallbackList.h"
#include "foundation/io/VFile.h"
#include "foundation/io/VFileStream.h"
#include "foundation/messaging/ListenerMap.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "appshell/workfiles/IPlatformModelExtender.h"

#include <deque>
#include <new>
#include <string>
#include <vector>

// Lets tests steer and watch the model code without a real platform. The public fields are both
// controls and records: a test sets the answers, the keep flag, the free storage or the zlib hooks
// before a call, and reads the counters and last values after it. The message-box double is a
// member of the extender and is lent out by pointer, so it lives as long as the extender does.
// File operations still reach the test device, so their errors come from there.
class TestModelResources : public IModelResourceManager {
public:
    // With answers holding 2 alone, the first call answers Cancel and the second OK. The queue
    // moves on even when resultOut is null, so a caller that ignores the answer still uses one up.
    QelError ShowMessage(uint32_t message, uint32_t* resultOut) override {
        messages.push_back(message);
        uint32_t answer = 1;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (resultOut)
            *resultOut = answer;
        return messageResult;
    }
    QelError ShowMessageBox(uint32_t style, const char* caption, const char* text, uint32_t buttons,
                            uint32_t* resultOut) override {
        ++shown;
        lastStyle = style;
        // Null texts are recorded as empty strings, so a test cannot tell a null caption from an
        // empty one.
        lastCaption = caption ? caption : "";
        lastText = text ? text : "";
        lastButtons = buttons;
        if (resultOut)
            *resultOut = 1;
        return 0;
    }
    int shown = 0;
    // Starting at 99 instead of 0, these tell a box of style 0 from no box at all.
    uint32_t lastStyle = 99, lastButtons = 99;
    std::string lastCaption, lastText;
    std::vector<uint32_t> messages; // the numbered messages shown, in order
    std::deque<uint32_t> answers;   // what ShowMessage answers in turn (1 once none is left)
    QelError messageResult = 0;     // what ShowMessage answers
};

class TestModelExtender : public IPlatformModelExtender {
public:
    // The list starts in the state of a main window that is fully set up; a test of the time
    // before that changes callbacks.state.
    TestModelExtender() { callbacks.state = kPlatformReadyState; }
    ~TestModelExtender() override {
        ListenerMapClear(&listeners);
        CallbackListClear(&callbacks);
    }

    ListenerMap* GetListenerMap() override { return &listeners; }
    CallbackList* GetCallbackList() override { return &callbacks; }
    IModelResourceManager* GetResourceManager(uint32_t) override {
        return withResources ? &resources : nullptr;
    }
    ITimerManager* GetTimerManager() override { return timers; }
    QelError CreateFileStream(IQelFileStream** streamOut) override {
        if (!streamOut)
            return generalErrInvalidParameter;
        *streamOut = new (std::nothrow) VFileStream();
        return *streamOut ? kQelOk : generalErrMemoryError;
    }
    QelError CreateZlibStream(IQelStream** streamOut) override {
        if (!streamOut)
            return generalErrInvalidParameter;
        *streamOut = makeZlibStream ? makeZlibStream() : nullptr;
        if (*streamOut)
            return kQelOk;
        // Null has two causes: without a factory there are no zlib streams at all, while a factory
        // that returned null counts as out of memory.
        return makeZlibStream ? generalErrMemoryError : generalErrUnknownProc; // no platform library here
    }
    QelError SetZlibSource(IQelStream* zlibStream, IQelStream* source) override {
        // This hook serves zlib-wrapped sources only. SetRawDeflateSource is not overridden, so it
        // answers generalErrUnknownProc from the base class whether or not the hook is set.
        if (!setZlibSource)
            return generalErrUnknownProc;
        return setZlibSource(zlibStream, source);
    }
    QelError SetTempFilePath(VFile* file, const char* name) override {
        if (file == nullptr || name == nullptr)
            return generalErrNULLPointer;
        return file->SetPath(TempPath(name).c_str());
    }
    QelError FileExists(VFile* file, uint8_t* out) override {
        bool exists = false;
        // out is written only on success; after an error it keeps the caller's value.
        if (QelError e = file->Exists(&exists))
            return e;
        *out = exists ? 1 : 0;
        return 0;
    }
    uint8_t KeepsTempFiles() override { return keeps; }
    QelError RenameTempFile(const char* fromName, const char* toName) override {
        if (!fromName || !toName)
            return generalErrNULLPointer;
        // Equal names succeed before the disk is touched, even when no such file exists.
        if (std::string(fromName) == toName)
            return kQelOk;
        if (!MoveFileExW(TempPath(fromName).c_str(), TempPath(toName).c_str(), MOVEFILE_REPLACE_EXISTING))
            return VFileErrorFromPlatform(GetLastError());
        return kQelOk;
    }
    uint32_t GetDefaultTextEncoding() override { return 8; }
    uint32_t GetDefaultLineEnd() override { return 3; }
    uint32_t GetSystemEncoding() override { return 3; }
    QelError GetFreeStorage(VFile*, uint32_t* bytesOut) override {
        if (!bytesOut)
            return generalErrInvalidParameter;
        *bytesOut = freeStorage;
        // The amount has been filled in even when an error is returned, so a test can set both at
        // once.
        return freeStorageError;
    }
    uint8_t IsMemoryError(QelError code) override {
        return code == generalErrMemoryError || code == vfileErrMemoryError || code == wordErrMemoryError ? 1
                                                                                                          : 0;
    }
    uint8_t IsStorageFullError(QelError code) override {
        // A file that cannot be created counts as full storage here, beside the codes that name
        // storage outright.
        return code == 112 || code == vfileErrOutOfStorageSpace || code == vfileErrCantCreateFile ||
                       code == wpdmErrNoStorageForRestore || code == docCtrlErrLowStorage
                   ? 1
                   : 0;
    }
    void BeginProgress(uint8_t) override { ++progressBegun; }
    QelError StepProgress(uint32_t, uint8_t* cancelOut) override {
        ++progressSteps;
        // With cancelAtStep at 3, steps 1 and 2 answer 0, and step 3 and later ones answer 1.
        // BeginProgress does not reset the count, so steps add up over several pastes on one
        // extender.
        if (cancelOut)
            *cancelOut = cancelAtStep && progressSteps >= cancelAtStep ? 1 : 0;
        return kQelOk;
    }
    void EndProgress() override { ++progressEnded; }

    static std::u16string TempPath(const char* name) {
        std::u16string path = u"\\Temp\\";
        // Each byte becomes one UTF-16 unit of the same value. The cast through uint8_t matters
        // where char is signed: 0xE9 stays 0x00E9 instead of becoming 0xFFE9.
        for (const char* p = name; *p; ++p)
            path += char16_t(uint8_t(*p));
        return path;
    }

    uint8_t keeps = 0;
    bool withResources = true;
    TestModelResources resources;
    ListenerMap listeners;
    CallbackList callbacks;
    ITimerManager* timers = nullptr; // borrowed; set by tests that run the change timer
    // Zlib streams, for tests that link the platform library's code; without them there are none.
    IQelStream* (*makeZlibStream)() = nullptr;
    QelError (*setZlibSource)(IQelStream* zlibStream, IQelStream* source) = nullptr;
    // Starts as the interface's mark for storage that is not measured; a test of low storage sets
    // a byte count.
    uint32_t freeStorage = 0xFFFFFFFF;
    QelError freeStorageError = 0;
    int progressBegun = 0, progressEnded = 0;
    uint32_t progressSteps = 0;
    uint32_t cancelAtStep = 0; // a progress step at or after this number (from 1) asks to cancel; 0 never
};
