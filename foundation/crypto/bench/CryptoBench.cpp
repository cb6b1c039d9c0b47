// Throughput of MD5 and RC4 over buffers of the sizes their callers use (512-byte stream blocks) and
// over long data.
#include "foundation/crypto/Md5.h"
#include "foundation/crypto/Rc4.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times hashing, ciphering on one running key stream, and ciphering with a new key schedule per
// block, so the cost of rekeying shows as the gap between the last two at 512 bytes. Buffers are
// allocated outside the timed loops.
void BM_Md5(benchmark::State& state) {
    std::vector<uint8_t> data(size_t(state.range(0)), 0x5a);
    for (auto _ : state) {
        Md5Context c;
        Md5Init(&c);
        Md5Update(&c, data.data(), data.size());
        Md5Finish(&c);
        benchmark::DoNotOptimize(c.digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// At 64 bytes the padding needs a second MD5 block, so the small size also shows the cost of
// finishing.
BENCHMARK(BM_Md5)->Arg(64)->Arg(512)->Arg(1 << 20);

void BM_Rc4(benchmark::State& state) {
    std::vector<uint8_t> data(size_t(state.range(0)), 0x5a);
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Rc4State rc4;
    if (Rc4Init(key, sizeof key, &rc4) != 0)
        state.SkipWithError("key");
    // The stream runs on across iterations; the key schedule stays outside the timing.
    for (auto _ : state) {
        Rc4Crypt(data.data(), data.size(), &rc4);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Rc4)->Arg(512)->Arg(1 << 20);

// Rekeying per 512-byte block, as the binary formats' decryption does.
void BM_Rc4RekeyPerBlock(benchmark::State& state) {
    std::vector<uint8_t> data(512, 0x5a);
    uint8_t key[16] = {};
    uint32_t block = 0;
    for (auto _ : state) {
        // Changes the key each time; the byte wraps after 256 blocks, which only repeats keys.
        key[0] = uint8_t(block++);
        Rc4State rc4;
        if (Rc4Init(key, sizeof key, &rc4) != 0)
            state.SkipWithError("key");
        Rc4Crypt(data.data(), data.size(), &rc4);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_Rc4RekeyPerBlock);

} // namespace
