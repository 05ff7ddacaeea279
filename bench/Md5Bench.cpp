// Our MD5 against OpenSSL's (through EVP, its supported interface) over buffers of a few sizes.

#include "io/Md5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <vector>

namespace {

// The bytes follow a fixed formula, so each run hashes the same data. The cast keeps the low eight
// bits: index 2 gives 269, stored as 13.
std::vector<uint8_t> Input(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t(i * 131 + 7);
    return data;
}

void OwnMd5(benchmark::State& state) {
    const auto data = Input(size_t(state.range(0)));
    MD5Context context;
    for (auto _ : state) {
        // The context is initialised again in each pass because MD5Final closes the message, so a
        // pass hashes the whole buffer from the start.
        MD5Init(context);
        MD5Update(context, data.data(), data.size());
        MD5Final(context);
        benchmark::DoNotOptimize(context.digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void OpenSslMd5(benchmark::State& state) {
    const auto data = Input(size_t(state.range(0)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const EVP_MD* md5 = EVP_md5();
    // One context serves all passes, so its allocation and release stay outside the timed loop.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(context, md5, nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

// A 64-byte message needs a second MD5 block for its padding, so fixed costs weigh most there.
BENCHMARK(OwnMd5)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(OpenSslMd5)->Arg(64)->Arg(4096)->Arg(1 << 20);
