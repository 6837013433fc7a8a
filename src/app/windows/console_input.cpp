#include "app/console_input.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/windows/unique_handle.h"

namespace joycon::app {
namespace {

// Standard input through the system (fd 0 of a program without a console has no CRT handle);
// any other descriptor through the C runtime.
HANDLE HandleOf(int fd) {
    if (fd == 0) return GetStdHandle(STD_INPUT_HANDLE);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool Usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return Usable(handle) && GetConsoleMode(handle, &mode);
}

bool HasLineFeed(const char* text, DWORD size) {
    for (DWORD i = 0; i < size; ++i) {
        if (text[i] == '\n') return true;
    }
    return false;
}

// A console delivers key events, not text: Enter is a key-down of the Return key.
bool ReadConsoleForEnter(HANDLE console) {
    for (;;) {
        INPUT_RECORD records[64];
        DWORD count = 0;
        // Only what is waiting: ReadConsoleInputW blocks on an empty buffer.
        if (!PeekConsoleInputW(console, records, 1, &count) || count == 0) return false;
        if (!ReadConsoleInputW(console, records, 64, &count)) return false;
        for (DWORD i = 0; i < count; ++i) {
            if (records[i].EventType != KEY_EVENT) continue;
            const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
            if (key.bKeyDown && (key.wVirtualKeyCode == VK_RETURN || key.uChar.UnicodeChar == L'\r')) return true;
        }
    }
}

// A pipe is read by a thread of its own, whose blocking reads only it waits for: the shell waits
// for its event, as a pipe handle cannot be waited for.
struct PipeReader {
    std::atomic<bool> line{false};
    std::atomic<bool> ended{false};
    win::UniqueHandle ready{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // set after either flag
};

std::mutex& ReadersMutex() {
    static auto* mutex = new std::mutex;  // never destroyed: reader threads outlive main
    return *mutex;
}

std::map<HANDLE, std::shared_ptr<PipeReader>>& Readers() {
    static auto* readers = new std::map<HANDLE, std::shared_ptr<PipeReader>>;
    return *readers;
}

std::shared_ptr<PipeReader> ReaderFor(HANDLE pipe) {
    std::lock_guard lock(ReadersMutex());
    auto& reader = Readers()[pipe];
    if (reader) return reader;
    reader = std::make_shared<PipeReader>();
    std::thread([pipe, reader] {
        char buffer[512];
        DWORD n = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            if (HasLineFeed(buffer, n)) {
                reader->line.store(true);
                SetEvent(reader->ready.Get());
            }
        }
        reader->ended.store(true);
        SetEvent(reader->ready.Get());
    }).detach();
    return reader;
}

// Line feeds a reader saw before this input was made are not its stop request. A reader that has
// ended read a pipe whose handle value the system has given to another one since.
void ForgetEarlierLines(HANDLE pipe) {
    std::lock_guard lock(ReadersMutex());
    const auto found = Readers().find(pipe);
    if (found == Readers().end()) return;
    if (found->second->ended.load()) {
        Readers().erase(found);
    } else {
        found->second->line.store(false);
    }
}

}  // namespace

ConsoleInput::ConsoleInput(int fd) : fd_(fd), terminal_(IsConsole(HandleOf(fd))) {
    if (const HANDLE handle = HandleOf(fd); Usable(handle) && !terminal_) ForgetEarlierLines(handle);
}

bool ConsoleInput::LineEntered() {
    if (closed_) return false;
    const HANDLE handle = HandleOf(fd_);
    if (!Usable(handle)) {
        closed_ = true;  // no standard input at all
        return false;
    }
    if (terminal_) return ReadConsoleForEnter(handle);

    switch (GetFileType(handle)) {
        case FILE_TYPE_PIPE: {
            const auto reader = ReaderFor(handle);
            // Reset before the flags are read: a flag set after this sets the event again.
            ResetEvent(reader->ready.Get());
            if (reader->line.exchange(false)) return true;
            if (reader->ended.load()) closed_ = true;
            return false;
        }
        case FILE_TYPE_DISK:
            for (;;) {
                char buffer[512];
                DWORD n = 0;
                if (!ReadFile(handle, buffer, sizeof buffer, &n, nullptr) || n == 0) {
                    // End of the file, which would be reported forever.
                    closed_ = true;
                    return false;
                }
                if (HasLineFeed(buffer, n)) return true;
            }
        default:
            // NUL reads as an empty file; other devices could block a read, and never type Enter.
            closed_ = true;
            return false;
    }
}

ConsoleInput::Watch ConsoleInput::ToWatch() const {
    using namespace std::chrono_literals;
    if (closed_) return {};
    const HANDLE handle = HandleOf(fd_);
    // A console's handle is signalled while input records wait to be read.
    if (Usable(handle) && terminal_) return {reinterpret_cast<std::intptr_t>(handle), std::nullopt};
    if (Usable(handle) && GetFileType(handle) == FILE_TYPE_PIPE) {
        const auto reader = ReaderFor(handle);
        if (!reader->ended.load()) return {reinterpret_cast<std::intptr_t>(reader->ready.Get()), std::nullopt};
    }
    // A file, a device or no input at all: LineEntered reads what there is, or closes it, at once.
    return {std::nullopt, 0ms};
}

}  // namespace joycon::app
