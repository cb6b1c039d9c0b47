// Shared pieces of the stream tests: a work stream on a file of the test device and a listener that
// records the stream notices.
#pragma once

#include "foundation/messaging/DMessage.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/StreamNotices.h"
#include "word/model/testing/StreamTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace scribon {

struct RecordedNotice {
    uint32_t type;
    uint32_t position;
    int32_t delta;
    IQelShiftStream* stream;
    uint32_t streamId;
};

class NoticeRecorder : public IListener {
public:
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        if (key != kStreamNoticeKey) return 0;
        auto* notice = static_cast<DStreamNotifyMessage*>(message);
        notices.push_back({message->GetType(), notice->position, notice->delta, notice->stream, notice->streamId});
        return failWith;
    }
    std::vector<RecordedNotice> notices;
    QelError failWith = 0;
};

// A DStream on "\Temp\<name>" with the given content, opened read-write.
inline DStream* MakeWorkStream(const std::string& hostTempFolder, const char16_t* devicePath,
                               const std::string& content) {
    std::filesystem::create_directories(hostTempFolder);
    auto* stream = new DStream();
    if (stream->file.SetPath(devicePath) || stream->file.CreateEmptyFile() || stream->file.Open(kVFileReadWrite) ||
        stream->file.SetBufferSize(4096) ||
        (!content.empty() && stream->file.Write(uint32_t(content.size()), content.data(), nullptr))) {
        stream->Release();
        return nullptr;
    }
    return stream;
}

// The stream's bytes from its start, as WholeStreamBytes reads them.
inline std::string StreamBytes(DStream* stream) {
    return WholeStreamBytes(stream);
}

}  // namespace scribon
