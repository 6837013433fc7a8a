#pragma once
// The one owner of the configuration in force: every change (a replace from the page, auto-connect,
// a pairing) goes through here, every save writes what is here, and each change is handed to the
// parts that follow the configuration, outside the lock, in the order they subscribed.

#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/config_store.h"
#include "transport/controller_events.h"

namespace joycon::webgui {

enum class ConfigChange {
    Replaced,     // anything may differ
    AutoConnect,  // only autoConnect
    Pairing,      // only one side's pairing record
    GyroCalibration,  // only one controller's gyro calibration
};

// What put a profile in force.
enum class ProfileSwitchCause {
    Window,      // the focused window's rules
    Controller,  // a controller's profile action
    Hand,        // the page, the command line, the tray
};

class Settings {
public:
    using Listener = std::function<void(ConfigChange change, const AppConfig& config)>;
    using ProfileListener = std::function<void(const std::string& name, ProfileSwitchCause cause)>;

    // Starts on the built-in defaults; the store must outlive this object.
    explicit Settings(ConfigStore& store);

    AppConfig Get() const;
    void Subscribe(Listener listener);
    // Told after each SelectProfile that changed the active profile, after the configuration's
    // listeners, in the order they subscribed.
    void SubscribeProfileSwitches(ProfileListener listener);

    // Start-up: the file over the defaults, written back in full (or created); see
    // LoadAndBackfillConfig. Messages go to err.
    UnreadableConfig LoadAndBackfill(std::ostream& err);

    void Replace(const AppConfig& config);
    void SetAutoConnect(bool enabled);
    // Records the pairing of one side and saves; false with the save error when that failed (the
    // pairing stays in force).
    bool RecordPairing(transport::JoyConSide side, const PairingConfig& pairing, std::string& error);

    // Records a controller's gyro calibration and saves; false with the save error when that
    // failed (the calibration stays in force).
    bool RecordGyroCalibration(std::uint64_t address, const GyroCalibration& calibration, std::string& error);

    // Puts the named profile in force (not saved); false when no profile has that name.
    bool SelectProfile(const std::string& name, ProfileSwitchCause cause = ProfileSwitchCause::Hand);

    // Writes the configuration in force to the file.
    bool Save(std::string& error);

private:
    void Notify(ConfigChange change, const AppConfig& config);

    ConfigStore& store_;
    mutable std::mutex mutex_;
    AppConfig config_;
    std::vector<Listener> listeners_;  // guarded by mutex_; called without it
    std::vector<ProfileListener> profileListeners_;  // guarded by mutex_; called without it
    std::mutex notifyMutex_;           // one change at a time reaches the listeners, in order
};

}  // namespace joycon::webgui
