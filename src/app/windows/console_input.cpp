#include "app/console_input.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// A pipe that cannot be peeked (wine gives a Unix pipe on standard input such a handle) is read
// by a thread of its own, whose blocking reads only it waits for.
struct PipeReader {
    std::atomic<bool> line{false};
    std::atomic<bool> ended{false};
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
    if (reader && !reader->ended.load()) return reader;
    reader = std::make_shared<PipeReader>();
    std::thread([pipe, reader] {
        char buffer[512];
        DWORD n = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            if (HasLineFeed(buffer, n)) reader->line.store(true);
        }
        reader->ended.store(true);
    }).detach();
    return reader;
}

// Line feeds a reader saw before this input was made are not its stop request.
void ForgetEarlierLines(HANDLE pipe) {
    std::lock_guard lock(ReadersMutex());
    if (const auto found = Readers().find(pipe); found != Readers().end()) found->second->line.store(false);
}

// Only what is waiting in the pipe, so that no read blocks; nothing when the pipe cannot be peeked.
std::optional<bool> ReadWaitingForLineFeed(HANDLE pipe, bool& closed) {
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
            if (GetLastError() != ERROR_BROKEN_PIPE) return std::nullopt;
            closed = true;  // the writer has gone: nothing more can come
            return false;
        }
        if (waiting == 0) return false;
        char buffer[512];
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, waiting < sizeof buffer ? waiting : sizeof buffer, &n, nullptr)) {
            closed = true;
            return false;
        }
        if (HasLineFeed(buffer, n)) return true;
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
            if (const auto line = ReadWaitingForLineFeed(handle, closed_)) return *line;
            const auto reader = ReaderFor(handle);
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

}  // namespace joycon::app
