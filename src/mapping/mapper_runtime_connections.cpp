// The runtime's connection and pairing commands, and the auto-connect targets they follow.
#include "mapping/mapper_runtime.h"

#include <utility>

namespace joycon::webgui {

using transport::JoyConSide;

// Gives a side its stored controller address only while auto-connect is on and that side is
// paired. Otherwise the manager is handed 0, so turning either off replaces the earlier target.
void MapperRuntime::PushAutoConnectTargets() {
    for (const JoyConSide side : {JoyConSide::Left, JoyConSide::Right}) {
        const PairingConfig& pairing = PairingOf(side);
        const std::uint64_t target = config_.autoConnect && pairing.paired ? pairing.controllerAddress : 0;
        manager_.SetAutoConnectAddress(side, target);
    }
}

void MapperRuntime::Connect(bool pairOnConnect) {
    {
        ChangeLock lock(*this);
        autoPairOnConnect_ = pairOnConnect;
    }
    // The pairing choice is stored before arming, so a controller that connects at once already
    // meets the new value.
    manager_.ArmConnect(true);
}

void MapperRuntime::DisconnectSide(JoyConSide side) {
    manager_.Disconnect(side);
    {
        ChangeLock lock(*this);
        ReleaseSide(side);
        SideContext& context = Side(side);
        context.status = SideStatus::Disconnected;
        context.error.clear();
        ResetSide(context);
    }
    // What the block decided is sent only now, with the state lock released.
    SendPendingOutputs();
    // Takes the send lock and then the state lock itself, so it must run after the block has
    // ended. It reads the Disconnected status set there and may release further outputs, hence the
    // second send.
    ConfigureGamepad();
    SendPendingOutputs();
}

bool MapperRuntime::Pair(JoyConSide side, std::string& error, std::string* saveWarning) {
    {
        ChangeLock lock(*this);
        if (Side(side).status != SideStatus::Connected) {
            error = "Controller is not connected. Connect it first (hold SYNC).";
            return false;
        }
    }
    // The old outcome is cleared before the request, or a quick answer could be wiped. The state
    // lock is already free, so a wait as long as pairWait does not hold it.
    pairWaiters_.Begin(side);
    manager_.RequestPair(side);
    return pairWaiters_.Wait(side, timing_.pairWait, error, saveWarning);
}

void MapperRuntime::SetAutoConnect(bool enabled) {
    ChangeLock lock(*this);
    config_.autoConnect = enabled;
    PushAutoConnectTargets();
}

void MapperRuntime::SetPairings(const AppConfig& config) {
    ChangeLock lock(*this);
    config_.leftPairing = config.leftPairing;
    config_.rightPairing = config.rightPairing;
    PushAutoConnectTargets();
}

void MapperRuntime::SetPairingRecorder(PairingRecorder recorder) {
    PairingRecorder previous;
    {
        ChangeLock lock(*this);
        previous = std::exchange(pairingRecorder_, std::move(recorder));
    }
    // The old callback is destroyed here, outside the lock, in case it holds something heavy.
}

}  // namespace joycon::webgui
