#pragma once
// A transport failure with an English text for the user (platform failures are PlatformError).

#include <stdexcept>

namespace joycon::transport {

class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace joycon::transport
