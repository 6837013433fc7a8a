/*
 * Draws random bytes and encrypts single 16-byte AES blocks through Windows CNG. Both functions
 * report failure through their return value, false or an empty optional. Encryption opens a
 * provider, selects ECB, makes the key and encrypts once, while AesHandles cleans up on each way
 * out.
 */
#include "transport/system_crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

namespace joycon::transport {

namespace {

// NTSTATUS is signed: warnings and errors are negative, so both count as failure.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// Closes what was opened on every way out, failures included.
struct AesHandles {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    ~AesHandles() {
        // The key goes before the provider it was made from.
        if (key) ::BCryptDestroyKey(key);
        if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

}  // namespace

bool SystemRandomBytes(std::uint8_t* buffer, std::size_t length) {
    // The length parameter is 32 bits wide.
    while (length > 0) {
        // The cap fits a ULONG, so the cast cannot truncate. If a later chunk fails, the earlier
        // ones are already in the buffer.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(length, 0x7FFFFFFF));
        if (!Succeeded(::BCryptGenRandom(nullptr, buffer, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        buffer += chunk;
        length -= chunk;
    }
    return true;
}

std::optional<Block16> SystemEncryptAesBlock(const Block16& key, const Block16& plaintext) {
    AesHandles handles;
    if (!Succeeded(::BCryptOpenAlgorithmProvider(&handles.algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
        // Null keeps the destructor from closing a handle that was never opened.
        handles.algorithm = nullptr;
        return std::nullopt;
    }
    const wchar_t ecb[] = BCRYPT_CHAIN_MODE_ECB;
    if (!Succeeded(::BCryptSetProperty(handles.algorithm, BCRYPT_CHAINING_MODE,
                                       reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(ecb)), sizeof ecb, 0))) {
        return std::nullopt;
    }
    // The key object's memory is left to CNG to allocate and free.
    Block16 keyBytes = key;
    if (!Succeeded(::BCryptGenerateSymmetricKey(handles.algorithm, &handles.key, nullptr, 0, keyBytes.data(),
                                                static_cast<ULONG>(keyBytes.size()), 0))) {
        handles.key = nullptr;
        return std::nullopt;
    }
    Block16 input = plaintext;
    Block16 out{};
    ULONG written = 0;
    // No IV and no padding flag: 16 bytes in must give 16 bytes out.
    if (!Succeeded(::BCryptEncrypt(handles.key, input.data(), static_cast<ULONG>(input.size()), nullptr, nullptr, 0,
                                   out.data(), static_cast<ULONG>(out.size()), &written, 0))) {
        return std::nullopt;
    }
    if (written != out.size()) return std::nullopt;
    return out;
}

}  // namespace joycon::transport
