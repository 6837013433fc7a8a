#pragma once
// The "bindings" document of a profile (docs/profiles-and-bindings.md): checked and brought into
// one canonical form when read, so that the runtime compiles it without second-guessing and the
// file is written back the same way each time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace joycon::webgui {

inline constexpr std::size_t kMaxLayers = 8;
inline constexpr std::size_t kMaxChords = 16;
inline constexpr std::size_t kMaxComboKeys = 6;
inline constexpr std::size_t kMaxMacroSteps = 64;
inline constexpr std::size_t kMaxMacroText = 256;
inline constexpr std::int64_t kDefaultHoldMs = 200;
inline constexpr std::int64_t kDefaultDoubleTapMs = 250;
inline constexpr std::int64_t kDefaultChordWindowMs = 50;

// The canonical form of a bindings document: every binding an object with "press" (and "hold" /
// "doubleTap" with their times when given), numbers clamped into range. Throws ConfigError
// (config/config_error.h), "where: why", for anything that cannot be read as written (a wrong
// type, an unknown source, a layer named twice, too many steps).
nlohmann::json BindingsFromJson(const nlohmann::json& value);

// The same, for a file read at start-up: each binding trigger (press, hold, doubleTap), binding,
// chord, layer or side that would be refused is left out instead, and its "where: why" is added to
// dropped. Throws only when value itself is not an object.
nlohmann::json BindingsFromJson(const nlohmann::json& value, std::vector<std::string>& dropped);

// A refusal's message without the library's "[json.exception.type_error.302] " tag.
std::string RefusalText(const nlohmann::json::exception& refusal);

}  // namespace joycon::webgui
