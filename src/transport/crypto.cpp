#include "transport/crypto.h"

#include "transport/system_crypto.h"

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
    if (SystemRandomBytes(buffer, length)) return;
    for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(std::rand() & 0xFF);
}

std::optional<Block16> EncryptAesBlock(const Block16& key, const Block16& plaintext) {
    return SystemEncryptAesBlock(key, plaintext);
}

}  // namespace joycon::transport
