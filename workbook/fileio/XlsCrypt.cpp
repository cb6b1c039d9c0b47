// The decrypting layer of an .xls workbook stream: between the paged store and the extent
// stream, it deciphers what is read and enciphers what is written with RC4, keyed afresh for
// every 1,024-byte block from the absolute stream position, so any range can be read or written on
// its own. Until a password has been verified it passes bytes through, so every workbook uses it.
#include <cstring>

#include "workbook/base/MemPool.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

constexpr uint32_t kXlsCryptBlock = 1024;
constexpr uint32_t kXlsCryptScratch = 4096;

// Brings the key stream to position p: a new block is keyed afresh, a later position in the
// same block is reached by discarding key-stream bytes.
void CryptSeek(XlsCryptLayer* layer, uint64_t p) {
    const int64_t block = int64_t(p / kXlsCryptBlock);
    if (block != layer->currentBlock || p < layer->statePosition) {
        OfficeRc4KeyBlock(&layer->key, uint32_t(block), &layer->rc4);
        layer->currentBlock = block;
        layer->statePosition = uint64_t(block) * kXlsCryptBlock;
    }
    while (layer->statePosition < p) {
        uint32_t n = uint32_t(p - layer->statePosition < sizeof(layer->discard) ? p - layer->statePosition
                                                                               : sizeof(layer->discard));
        Rc4Crypt(layer->discard, n, &layer->rc4);
        layer->statePosition += n;
    }
}

// Applies the key stream to count bytes that lie at position p of the stream.
void CryptApply(XlsCryptLayer* layer, uint8_t* bytes, uint32_t count, uint64_t p) {
    uint32_t done = 0;
    if (p < layer->firstEnciphered) {
        const uint64_t clear = layer->firstEnciphered - p;
        done = clear >= count ? count : uint32_t(clear);
    }
    while (done < count) {
        const uint64_t at = p + done;
        CryptSeek(layer, at);
        const uint32_t inBlock = uint32_t(kXlsCryptBlock - at % kXlsCryptBlock);
        const uint32_t n = count - done < inBlock ? count - done : inBlock;
        Rc4Crypt(bytes + done, n, &layer->rc4);
        layer->statePosition += n;
        done += n;
    }
}

bool CryptOn(const XlsCryptLayer* layer, bool raw) { return layer->active && !raw; }

} // namespace

QelError XlsCryptCreate(const BiffStream* lower, XlsCryptLayer** out) {
    *out = nullptr;
    auto* layer = static_cast<XlsCryptLayer*>(EngineAlloc(sizeof(XlsCryptLayer)));
    if (!layer) return generalErrMemoryError;
    memset(layer, 0, sizeof(*layer));
    layer->lower = *lower;
    layer->currentBlock = -1;
    *out = layer;
    return kQelOk;
}

void XlsCryptFree(XlsCryptLayer** layer) {
    if (!layer || !*layer) return;
    volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(*layer);
    for (size_t i = 0; i < sizeof(XlsCryptLayer); ++i) p[i] = 0;
    EngineFree(*layer);
    *layer = nullptr;
}

void XlsCryptActivate(XlsCryptLayer* layer, const OfficeRc4Key* key, uint32_t firstEnciphered) {
    layer->key = *key;
    layer->active = 1;
    layer->currentBlock = -1;
    layer->statePosition = 0;
    layer->firstEnciphered = firstEnciphered;
}

QelError XlsCryptVerifyPassword(XlsCryptLayer* layer, const WCHAR* password, const uint8_t salt[16],
                                const uint8_t verifier[16], const uint8_t verifierHash[16], uint32_t recordPosition,
                                uint32_t recordLength) {
    uint32_t length = 0;
    while (password && password[length]) ++length;
    OfficeRc4Key key;
    OfficeRc4DeriveKey(reinterpret_cast<const char16_t*>(password), length, salt, &key);
    if (!OfficeRc4CheckVerifier(&key, verifier, verifierHash)) {
        memset(&key, 0, sizeof(key));
        return sheetErrPassword;
    }
    XlsCryptActivate(layer, &key, recordPosition + recordLength + 4);
    memset(&key, 0, sizeof(key));
    return kQelOk;
}

uint32_t XlsCryptRead(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) {
    auto* layer = static_cast<XlsCryptLayer*>(user);
    if (!layer->lower.read) {
        *error = generalErrUnknownError;
        return 0;
    }
    const uint32_t got = layer->lower.read(layer->lower.user, buffer, count, position, error);
    // A short read is passed up as it is, nothing deciphered.
    if (got < count) return got;
    if (CryptOn(layer, layer->rawRead)) CryptApply(layer, static_cast<uint8_t*>(buffer), got, position);
    return got;
}

uint32_t XlsCryptWrite(void* user, const void* data, uint32_t count, uint64_t position, QelError* error) {
    auto* layer = static_cast<XlsCryptLayer*>(user);
    if (!layer->lower.write) {
        *error = generalErrUnknownError;
        return 0;
    }
    if (!CryptOn(layer, layer->rawWrite))
        return layer->lower.write(layer->lower.user, data, count, position, error);
    // Enciphered in the layer's own scratch: the caller's bytes stay as they were given.
    uint8_t scratch[kXlsCryptScratch];
    uint32_t done = 0;
    while (done < count) {
        const uint32_t n = count - done < kXlsCryptScratch ? count - done : kXlsCryptScratch;
        memcpy(scratch, static_cast<const uint8_t*>(data) + done, n);
        CryptApply(layer, scratch, n, position + done);
        const uint32_t put = layer->lower.write(layer->lower.user, scratch, n, position + done, error);
        done += put;
        if (put < n) break;
    }
    memset(scratch, 0, sizeof(scratch));
    return done;
}

uint64_t XlsCryptGetSize(void* user) {
    auto* layer = static_cast<XlsCryptLayer*>(user);
    return layer->lower.getSize ? layer->lower.getSize(layer->lower.user) : 0;
}

QelError XlsCryptSetSize(void* user, uint64_t size) {
    auto* layer = static_cast<XlsCryptLayer*>(user);
    return layer->lower.setSize ? layer->lower.setSize(layer->lower.user, size) : generalErrNotImplemented;
}

BiffStream* XlsCryptQueryLayer(BiffStream* self, uint32_t kind) {
    if (!self) return nullptr;
    if (kind == kBiffLayerDecrypt) return self;
    auto* layer = static_cast<XlsCryptLayer*>(self->user);
    return layer ? BiffStreamQueryLayer(&layer->lower, kind) : nullptr;
}

BiffStream XlsCryptMakeStream(XlsCryptLayer* layer) {
    return BiffStream{XlsCryptRead, XlsCryptWrite, XlsCryptGetSize, XlsCryptSetSize, XlsCryptQueryLayer, layer};
}

void XlsCryptSetRawRead(XlsCryptLayer* layer, uint32_t flag) { layer->rawRead = flag ? 1 : 0; }
void XlsCryptSetRawWrite(XlsCryptLayer* layer, uint32_t flag) { layer->rawWrite = flag ? 1 : 0; }
