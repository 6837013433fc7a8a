#include "transport/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace joycon::transport {

namespace {

// The installed source is swapped on one thread while FillRandom may run on another.
struct InstalledSource {
    std::mutex mutex;
    std::shared_ptr<const RandomSource> source;  // empty: the system generator
};

InstalledSource& Installed() {
    static InstalledSource installed;
    return installed;
}

std::shared_ptr<const RandomSource> Exchange(std::shared_ptr<const RandomSource> source) {
    InstalledSource& installed = Installed();
    std::lock_guard lock(installed.mutex);
    installed.source.swap(source);
    return source;
}

}  // namespace

ScopedRandomSource::ScopedRandomSource(RandomSource source)
    : previous_(Exchange(std::make_shared<const RandomSource>(std::move(source)))) {}

ScopedRandomSource::~ScopedRandomSource() { Exchange(std::move(previous_)); }

void FillRandom(std::uint8_t* buffer, std::size_t length) {
    if (length == 0) return;
    std::shared_ptr<const RandomSource> source;
    {
        InstalledSource& installed = Installed();
        std::lock_guard lock(installed.mutex);
        source = installed.source;
    }
    // Called outside the lock, and the same object every time, so a source may keep its position.
    if (source && *source) {
        (*source)(buffer, length);
        return;
    }
    if (length <= static_cast<std::size_t>(INT_MAX) && RAND_bytes(buffer, static_cast<int>(length)) == 1) return;
    for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(std::rand() & 0xFF);
}

std::optional<Block16> EncryptAesBlock(const Block16& key, const Block16& plaintext) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1) return std::nullopt;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Block16 out{};
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &written, plaintext.data(), static_cast<int>(plaintext.size())) != 1)
        return std::nullopt;
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &tail) != 1) return std::nullopt;
    if (written + tail != static_cast<int>(out.size())) return std::nullopt;
    return out;
}

}  // namespace joycon::transport
