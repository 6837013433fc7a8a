#include "app/port_file.h"

#include <fstream>

#include "common/utf8_path.h"

namespace joycon::app {

bool WritePortFile(const std::string& path, std::uint16_t port) {
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << port;
    out.close();  // a full disk shows up on the flush, not on the write
    return !out.fail();
}

}  // namespace joycon::app
