#include "capture/windows/low_level_key_hook.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace joycon::webgui {

namespace {

class LowLevelKeyHook final : public IKeyHook {
public:
    ~LowLevelKeyHook() override { Uninstall(); }

    bool Install() override;
    std::optional<std::uint16_t> WaitKeyDown(Clock::time_point deadline) override;
    void Uninstall() override;

private:
    static LRESULT CALLBACK HookProc(int code, WPARAM message, LPARAM event);
    void Run(std::promise<bool> installed);
    void Queue(std::uint16_t virtualKey);

    std::thread thread_;
    DWORD threadId_ = 0;
    std::atomic<bool> pumping_{true};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::uint16_t> keyDowns_;
};

// The system calls a low-level hook on the thread that installed it, from inside that thread's
// message retrieval, so each hook thread knows its own hook.
thread_local LowLevelKeyHook* threadHook = nullptr;

bool LowLevelKeyHook::Install() {
    std::promise<bool> installed;
    std::future<bool> outcome = installed.get_future();
    try {
        // The thread owns the promise, so the outcome's state outlives the moment it is set.
        thread_ = std::thread(&LowLevelKeyHook::Run, this, std::move(installed));
    } catch (const std::system_error&) {
        return false;
    }
    if (outcome.get()) return true;
    thread_.join();
    return false;
}

void LowLevelKeyHook::Run(std::promise<bool> installed) {
    MSG message;
    // Makes the thread's message queue now, so that Uninstall's WM_QUIT cannot be posted too early.
    ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    threadId_ = ::GetCurrentThreadId();
    threadHook = this;
    // The hook must be set on the thread that pumps messages: its calls arrive there.
    const HHOOK hook = ::SetWindowsHookExW(WH_KEYBOARD_LL, &LowLevelKeyHook::HookProc, ::GetModuleHandleW(nullptr), 0);
    installed.set_value(hook != nullptr);
    if (!hook) return;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    pumping_ = false;
    ::UnhookWindowsHookEx(hook);
    threadHook = nullptr;
}

LRESULT CALLBACK LowLevelKeyHook::HookProc(int code, WPARAM message, LPARAM event) {
    if (code == HC_ACTION && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && threadHook) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(event);
        const auto virtualKey = static_cast<std::uint16_t>(key->vkCode & 0xFFFF);
        threadHook->Queue(virtualKey);
        // A key the capture ignores belongs to the user's application (Shift of Shift+A).
        if (KeyDownEffectFor(virtualKey) != KeyDownEffect::Ignore) return 1;
    }
    return ::CallNextHookEx(nullptr, code, message, event);
}

void LowLevelKeyHook::Queue(std::uint16_t virtualKey) {
    {
        std::lock_guard lock(mutex_);
        keyDowns_.push_back(virtualKey);
    }
    arrived_.notify_all();
}

std::optional<std::uint16_t> LowLevelKeyHook::WaitKeyDown(Clock::time_point deadline) {
    // Wakes at least every 100 ms, so that an aborted capture ends promptly at shutdown.
    const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(100));
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_until(lock, until, [this] { return !keyDowns_.empty(); })) return std::nullopt;
    const std::uint16_t key = keyDowns_.front();
    keyDowns_.pop_front();
    return key;
}

void LowLevelKeyHook::Uninstall() {
    if (!thread_.joinable()) return;
    // Fails only while the thread's queue is full (the hook thread empties it meanwhile) or once
    // its message loop has failed and ended.
    while (pumping_ && !::PostThreadMessageW(threadId_, WM_QUIT, 0, 0)) ::Sleep(1);
    thread_.join();
}

}  // namespace

KeyHookFactory MakeLowLevelKeyHookFactory() {
    return []() -> std::unique_ptr<IKeyHook> { return std::make_unique<LowLevelKeyHook>(); };
}

}  // namespace joycon::webgui
