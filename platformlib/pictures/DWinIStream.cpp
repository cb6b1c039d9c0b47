// The COM stream the imaging service reads pictures through.
#include "platformlib/pictures/DWinIStream.h"

#include "foundation/io/IQelStream.h"

#include <cstdint>
#include <new>

// Presents a wrapped IQelStream as a COM IStream, passing reads, writes, seeks and size changes on
// to it and turning its error codes into HRESULTs. SetStream takes a reference that is held until
// another stream replaces it or this object goes. The object has its own count, starting at 1, and
// deletes itself at the last Release. Locking, Stat and Clone are refused, while Commit and Revert
// succeed without doing anything.
DWinIStream::~DWinIStream()
{
    if (stream != nullptr) stream->Release();
}

void DWinIStream::SetStream(IQelStream* s)
{
    // The new reference comes first, so that setting the stream already held can't destroy it in
    // between.
    if (s != nullptr) s->AddRef();
    if (stream != nullptr) stream->Release();
    stream = s;
}

HRESULT DWinIStream::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return static_cast<HRESULT>(generalErrNULLPointer);
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG DWinIStream::AddRef()
{
    return static_cast<ULONG>(++refCount);
}

ULONG DWinIStream::Release()
{
    // The local copy is needed because refCount no longer exists after the delete.
    LONG left = --refCount;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT DWinIStream::Read(void* buffer, ULONG count, ULONG* countRead)
{
    if (countRead != nullptr) *countRead = 0;
    if (stream == nullptr) return S_OK;
    uint32_t got = 0;
    // S_FALSE passes COM's success test, so the count of 0 set above is what shows that nothing
    // was read.
    if (stream->Read(count, buffer, &got) != kQelOk) return S_FALSE;
    if (countRead != nullptr) *countRead = got;
    return S_OK;
}

HRESULT DWinIStream::Write(const void* buffer, ULONG count, ULONG* countWritten)
{
    uint32_t written = 0;
    if (stream != nullptr && stream->Write(count, buffer, &written) != kQelOk) return S_FALSE;
    if (countWritten != nullptr) *countWritten = written;
    return S_OK;
}

HRESULT DWinIStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    if (stream == nullptr) return S_OK;
    const int64_t distance = move.QuadPart;
    // Our streams hold 32-bit positions: a longer move is refused rather than cut to some other place.
    if (distance > INT32_MAX || distance < INT32_MIN) return STG_E_INVALIDFUNCTION;
    // Negating as an unsigned 64-bit value keeps the lowest distance in range: -2147483648 gives
    // 2147483648, which a signed 32-bit value can't hold.
    const uint32_t magnitude = static_cast<uint32_t>(distance < 0 ? -static_cast<uint64_t>(distance) : distance);
    QelError err = kQelOk;
    switch (origin) {
    case STREAM_SEEK_SET:
        err = stream->Seek(static_cast<int32_t>(static_cast<uint32_t>(distance)), kStreamSeekStart);
        break;
    case STREAM_SEEK_CUR:
        if (distance > 0) {
            err = stream->Seek(static_cast<int32_t>(static_cast<uint32_t>(distance)), kStreamSeekCurrent);
        } else {
            // A backward move becomes an absolute one: at position 100, a move of -30 seeks to 70
            // from the start. A move of 0 takes this path too.
            uint32_t at = 0;
            err = stream->Tell(&at);
            // A move back past the start is refused rather than wrapped around.
            if (err == kQelOk) err = magnitude > at ? generalErrInvalidParameter
                                                    : stream->Seek(static_cast<int32_t>(at - magnitude), kStreamSeekStart);
        }
        break;
    case STREAM_SEEK_END:
        // Our streams count a positive offset back from the end, so a move of -10 is passed as 10.
        err = stream->Seek(static_cast<int32_t>(magnitude), kStreamSeekEnd);
        break;
    default:
        err = stream->Seek(0, kStreamSeekStart);
        break;
    }
    if (err != kQelOk) return STG_E_INVALIDFUNCTION;
    if (newPosition != nullptr) {
        uint32_t at = 0;
        // The position is asked of the stream after the move, so the caller gets the place it
        // reports and not a computed one.
        if (stream->Tell(&at) != kQelOk) return STG_E_INVALIDFUNCTION;
        newPosition->QuadPart = at;
    }
    return S_OK;
}

HRESULT DWinIStream::SetSize(ULARGE_INTEGER size)
{
    if (stream == nullptr) return S_OK;
    return stream->SetSize(size.u.LowPart) == kQelOk ? S_OK : STG_E_INVALIDFUNCTION;
}

HRESULT DWinIStream::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* countRead,
                            ULARGE_INTEGER* countWritten)
{
    const uint32_t wanted = count.u.LowPart;
    if (wanted == 0 || stream == nullptr) return S_OK;
    if (target == nullptr) return STG_E_INVALIDPOINTER;
    // Copied through a bounded buffer: the count comes from the caller and may be anything.
    const uint32_t chunk = wanted < 0x10000 ? wanted : 0x10000;
    uint8_t* buffer = new (std::nothrow) uint8_t[chunk];
    if (buffer == nullptr) return STG_E_MEDIUMFULL;
    HRESULT result = S_OK;
    uint64_t totalRead = 0, totalWritten = 0;
    // A request for 150000 bytes goes through as 65536, 65536 and 18928.
    while (totalRead < wanted) {
        uint32_t part = static_cast<uint32_t>(wanted - totalRead < chunk ? wanted - totalRead : chunk);
        uint32_t got = 0;
        if (stream->Read(part, buffer, &got) != kQelOk) {
            result = STG_E_INVALIDPOINTER;
            break;
        }
        // Counted before the write, so after a failed write the read total includes bytes that the
        // target didn't take.
        totalRead += got;
        ULONG written = 0;
        if (got > 0 && FAILED(target->Write(buffer, got, &written))) {
            result = STG_E_INVALIDPOINTER;
            break;
        }
        totalWritten += written;
        // Also ends the loop when a read succeeds with 0 bytes, which would otherwise repeat
        // forever.
        if (got < part) break; // the end of our stream
    }
    delete[] buffer;
    // The totals are handed over after a failure as well, so the caller can see how far the copy
    // got.
    if (countRead != nullptr) countRead->QuadPart = totalRead;
    if (countWritten != nullptr) countWritten->QuadPart = totalWritten;
    return result;
}

// Writes go straight to the wrapped stream and nothing is buffered here, so there is nothing to
// flush.
HRESULT DWinIStream::Commit(DWORD)
{
    return S_OK;
}

HRESULT DWinIStream::Revert()
{
    return S_OK;
}

HRESULT DWinIStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

HRESULT DWinIStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

HRESULT DWinIStream::Stat(STATSTG*, DWORD)
{
    return STG_E_ACCESSDENIED;
}

HRESULT DWinIStream::Clone(IStream** clone)
{
    // Cleared so that a caller who overlooks the error isn't left with a stray pointer.
    if (clone != nullptr) *clone = nullptr;
    return STG_E_INVALIDFUNCTION;
}
