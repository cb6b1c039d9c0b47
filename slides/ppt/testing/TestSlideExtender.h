// The slideshow's platform object for the models' tests: the model services are a TestModelExtender's
// (test-device work files, recorded notices, settable free storage), the slideshow's own operations answer
// what a test needs and nothing more. Reference counted like the real one; the test owns the first count.
#pragma once

#include "slides/model/IPlatformExtender.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

namespace vistrel {

// Passes the model services straight on to one TestModelExtender and answers the slideshow's own
// calls with null, an error or a fixed value. A test reaches the inner object through the public
// model member, to script or inspect what the code under test sees. The object can live on the
// stack, since dropping the last count does not delete it.
class TestSlideExtender final : public IPlatformExtender {
public:
    TestSlideExtender() = default;
    ~TestSlideExtender() override = default;

    uint32_t AddRef() override { return ++count; }
    // Stops at 0 and does not wrap, so one release too many still answers 0.
    uint32_t Release() override { return count > 0 ? --count : 0; }
    // Not to be mixed up with the overload below that takes an argument: this one has nothing to
    // give, the other passes on to the test double.
    DResourceManager* GetResourceManager() override { return nullptr; }
    QelError CreateSubRangeStream(IQelStream**) override { return generalErrNotImplemented; }
    QelError SetRawDeflateSourceWithSize(IQelStream*, IQelStream*, uint32_t) override {
        return generalErrNotImplemented;
    }
    // The same -1 for whatever is asked about; the first argument is ignored. Only a null out
    // pointer is refused.
    QelError GetInvalidValue(uint32_t, int32_t* valueOut) override {
        if (!valueOut)
            return generalErrInvalidParameter;
        *valueOut = -1;
        return kQelOk;
    }
    DCanvasManager* GetCanvasManager() override { return nullptr; }
    IScrollbarManager* GetScrollbarManager() override { return nullptr; }

    // The model services, all the test double's.
    ListenerMap* GetListenerMap() override { return model.GetListenerMap(); }
    CallbackList* GetCallbackList() override { return model.GetCallbackList(); }
    IModelResourceManager* GetResourceManager(uint32_t argument) override {
        return model.GetResourceManager(argument);
    }
    ITimerManager* GetTimerManager() override { return model.GetTimerManager(); }
    QelError CreateFileStream(IQelFileStream** streamOut) override { return model.CreateFileStream(streamOut); }
    QelError CreateZlibStream(IQelStream** streamOut) override { return model.CreateZlibStream(streamOut); }
    QelError SetTempFilePath(VFile* file, const char* name) override { return model.SetTempFilePath(file, name); }
    QelError FileExists(VFile* file, uint8_t* out) override { return model.FileExists(file, out); }
    uint8_t KeepsTempFiles() override { return model.KeepsTempFiles(); }
    QelError RenameTempFile(const char* fromName, const char* toName) override {
        return model.RenameTempFile(fromName, toName);
    }
    uint32_t GetDefaultTextEncoding() override { return model.GetDefaultTextEncoding(); }
    uint32_t GetDefaultLineEnd() override { return model.GetDefaultLineEnd(); }
    uint32_t GetSystemEncoding() override { return model.GetSystemEncoding(); }
    QelError GetFreeStorage(VFile* file, uint32_t* bytesOut) override { return model.GetFreeStorage(file, bytesOut); }
    uint8_t IsMemoryError(QelError code) override { return model.IsMemoryError(code); }
    uint8_t IsStorageFullError(QelError code) override { return model.IsStorageFullError(code); }
    void BeginProgress(uint8_t largeFile) override { model.BeginProgress(largeFile); }
    QelError StepProgress(uint32_t position, uint8_t* cancelOut) override {
        return model.StepProgress(position, cancelOut);
    }
    void EndProgress() override { model.EndProgress(); }

    // Held by value, so it lives exactly as long as the extender; pointers got through the
    // services above must not outlast it.
    TestModelExtender model;
    // Starts at 1 for the test's own count, so a model that balances its calls brings it back to
    // 1.
    uint32_t count = 1;
};

}  // namespace vistrel
