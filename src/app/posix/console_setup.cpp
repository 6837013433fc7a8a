#include "app/os_services.h"

namespace joycon::app {

// A POSIX program inherits its terminal; there is nothing to attach.
void SetupConsole() {}

}  // namespace joycon::app
