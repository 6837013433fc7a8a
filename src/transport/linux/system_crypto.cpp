/*
 * Supplies random bytes and single-block AES-128 encryption through OpenSSL, reporting failure by
 * the return value.
 */
#include "transport/system_crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace joycon::transport {

bool SystemRandomBytes(std::uint8_t* buffer, std::size_t length) {
    // RAND_bytes takes an int, so a longer length is refused before the cast could change it.
    return length <= static_cast<std::size_t>(INT_MAX) && RAND_bytes(buffer, static_cast<int>(length)) == 1;
}

std::optional<Block16> SystemEncryptAesBlock(const Block16& key, const Block16& plaintext) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1) return std::nullopt;
    // With padding on, a full 16-byte block gains a second one, which EVP_EncryptFinal_ex would
    // write past the end of out.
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
