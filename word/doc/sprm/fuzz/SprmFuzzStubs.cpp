// The fuzzer runs the engine without a Data stream (the provider is null), so the work-stream calls the
// engine links against never run; these stand-ins keep the fuzzer's build to the engine's own sources.
#include "word/model/streams/DStream.h"

namespace scribon {

QelError DStream::AllocateBlock(uint32_t, bool, bool, uint32_t*) { return wordErrMemoryError; }
QelError DStream::AddFreeBlock(uint32_t, uint32_t) { return wordErrMemoryError; }
QelError DStream::GetSize(uint32_t*) { return wordErrMemoryError; }
QelError DStream::Read(uint32_t, void*, uint32_t*) { return wordErrMemoryError; }
QelError DStream::Write(uint32_t, const void*, uint32_t*) { return wordErrMemoryError; }
QelError DStream::Seek(int32_t, uint32_t) { return wordErrMemoryError; }

}  // namespace scribon
