#pragma once
// The stop request typed on standard input: a whole line (Enter). Never blocks; end of input
// (for example stdin from /dev/null) is not a stop request.

#include <chrono>
#include <cstdint>
#include <optional>

namespace joycon::app {

class ConsoleInput {
public:
    explicit ConsoleInput(int fd = 0);

    // True once a line feed has arrived since construction. Reads only what is waiting.
    bool LineEntered();

    // What a wait for the next line watches. Neither part: nothing more can come.
    struct Watch {
        // Ready when input may have arrived: a descriptor to poll (POSIX) or a handle to wait for
        // (Windows).
        std::optional<std::intptr_t> handle;
        // When to call LineEntered again although no handle says so.
        std::optional<std::chrono::milliseconds> lookAgain;
    };
    Watch ToWatch() const;

private:
    int fd_;
    bool closed_ = false;
    bool terminal_ = false;
};

}  // namespace joycon::app
