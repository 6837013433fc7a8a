/*
 * Runs one capture from start to finish: makes a hook, installs it, reads key-downs until one
 * decides the outcome, uninstalls it and turns the outcome into a result. Two locks split the
 * work, one for the whole capture and one for the factory alone. Abort takes neither, so it can
 * reach a capture in progress.
 */
#include "capture/key_capture.h"

#include <utility>

namespace joycon::webgui {

KeyCapture::KeyCapture(KeyHookFactory factory) : factory_(std::move(factory)) {}

void KeyCapture::SetHookFactory(KeyHookFactory factory) {
    std::lock_guard lock(factoryMutex_);
    factory_ = std::move(factory);
}

KeyCaptureResult KeyCapture::Capture(std::chrono::milliseconds timeout) {
    std::lock_guard captureLock(captureMutex_);
    KeyCaptureResult result;
    // Checked under the lock, so a caller that queued behind an aborted capture is answered
    // without installing a hook.
    if (aborted_) {
        result.error = "cancelled";
        return result;
    }

    std::unique_ptr<IKeyHook> hook;
    {
        // Held only while the hook is made, so SetHookFactory need not wait for a running capture;
        // a new factory serves the next one.
        std::lock_guard lock(factoryMutex_);
        if (factory_) hook = factory_();
    }
    if (!hook || !hook->Install()) {
        result.error = "hook_failed";
        return result;
    }

    // The deadline is taken after installation so a slow grab does not eat the caller's time.
    const auto deadline = IKeyHook::Clock::now() + timeout;
    std::optional<std::uint16_t> captured;
    bool cancelled = false;
    while (!captured && !cancelled && IKeyHook::Clock::now() < deadline) {
        const auto key = hook->WaitKeyDown(deadline);
        if (aborted_) {
            cancelled = true;
            break;
        }
        // An empty answer may come early, so the loop condition decides whether time is up.
        if (!key) continue;
        switch (KeyDownEffectFor(*key)) {
            case KeyDownEffect::Ignore: break;
            case KeyDownEffect::Cancel: cancelled = true; break;
            case KeyDownEffect::Capture: captured = key; break;
        }
    }
    hook->Uninstall();

    if (captured) {
        if (auto name = KeyNameForVirtualKey(*captured)) {
            result.ok = true;
            result.token = *name;
            result.action = "key_custom:" + *name;
        } else {
            result.error = "unsupported_key";
        }
    } else if (cancelled) {
        result.error = "cancelled";
    } else {
        result.error = "timeout";
    }
    return result;
}

void KeyCapture::Abort() { aborted_ = true; }

KeyCapture& ProcessKeyCapture() {
    static KeyCapture capture;
    return capture;
}

void SetKeyHookFactory(KeyHookFactory factory) {
    ProcessKeyCapture().SetHookFactory(std::move(factory));
}

}  // namespace joycon::webgui
