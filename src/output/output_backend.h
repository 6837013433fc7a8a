#pragma once
// A system's way of injecting input. Backends only translate records; key repeat, its timing and
// the rules of who owns a repeat live once in RepeatingOutputSink.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/output_record.h"

namespace joycon::webgui {

class IOutputBackend {
public:
    virtual ~IOutputBackend() = default;

    // Required. Called from several threads at once (pointer motion comes from its own thread);
    // failures are swallowed, there is nobody to report them to.
    virtual void Send(const OutputRecord& record) = 0;

    // Optional: the user's key repeat timing where the system keeps it (read once, when the sink
    // is built). Without it the sink uses its fallbacks. A system that keeps small setting indices
    // (Windows) converts them with key_repeat_timing.h.
    virtual std::optional<std::uint64_t> RepeatDelayMs() const { return std::nullopt; }
    virtual std::optional<std::uint64_t> RepeatIntervalMs() const { return std::nullopt; }

    // Returns once the system has taken in everything sent so far. Where input is only buffered on
    // its way (an X server reading a socket), a process that ends right after sending can lose it.
    virtual void Settle() {}

    // Short name for the start-up line, e.g. "uinput".
    virtual std::string Name() const = 0;
};

// Drops everything: the backend of a system where no output path is available.
class DiscardingOutputBackend final : public IOutputBackend {
public:
    void Send(const OutputRecord&) override {}
    std::string Name() const override { return "none"; }
};

// The start-up line: "Output: <name> (<detail>)", for none with what that means for the user.
std::string OutputStartupLine(std::string_view name, std::string_view detail);

}  // namespace joycon::webgui
