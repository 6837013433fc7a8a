/*
 * Keeps the configuration in force and hands each change to its followers. A change holds
 * notifyMutex_ from start to end, but mutex_ only while it edits config_ and takes a snapshot,
 * which the listeners then receive. A listener can therefore call Get, but must not make another
 * change on the same thread, since that would lock notifyMutex_ a second time.
 */
#include "config/settings.h"

#include "config/profiles.h"

#include <ostream>

namespace joycon::webgui {

Settings::Settings(ConfigStore& store) : store_(store), config_(BuiltinDefaultConfig()) {}

AppConfig Settings::Get() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void Settings::Subscribe(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

// Called with notifyMutex_ held and mutex_ free. The listeners run from a copy of the list, so one
// that subscribes during a notification hears of the next change first.
void Settings::Notify(ConfigChange change, const AppConfig& config) {
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        listeners = listeners_;
    }
    for (const Listener& listener : listeners) listener(change, config);
}

UnreadableConfig Settings::LoadAndBackfill(std::ostream& err) {
    std::lock_guard order(notifyMutex_);
    AppConfig adopted;
    bool changed = false;
    // The adopt callback only stores the configuration and keeps a copy; listeners are told once
    // the load and write-back have returned. When nothing was adopted, changed stays false and no
    // one is told.
    UnreadableConfig unreadable = LoadAndBackfillConfig(
        store_, [this] { return Get(); },
        [&](const AppConfig& config) {
            {
                std::lock_guard lock(mutex_);
                config_ = config;
            }
            adopted = config;
            changed = true;
        },
        err);
    if (changed) Notify(ConfigChange::Replaced, adopted);
    return unreadable;
}

void Settings::Replace(const AppConfig& config) {
    std::lock_guard order(notifyMutex_);
    {
        std::lock_guard lock(mutex_);
        config_ = config;
    }
    Notify(ConfigChange::Replaced, config);
}

bool Settings::SelectProfile(const std::string& name, ProfileSwitchCause cause) {
    std::lock_guard order(notifyMutex_);
    AppConfig config;
    bool switched = false;
    std::vector<ProfileListener> profileListeners;
    {
        std::lock_guard lock(mutex_);
        config = config_;
        // Works on a copy, so an unknown name returns with config_ untouched and no listener
        // called.
        if (!webgui::SelectProfile(config, name)) return false;
        // Compared before config_ is overwritten. Choosing the profile that is already active
        // still sends Replaced, but the profile listeners hear nothing.
        switched = config.profiles.active != config_.profiles.active;
        config_ = config;
        profileListeners = profileListeners_;
    }
    Notify(ConfigChange::Replaced, config);
    if (switched) {
        for (const ProfileListener& listener : profileListeners) listener(name, cause);
    }
    return true;
}

void Settings::SubscribeProfileSwitches(ProfileListener listener) {
    std::lock_guard lock(mutex_);
    profileListeners_.push_back(std::move(listener));
}

// Changes memory only; the file keeps its old value until a save.
void Settings::SetAutoConnect(bool enabled) {
    std::lock_guard order(notifyMutex_);
    AppConfig config;
    {
        std::lock_guard lock(mutex_);
        config_.autoConnect = enabled;
        config = config_;
    }
    Notify(ConfigChange::AutoConnect, config);
}

bool Settings::RecordPairing(transport::JoyConSide side, const PairingConfig& pairing, std::string& error) {
    std::lock_guard order(notifyMutex_);
    AppConfig config;
    {
        std::lock_guard lock(mutex_);
        (side == transport::JoyConSide::Left ? config_.leftPairing : config_.rightPairing) = pairing;
        config = config_;
    }
    // Listeners hear of the pairing before it is written, so a failed save does not hold it back
    // from them. notifyMutex_ stays held during the save, which keeps another change from coming
    // in between.
    Notify(ConfigChange::Pairing, config);
    return store_.Save(config, error);
}

bool Settings::RecordGyroCalibration(std::uint64_t address, const GyroCalibration& calibration, std::string& error) {
    std::lock_guard order(notifyMutex_);
    AppConfig config;
    {
        std::lock_guard lock(mutex_);
        // Adds an entry for a new address and replaces the whole earlier calibration of a known
        // one.
        config_.gyroCalibrations[address] = calibration;
        config = config_;
    }
    Notify(ConfigChange::GyroCalibration, config);
    return store_.Save(config, error);
}

// Writes a snapshot, so mutex_ is free again by the time the file is written.
bool Settings::Save(std::string& error) { return store_.Save(Get(), error); }

}  // namespace joycon::webgui
