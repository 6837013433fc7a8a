// Windows: the focused window is the foreground window. Out-of-context WinEvent hooks tell when it
// changes (EVENT_SYSTEM_FOREGROUND) and when its title does (EVENT_OBJECT_NAMECHANGE, hooked for the
// foreground window's process only, so that other programs' name changes stay off this thread).

#include <windows.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "common/windows/windows_text.h"
#include "focus/focus_watcher.h"

namespace joycon::webgui {
namespace {

constexpr const char* kAdvice = "profiles switch by hand or from the controller.";

std::string ExecutableName(DWORD processId) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return {};
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    const bool ok = ::QueryFullProcessImageNameW(process, 0, path.data(), &size) != 0;
    ::CloseHandle(process);
    if (!ok) return {};
    path.resize(size);
    const auto slash = path.find_last_of(L"\\/");
    return win::Utf8FromWide(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

// Nothing when the window is gone.
std::optional<FocusedWindow> Describe(HWND window) {
    if (!::IsWindow(window)) return std::nullopt;
    FocusedWindow described;
    wchar_t className[257] = {};
    const int classLength = ::GetClassNameW(window, className, 257);
    described.windowClass = win::Utf8FromWide(std::wstring_view(className, classLength > 0 ? classLength : 0));
    const int titleLength = ::GetWindowTextLengthW(window);
    if (titleLength > 0) {
        std::wstring title(static_cast<std::size_t>(titleLength) + 1, L'\0');
        const int copied = ::GetWindowTextW(window, title.data(), titleLength + 1);
        title.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
        described.title = win::Utf8FromWide(title);
    }
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    if (processId != 0) described.executable = ExecutableName(processId);
    return described;
}

class WindowsFocusWatcher final : public FocusWatcher {
public:
    explicit WindowsFocusWatcher(FocusCallback onChange) : onChange_(std::move(onChange)) {
        std::promise<FocusAvailability> started;
        auto outcome = started.get_future();
        try {
            // The thread owns the promise, so the outcome's state outlives the moment it is set.
            thread_ = std::thread(&WindowsFocusWatcher::Run, this, std::move(started));
            availability_ = outcome.get();
        } catch (const std::system_error& error) {
            availability_ = {false, "none", std::string("No thread for the focus watcher (") + error.what() + "); " + kAdvice};
        }
    }

    ~WindowsFocusWatcher() override {
        if (!thread_.joinable()) return;
        // Fails only while the thread's queue is full (the thread empties it meanwhile) or once
        // its message loop has ended.
        while (pumping_ && !::PostThreadMessageW(threadId_, WM_QUIT, 0, 0)) ::Sleep(1);
        thread_.join();
    }

    // Set before the constructor returns, never changed.
    FocusAvailability Availability() const override { return availability_; }

private:
    // Out-of-context hooks call back on the thread that set them, inside its message retrieval.
    static thread_local WindowsFocusWatcher* threadWatcher;

    static void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
        WindowsFocusWatcher* watcher = threadWatcher;
        if (!watcher) return;
        if (event == EVENT_SYSTEM_FOREGROUND) {
            watcher->Follow(window ? window : ::GetForegroundWindow());
        } else if (event == EVENT_OBJECT_NAMECHANGE && object == OBJID_WINDOW && child == CHILDID_SELF &&
                   window == watcher->foreground_) {
            watcher->Report(Describe(window));
        }
    }

    void Run(std::promise<FocusAvailability> started) {
        MSG message;
        // Makes the thread's message queue now, so that the destructor's WM_QUIT cannot come too early.
        ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        threadId_ = ::GetCurrentThreadId();
        threadWatcher = this;
        const HWINEVENTHOOK foregroundHook = ::SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                                               &OnEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
        if (!foregroundHook) {
            pumping_ = false;
            started.set_value({false, "none",
                               "Windows refused the foreground-window hook (" + win::SystemErrorText(::GetLastError()) +
                                   "); " + kAdvice});
            return;
        }
        started.set_value({true, "windows", ""});
        Follow(::GetForegroundWindow());
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        pumping_ = false;
        if (nameHook_) ::UnhookWinEvent(nameHook_);
        ::UnhookWinEvent(foregroundHook);
        threadWatcher = nullptr;
    }

    void Follow(HWND window) {
        // No foreground window while focus moves: the last window stays.
        if (!window) return;
        foreground_ = window;
        DWORD processId = 0;
        ::GetWindowThreadProcessId(window, &processId);
        if (processId != nameHookProcess_ || !nameHook_) {
            if (nameHook_) ::UnhookWinEvent(nameHook_);
            nameHook_ = ::SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, &OnEvent, processId,
                                          0, WINEVENT_OUTOFCONTEXT);
            nameHookProcess_ = processId;
        }
        Report(Describe(window));
    }

    void Report(std::optional<FocusedWindow> described) {
        if (!described || described == last_) return;
        last_ = std::move(described);
        if (onChange_) onChange_(*last_);
    }

    FocusCallback onChange_;
    FocusAvailability availability_;
    std::thread thread_;
    DWORD threadId_ = 0;
    std::atomic<bool> pumping_{true};

    // The watcher thread's own.
    HWND foreground_ = nullptr;
    HWINEVENTHOOK nameHook_ = nullptr;
    DWORD nameHookProcess_ = 0;
    std::optional<FocusedWindow> last_;
};

thread_local WindowsFocusWatcher* WindowsFocusWatcher::threadWatcher = nullptr;

}  // namespace

std::unique_ptr<FocusWatcher> StartFocusWatcher(FocusCallback onChange) {
    return std::make_unique<WindowsFocusWatcher>(std::move(onChange));
}

}  // namespace joycon::webgui
