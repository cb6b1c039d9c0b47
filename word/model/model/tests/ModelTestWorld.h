// What the model base's tests stand on: a test device, the platform double with a fake timer manager, a
// listener that records every notice the model sends (and answers password requests from a script),
// and helpers that write source documents and read work files.
#pragma once

#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/messaging/MessageChannels.h"
#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "foundation/messaging/DPasswordMessage.h"
#include "word/model/messages/SelectionMessages.h"
#include "word/model/model/DWordState.h"
#include "appshell/workfiles/testing/TestModelExtender.h"
#include "word/model/testing/WorkFileTestModel.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

// One-shot timers that fire only when a test says so.
class FakeTimers : public ITimerManager {
public:
    struct Timer {
        uint32_t id;
        uint32_t elapse;
        ITimerManagerCallback* callback;
        uintptr_t value;
    };
    QelError StartTimer(uint32_t elapseMs, ITimerManagerCallback* callback, uintptr_t value,
                        uint32_t* idOut) override {
        if (failStart) return failStart;
        pending.push_back(Timer{nextId, elapseMs, callback, value});
        ++started;
        *idOut = nextId++;
        return kQelOk;
    }
    QelError StartTimerWithCallback(uint32_t, TimerCallbackFunction, uintptr_t, uint32_t*) override {
        return generalErrNotImplemented;
    }
    QelError StopTimer(uint32_t id) override {
        ++stopped;
        pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const Timer& t) { return t.id == id; }),
                      pending.end());
        return kQelOk;
    }
    QelError IsTimerActive(uint32_t id, uint8_t* activeOut) override {
        *activeOut = std::any_of(pending.begin(), pending.end(), [&](const Timer& t) { return t.id == id; });
        return kQelOk;
    }
    // Fires the oldest pending timer; false when none is pending.
    bool FireOldest() {
        if (pending.empty()) return false;
        const Timer t = pending.front();
        pending.erase(pending.begin());
        t.callback->OnTimer(t.id, t.value);
        return true;
    }
    std::vector<Timer> pending;
    uint32_t nextId = 100, started = 0, stopped = 0;
    QelError failStart = 0;
};

struct Notice {
    uint32_t channel = 0;
    uint32_t type = 0;
    uint32_t story = 0;
    std::vector<CpRange> spans;
    uint32_t position = 0;
    uint32_t phase = 0;
    uint32_t caret = 0;
    uint32_t value = 0;
    uint32_t flags = 0;
    uint32_t kind = 0;
    DDataChangeEntry main{};
};

// Records every notice in order. Password requests are answered from `answers` (an empty optional-like
// entry with answered 0 leaves the request unanswered).
class ModelNoticeRecorder : public IListener {
public:
    struct Answer {
        std::u16string password;
        uint8_t answered;
        uint8_t cancelled;
    };
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        if (!keepNotices && message->GetType() != kMessagePassword) return failWith;
        Notice n;
        n.channel = key;
        n.type = message->GetType();
        switch (message->GetType()) {
        case kMessageSelectionChange: {
            auto* m = static_cast<DSelectionChangeMessage*>(message);
            n.story = m->story;
            n.spans.assign(m->ranges, m->ranges + m->rangeCount);
            n.caret = m->caretArgument;
            break;
        }
        case kMessageCursorChange: {
            auto* m = static_cast<DCursorChangeMessage*>(message);
            n.story = m->story;
            n.position = m->caretPosition;
            n.phase = m->phase;
            n.caret = m->caretArgument;
            break;
        }
        case kMessageShowSelection: n.value = static_cast<DShowSelectionMessage*>(message)->value; break;
        case kMessageDataChange: {
            auto* m = static_cast<DDataChangeMessage*>(message);
            n.flags = m->flags;
            n.kind = m->changeKind;
            n.main = m->entries[0];
            break;
        }
        case kMessagePassword: {
            auto* m = static_cast<DPasswordMessage*>(message);
            retries.push_back(m->retry);
            if (keepPasswordMessage && !kept) {
                m->AddRef();
                kept = m;
            }
            if (answers.empty()) {
                *m->cancelled = 1;
            } else {
                const Answer a = answers.front();
                answers.erase(answers.begin());
                if (m->password->SetWide(a.password.data(), uint32_t(a.password.size()), 1)) return generalErrMemoryError;
                *m->answered = a.answered;
                *m->cancelled = a.cancelled;
            }
            break;
        }
        default: break;
        }
        notices.push_back(n);
        return failWith;
    }
    ~ModelNoticeRecorder() override {
        if (kept) kept->Release();
    }
    // The types of the notices since the last Clear, in order.
    std::vector<uint32_t> Types() const {
        std::vector<uint32_t> t;
        for (const Notice& n : notices) t.push_back(n.type);
        return t;
    }
    void Clear() { notices.clear(); }

    std::vector<Notice> notices;
    std::vector<Answer> answers;
    std::vector<uint32_t> retries;
    QelError failWith = 0;
    bool keepPasswordMessage = false;
    // False: notices are answered but not kept (a benchmark's thousands of keys measure the model, not
    // this list).
    bool keepNotices = true;
    DPasswordMessage* kept = nullptr;
};

class ModelWorld {
public:
    ModelWorld() {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/My Documents"));
        extender.timers = &timers;
        for (uint32_t channel : {kChannelPassword, kChannelChange, kChannelSelection, kChannelDataChange,
                                 kChannelShowSelection})
            (void)ListenerMapAdd(&extender.listeners, channel, &recorder);
    }
    ~ModelWorld() { ListenerMapClear(&extender.listeners); }

    static std::u16string DevicePath(const std::string& name) {
        std::u16string p = u"\\My Documents\\";
        for (char c : name) p += char16_t(c);
        return p;
    }
    std::string HostPath(const std::string& name) const { return device.HostPath("/My Documents/" + name); }
    bool WriteDocument(const std::string& name, const std::u16string& text, uint32_t flags = 0) {
        return WriteHostFile(HostPath(name), MakeTestSource(text, flags));
    }
    std::string ReadDocument(const std::string& name) const {
        std::string s;
        if (!ReadHostFile(HostPath(name), s)) return "<missing>";
        return s;
    }
    // The text of a document file in either form; "<bad>" when it is no whole document.
    std::u16string DocumentText(const std::string& name) const {
        std::u16string text;
        if (!TestDocumentText(ReadDocument(name), &text)) return u"<bad>";
        return text;
    }
    std::string WorkFile(const char* id, const char* name) const {
        std::string s;
        if (!ReadHostFile(device.HostPath(std::string("/Temp/") + id + name), s)) return "<missing>";
        return s;
    }
    bool WorkFileExists(const char* id, const char* name) const {
        return std::filesystem::exists(device.HostPath(std::string("/Temp/") + id + name));
    }

    // A new model loading a document for the first time.
    QelError Load(std::unique_ptr<WorkFileTestModel>& model, const std::string& name, uint32_t* loadFlags = nullptr) {
        model = std::make_unique<WorkFileTestModel>();
        VFile file;
        QelError e = file.SetPath(DevicePath(name).c_str());
        uint32_t flags = 0;
        if (e == kQelOk) e = model->LoadDocument(&file, &extender, 0, 0, nullptr, loadFlags ? loadFlags : &flags, 0);
        return e;
    }
    // A new model reopening a document under a known id.
    QelError Open(std::unique_ptr<WorkFileTestModel>& model, const std::string& name, DocumentId id, uint32_t mode) {
        model = std::make_unique<WorkFileTestModel>();
        VFile file;
        QelError e = file.SetPath(DevicePath(name).c_str());
        if (e == kQelOk) e = model->OpenDocument(&file, &extender, &id, nullptr, mode);
        return e;
    }

    TestDevice device;
    FakeTimers timers;
    ModelNoticeRecorder recorder;
    TestModelExtender extender;
};

inline std::string IdText(WorkFileTestModel& model) { return model.documentIdText; }

inline bool SameFilePathForTest(const VFile* file, const std::u16string& path) {
    return file && file->path && std::u16string(file->path) == path;
}

// The status word of a saved-state file's bytes (0xFFFF when it is too short).
inline uint32_t StatusOf(const std::string& state) {
    if (state.size() < 6) return 0xFFFF;
    return uint8_t(state[4]) | uint32_t(uint8_t(state[5])) << 8;
}

}  // namespace scribon
