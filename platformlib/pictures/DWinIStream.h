// DWinIStream: the platform's COM stream over one of our streams, so that the
// imaging service can read a picture the program hands the canvas.
#pragma once

#include "wince/Com.h"

class IQelStream;

class DWinIStream final : public IStream {
public:
    // Reference count 1, no stream yet.
    DWinIStream() = default;

    // Wraps the stream, taking one reference (a previous one is released).
    void SetStream(IQelStream* stream);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Read(void* buffer, ULONG count, ULONG* countRead) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* countWritten) override;
    // Origin end counts back from the end (our streams read a positive offset so).
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER size) override;
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* countRead,
                   ULARGE_INTEGER* countWritten) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;
    // No clone is made: STG_E_INVALIDFUNCTION and a null result.
    HRESULT Clone(IStream** clone) override;

private:
    ~DWinIStream();

    IQelStream* stream = nullptr;
    LONG refCount = 1;
};
