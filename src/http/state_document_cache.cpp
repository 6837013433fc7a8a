#include "http/state_document_cache.h"

namespace joycon::webgui {

std::string StateDocumentCache::Body(const StateDocumentKey& key, const std::function<std::string()>& build) {
    {
        std::lock_guard lock(mutex_);
        if (filled_ && key_ == key) return body_;
    }
    // Built without the lock: polls of other connections are not held up behind it. A document
    // built for an older key may land after a newer one; the next poll then builds again.
    std::string body = build();
    std::lock_guard lock(mutex_);
    key_ = key;
    body_ = body;
    filled_ = true;
    return body;
}

}  // namespace joycon::webgui
