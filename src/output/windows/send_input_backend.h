#pragma once
// Windows: the output backend built on SendInput.

#include <memory>

#include "output/output_backend.h"

namespace joycon::webgui {

std::shared_ptr<IOutputBackend> MakeSendInputBackend();

}  // namespace joycon::webgui
