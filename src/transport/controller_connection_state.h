#pragma once
// The shared state behind a ControllerConnection handle.

#include <memory>
#include <mutex>

#include "transport/controller_connection.h"

namespace joycon::transport {

struct ControllerConnection::State {
    std::shared_ptr<platform::BleDevice> device;
    std::shared_ptr<platform::BleCharacteristic> inputCharacteristic;
    std::shared_ptr<platform::BleCharacteristic> commandCharacteristic;
    std::shared_ptr<platform::BleCharacteristic> responseCharacteristic;
    std::shared_ptr<platform::BleCharacteristic> responseAltCharacteristic;
    std::string deviceName;
    std::uint64_t address = 0;
    ControllerType controllerType = ControllerType::Unknown;
    Timing timing;

    std::mutex mutex;  // guards the two callbacks
    InputCallback inputCallback;
    StatusCallback statusCallback;

    // Touched only by the thread that owns the connection.
    platform::Token inputToken = 0;
    bool inputSubscribed = false;
    platform::Token statusToken = 0;
    bool statusSubscribed = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();  // removes both handlers
    void RemoveHandlers() noexcept;  // each removal waits out that handler if it is running
};

}  // namespace joycon::transport
