#pragma once
// The stop request typed on standard input: a whole line (Enter). Never blocks; end of input
// (for example stdin from /dev/null) is not a stop request.

#include <string>

namespace joycon::app {

class ConsoleInput {
public:
    explicit ConsoleInput(int fd = 0);

    // True once a line feed has arrived since construction. Reads only what is waiting.
    bool LineEntered();

private:
    int fd_;
    bool closed_ = false;
    bool terminal_ = false;
};

}  // namespace joycon::app
