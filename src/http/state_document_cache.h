#pragma once
// The last state document written, reused while nothing it shows has changed: polls far outnumber
// the runtime's changes, and building the document is most of what a poll costs.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace joycon::webgui {

struct StateDocumentKey {
    std::uint64_t version = 0;  // the runtime's state version
    std::uint64_t host = 0;     // the adapter address, which the runtime does not version
    std::string platform;

    bool operator==(const StateDocumentKey&) const = default;
};

class StateDocumentCache {
public:
    // The body for key: the cached one when it was built for the same key, else a new one from build.
    std::string Body(const StateDocumentKey& key, const std::function<std::string()>& build);

private:
    std::mutex mutex_;
    bool filled_ = false;
    StateDocumentKey key_;
    std::string body_;
};

}  // namespace joycon::webgui
