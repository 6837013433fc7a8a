#include "fake_bluez.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "transport/address_text.h"
#include "transport/controller_characteristics.h"
#include "transport/platform/bluez/bluez_platform.h"
#include "transport/platform/bluez/bus_message_reader.h"
#include "transport/platform/sim/idle_report.h"

namespace joycon::testing {

namespace {

using transport::bluez::BusFailure;
using transport::bluez::BusLoop;

// Writes two lower-case digits per byte, high half first: 0x7E gives 7 from the shift and 14, so
// "e", from the mask.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Starts argv with standard output into `out` (and standard error too when `quiet`); the child
// dies with the test process.
pid_t Spawn(const std::vector<std::string>& args, int out, bool quiet = false) {
    // Built before the fork, because in a process with several threads the child may do little
    // more than system calls until it executes the program. The strings are copied since execv
    // wants pointers to writable characters; copy has to outlive argv.
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal would never come. The child
        // would then have a new parent, which this comparison notices.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(out, STDOUT_FILENO);
        // Runs after the dup2 of standard output, which clears the close-on-exec flag on the copy,
        // so the program keeps its output though out itself is closed on exec.
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // In the parent this is the child's id, or -1 if fork failed. EndProcess takes -1 as nothing
    // to end.
    return pid;
}

// Asks with SIGTERM and polls 200 times at 10 ms, so about 2 s, before it resorts to SIGKILL. The
// waitpid calls also reap the child, which would otherwise stay a zombie. Setting pid to -1 makes
// a second call return at once and keeps a reused process id from being signalled.
void EndProcess(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        ::usleep(10'000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// Takes the device address out of an object path that may go on below the device. In
// "/org/bluez/hci0/dev_98_B6_E9_11_22_02/service0001", "/dev_" is found at 15, and the 17
// characters from 20 become "98:B6:E9:11:22:02"; the rest is ignored. A path without a device
// part, or one cut short, gives nullopt.
std::optional<std::uint64_t> AddressOfPath(const std::string& path) {
    const auto at = path.find("/dev_");
    if (at == std::string::npos || path.size() < at + 5 + 17) return std::nullopt;
    std::string text = path.substr(at + 5, 17);
    for (char& c : text) {
        if (c == '_') c = ':';
    }
    return transport::ParseAddress(text);
}

}  // namespace

// Describes a controller for the fake as JSON; tests lay their own keys over it with With. When
// streamMs is 0 or less there is no stream entry, and input has to be sent by Notify or Burst.
nlohmann::json FakeController(transport::JoyConSide side, std::uint64_t address, int streamMs) {
    const bool left = side == transport::JoyConSide::Left;
    // A fixed seed, so the idle report is the same in each run.
    std::minstd_rand noise(7);
    nlohmann::json input = {{"uuid", transport::InputReportUuid().ToString()}, {"flags", {"notify"}}};
    if (streamMs > 0) input["stream"] = {{"intervalMs", streamMs}, {"report", Hex(transport::sim::MakeIdleReport(noise))}};
    // The order of services and characteristics counts: bluez_connect_test.cpp compares the UUIDs
    // it reads with a list in this same order. In the manufacturer data the id bytes 67 20 read as
    // 0x2067 for the left side, and 66 20 as 0x2066 for the right.
    return {
        {"address", transport::FormatAddress(address)},
        {"name", left ? "Joy-Con 2 (L)" : "Joy-Con 2 (R)"},
        {"rssi", -55},
        {"mtu", 185},
        // Company 0x0553; data 01 00 03 7E, one byte, the product id little-endian, then more.
        {"manufacturerData", {{"0x0553", left ? "0100037e0167200000" : "0100037e0166200000"}}},
        {"connectDelayMs", 10},
        {"resolveDelayMs", 10},
        {"services",
         {{{"uuid", "00001800-0000-1000-8000-00805f9b34fb"},
           {"characteristics", {{{"uuid", "00002a00-0000-1000-8000-00805f9b34fb"}, {"flags", {"read"}}}}}},
          {{"uuid", "ab7de9be-0000-4000-8000-000000000001"},
           {"characteristics",
            {input,
             {{"uuid", transport::CommandUuid().ToString()}, {"flags", {"write-without-response", "write"}}},
             {{"uuid", transport::CommandResponseUuid().ToString()}, {"flags", {"notify"}}},
             {{"uuid", transport::CommandResponseSecondUuidA().ToString()}, {"flags", {"notify"}}}}}}}},
    };
}

// Puts the devices under one powered adapter. Its name has to stay hci0, since DevicePath,
// StartOtherDiscovery and StopOtherDiscovery have that name built into their paths.
nlohmann::json FakeConfig(std::vector<nlohmann::json> devices) {
    return {{"adapter", {{"name", "hci0"}, {"address", transport::FormatAddress(kFakeAdapter)}, {"present", true},
                         {"powered", true}}},
            {"appearDelayMs", 20},
            {"advertisingIntervalMs", 40},
            {"devices", devices}};
}

// The reverse of AddressOfPath: 98:B6:E9:11:22:02 becomes /org/bluez/hci0/dev_98_B6_E9_11_22_02.
std::string FakeBluez::DevicePath(std::uint64_t address) {
    std::string text = transport::FormatAddress(address);
    for (char& c : text) {
        if (c == ':') c = '_';
    }
    return "/org/bluez/hci0/dev_" + text;
}

// The order is fixed: the bus has to print its address before the environment can name it, and the
// environment has to be set before the control connection opens. A null config stops there,
// leaving a bus without a bluetoothd until StartDaemon is called.
FakeBluez::FakeBluez(nlohmann::json config) {
    char folder[] = "/tmp/joycon-bluez-XXXXXX";
    folder_ = ::mkdtemp(folder);
    // Close-on-exec keeps both pipe ends out of programs started later. The bus daemon still gets
    // its end, as Spawn duplicates it onto standard output, the descriptor 1 named in
    // --print-address.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    busPid_ = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, pipe[1], true);
    ::close(pipe[1]);
    // The parent has closed its own write end, so if dbus-daemon exits without printing, read
    // returns 0 instead of blocking. The loop then ends with an empty line, which becomes the
    // exception below. An address that arrives in pieces is joined until its newline.
    char buffer[512];
    std::string line;
    ssize_t n;
    while (line.find('\n') == std::string::npos && (n = ::read(pipe[0], buffer, sizeof buffer)) > 0) line.append(buffer, n);
    ::close(pipe[0]);
    busAddress_ = line.substr(0, line.find('\n'));
    if (busAddress_.empty()) throw std::runtime_error("dbus-daemon did not start");

    // Kept for the destructor, which has to tell a variable that was unset from one that had a
    // value.
    if (const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        hadPreviousAddress_ = true;
        previousAddress_ = previous;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.c_str(), 1);

    // sd_bus_open_system takes its address from DBUS_SYSTEM_BUS_ADDRESS, so this reaches the
    // private bus only because the variable was set just above.
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) throw std::runtime_error("cannot reach the test bus");
    control_ = std::make_unique<BusLoop>(bus, nullptr);
    if (!config.is_null()) StartDaemon(std::move(config));
}

// The control connection goes first, because its Written handler uses this object and the
// responders. The fake bluetoothd ends next, while its bus is still there, and the bus last.
FakeBluez::~FakeBluez() {
    control_.reset();
    EndProcess(daemonPid_);
    EndProcess(busPid_);
    if (hadPreviousAddress_) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previousAddress_.c_str(), 1);
    } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    // Takes fake.json and fake.log with it, so the daemon's log has to be read while the fake is
    // alive.
    std::system(("rm -rf " + folder_).c_str());
}

// Asks the bus daemon itself, which can answer whether or not bluetoothd runs. Gives up with an
// exception after 15 s, since a test could do nothing useful from there.
void FakeBluez::WaitForName(bool present) {
    const bool reached = Eventually([&] {
        // An int and not a bool, because sd-bus stores a D-Bus boolean as an int.
        int hasOwner = 0;
        const BusFailure failure = control_->Call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "org.bluez"); },
            [&](sd_bus_message* m) { sd_bus_message_read(m, "b", &hasOwner); });
        // A failed call counts as not reached in both directions, so an error is not mistaken for
        // the name having gone.
        return !failure.Failed() && (hasOwner != 0) == present;
    }, std::chrono::seconds(15));
    if (!reached) throw std::runtime_error(present ? "fake_bluetoothd did not start" : "fake_bluetoothd did not end");
}

// Returns once org.bluez is owned, so callers can send control calls straight away. It can be
// called again after StopDaemon with another config, on the same bus and with the control
// connection kept.
void FakeBluez::StartDaemon(nlohmann::json config) {
    const std::string configPath = folder_ + "/fake.json";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the daemon reads it.
    std::ofstream(configPath) << config.dump(2);
    const std::string log = folder_ + "/fake.log";
    // Opened for appending, so the log of an earlier daemon in the same test survives a restart.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    daemonPid_ = Spawn({"/usr/bin/python3", FAKE_BLUETOOTHD, "--config", configPath}, out);
    ::close(out);
    WaitForName(true);
}

// Waits for the name to go as well as the process, so that a StartDaemon right after it does not
// take the old owner for the new one. A repeated call finds pid -1 and no owner, and returns.
void FakeBluez::StopDaemon() {
    EndProcess(daemonPid_);
    WaitForName(false);
}

// The common way to the test interface. A failed call marks the test as failed but does not throw,
// so callers go on with their defaults: false, 0, or an empty string, list or map. The recorded
// location is this line; the member name in the message tells which call it was.
BusFailure FakeBluez::Control(const char* member, BusLoop::Appender append, BusLoop::Reader read) {
    BusFailure failure = control_->Call("org.bluez", "/test", "org.bluez.test.Control1", member, std::move(append),
                                        std::move(read));
    if (failure.Failed()) ADD_FAILURE_AT(__FILE__, __LINE__) << member << ": " << failure.name << " " << failure.message;
    return failure;
}

// Returns what the fake reports about delivery, or false when the call itself failed.
bool FakeBluez::Notify(std::uint64_t address, const std::string& uuid, const std::vector<std::uint8_t>& bytes) {
    int delivered = 0;
    const std::string text = transport::FormatAddress(address);
    Control(
        "Notify",
        [&](sd_bus_message* m) {
            // Appenders hand back sd-bus's negative error code. The bytes are appended only if the
            // strings went in, so the first error is the one reported.
            const int r = sd_bus_message_append(m, "ss", text.c_str(), uuid.c_str());
            return r < 0 ? r : sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
        },
        [&](sd_bus_message* m) { sd_bus_message_read(m, "b", &delivered); });
    return delivered != 0;
}

// Lets the fake produce count notifications from a single call, without a bus round trip for each
// as with Notify. The result is the number it says it sent.
std::uint32_t FakeBluez::Burst(std::uint64_t address, const std::string& uuid, std::uint32_t count) {
    std::uint32_t sent = 0;
    const std::string text = transport::FormatAddress(address);
    Control(
        "Burst", [&](sd_bus_message* m) { return sd_bus_message_append(m, "ssu", text.c_str(), uuid.c_str(), count); },
        [&](sd_bus_message* m) { sd_bus_message_read(m, "u", &sent); });
    return sent;
}

void FakeBluez::DropLink(std::uint64_t address) {
    const std::string text = transport::FormatAddress(address);
    Control("DropLink", [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", text.c_str()); });
}

void FakeBluez::RemoveDevice(std::uint64_t address) {
    const std::string text = transport::FormatAddress(address);
    Control("RemoveDevice", [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", text.c_str()); });
}

void FakeBluez::SetPowered(bool powered) {
    Control("SetPowered", [&](sd_bus_message* m) { return sd_bus_message_append(m, "b", powered); });
}

void FakeBluez::SetAdvertising(std::uint64_t address, bool advertising) {
    const std::string text = transport::FormatAddress(address);
    Control("SetAdvertising", [&](sd_bus_message* m) { return sd_bus_message_append(m, "sb", text.c_str(), advertising); });
}

// The path is a full object path, while method and error are short names, as in the connect test:
// DevicePath(kRightAddress), "Connect", "Failed" and a message text.
void FakeBluez::FailNext(const std::string& path, const std::string& method, const std::string& error,
                         const std::string& message) {
    Control("FailNext", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "ssss", path.c_str(), method.c_str(), error.c_str(), message.c_str());
    });
}

// Returns the fake's counters by name. Tests read them with at(), so after a failed call, when the
// map is empty, the lookup throws instead of passing for a zero.
std::map<std::string, std::uint64_t> FakeBluez::Stats() {
    std::map<std::string, std::uint64_t> stats;
    Control("Stats", {}, [&](sd_bus_message* m) {
        transport::bluez::ReadPropertyDict(m, [&](const std::string& key, sd_bus_message* value) {
            std::uint64_t number = 0;
            // Each value is a variant holding a 64-bit unsigned number; the code returned tells
            // ReadPropertyDict whether the read worked.
            const int r = sd_bus_message_read(value, "v", "t", &number);
            stats[key] = number;
            return r;
        });
    });
    return stats;
}

std::string FakeBluez::CharacteristicPath(std::uint64_t address, const std::string& uuid) {
    std::string path;
    const std::string text = transport::FormatAddress(address);
    Control(
        "CharacteristicPath", [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", text.c_str(), uuid.c_str()); },
        [&](sd_bus_message* m) {
            // The string belongs to the message, so it is copied into path while the message still
            // exists.
            const char* value = nullptr;
            if (sd_bus_message_read(m, "s", &value) >= 0 && value) path = value;
        });
    return path;
}

// Reads an array of (time, path, kind, bytes). D-Bus fields have to be read in order, so the time
// is taken out although FakeWrite does not keep it.
std::vector<FakeWrite> FakeBluez::TakeWrites() {
    std::vector<FakeWrite> writes;
    Control("TakeWrites", {}, [&](sd_bus_message* m) {
        if (sd_bus_message_enter_container(m, 'a', "(tssay)") < 0) return;
        // Entering gives a positive number while a struct is left, 0 at the end of the array and a
        // negative one on error; the last two both end the loop.
        while (sd_bus_message_enter_container(m, 'r', "tssay") > 0) {
            std::uint64_t ns = 0;
            const char *path = nullptr, *kind = nullptr;
            const void* data = nullptr;
            std::size_t size = 0;
            sd_bus_message_read(m, "tss", &ns, &path, &kind);
            sd_bus_message_read_array(m, 'y', &data, &size);
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            // Copies path, kind and bytes, which until here point into the message.
            writes.push_back({path, kind, std::vector<std::uint8_t>(bytes, bytes + size)});
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
    });
    return writes;
}

// Brings the filter back as JSON so that tests can compare it by key. Strings and booleans are
// kept; an entry of another type does not appear in the result.
nlohmann::json FakeBluez::DiscoveryFilter() {
    nlohmann::json filter = nlohmann::json::object();
    Control("DiscoveryFilter", {}, [&](sd_bus_message* m) {
        transport::bluez::ReadPropertyDict(m, [&](const std::string& key, sd_bus_message* value) {
            char type = 0;
            const char* contents = nullptr;
            // For a variant, contents is the signature of what it holds, such as "s" or "b".
            // Peeking does not move the read position, so the matching reader can still take the
            // whole variant.
            sd_bus_message_peek_type(value, &type, &contents);
            if (contents && std::string(contents) == "s") {
                std::string text;
                const int r = transport::bluez::ReadVariantString(value, text);
                filter[key] = text;
                return r;
            }
            if (contents && std::string(contents) == "b") {
                bool flag = false;
                const int r = transport::bluez::ReadVariantBool(value, flag);
                filter[key] = flag;
                return r;
            }
            // An unwanted value still has to be stepped over, or the next key would be read from
            // the middle of this one.
            return sd_bus_message_skip(value, nullptr);
        });
    });
    return filter;
}

// Makes the fake answer commands as a controller of this side would. Each address has its own
// responder, which also holds its bond; calling again for the same address replaces it, and the
// old bond with it. The lock ends before AddMatch, because the handler takes the same mutex.
void FakeBluez::AnswerCommands(std::uint64_t address, transport::JoyConSide side) {
    {
        std::lock_guard lock(respondersMutex_);
        auto entry = std::make_unique<Responder>();
        entry->config = transport::sim::DefaultSimController(side, address);
        entry->responder = std::make_unique<transport::sim::CommandResponder>(entry->config);
        responders_[address] = std::move(entry);
        // One match serves all addresses, as the handler looks up the responder for each write. A
        // second match would answer each command twice.
        if (answering_) return;
        answering_ = true;
    }
    const std::string command = transport::CommandUuid().ToString();
    const std::string response = transport::CommandResponseUuid().ToString();
    const int r = control_->AddMatch(
        "type='signal',path='/test',interface='org.bluez.test.Control1',member='Written'",
        [this, command, response](sd_bus_message* m) {
            const char *path = nullptr, *uuid = nullptr, *kind = nullptr;
            const void* data = nullptr;
            std::size_t size = 0;
            // Writes to other characteristics are dropped here. The comparison comes after the
            // read in the same condition, so uuid is not used unless the read succeeded.
            if (sd_bus_message_read(m, "oss", &path, &uuid, &kind) < 0 || command != uuid) return;
            if (sd_bus_message_read_array(m, 'y', &data, &size) < 0) return;
            // The signal names the characteristic's path, while responders are kept by device
            // address.
            const auto address = AddressOfPath(path);
            if (!address) return;
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            std::optional<std::vector<std::uint8_t>> answer;
            {
                // Held for the lookup and the answer, since tests may add a responder or read a
                // bond from another thread. It is released before the bus is used again.
                std::lock_guard lock(respondersMutex_);
                auto it = responders_.find(*address);
                if (it == responders_.end()) return;
                answer = it->second->responder->Answer(std::vector<std::uint8_t>(bytes, bytes + size));
            }
            if (!answer) return;
            const std::string text = transport::FormatAddress(*address);
            // The appender holds copies of the answer and both strings, so it depends on no local
            // of this handler and still works if it runs after the handler has returned. The reply
            // goes out as a notification on the response characteristic.
            control_->Send("org.bluez", "/test", "org.bluez.test.Control1", "Notify",
                           [answer = *answer, text, response](sd_bus_message* n) {
                               const int r = sd_bus_message_append(n, "ss", text.c_str(), response.c_str());
                               return r < 0 ? r : sd_bus_message_append_array(n, 'y', answer.data(), answer.size());
                           });
        });
    if (r < 0) ADD_FAILURE() << "cannot watch the fake's writes";
}

// Makes the link from the fake's side, with no Connect call from the backend.
void FakeBluez::RadioConnect(std::uint64_t address) {
    const std::string text = transport::FormatAddress(address);
    Control("RadioConnect", [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", text.c_str()); });
}

// Sends the options as one string of JSON: {{"discoveryHoldMs", 0}} travels as
// {"discoveryHoldMs":0}. This changes a device while the daemon runs, where With changes it before
// the start.
void FakeBluez::Configure(std::uint64_t address, const nlohmann::json& options) {
    const std::string text = transport::FormatAddress(address);
    const std::string json = options.dump();
    Control("Configure", [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", text.c_str(), json.c_str()); });
}

// Reads the property through the standard D-Bus interface, as another client of bluetoothd would.
// A failed Get marks the test as failed even inside Eventually, where a later try may succeed, so
// the device object has to exist before this is polled.
bool FakeBluez::DeviceFlag(std::uint64_t address, const char* property) {
    int value = 0;
    const std::string path = DevicePath(address);
    const BusFailure failure = control_->Call(
        "org.bluez", path, "org.freedesktop.DBus.Properties", "Get",
        [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", "org.bluez.Device1", property); },
        [&](sd_bus_message* m) { sd_bus_message_read(m, "v", "b", &value); });
    if (failure.Failed()) ADD_FAILURE() << "Get " << property << ": " << failure.name << " " << failure.message;
    return value != 0;
}

// Goes out on the control connection, so bluetoothd sees a client separate from the backend under
// test. The backend's own stop therefore does not end this session.
void FakeBluez::StartOtherDiscovery() {
    const BusFailure failure = control_->Call("org.bluez", "/org/bluez/hci0", "org.bluez.Adapter1", "StartDiscovery");
    if (failure.Failed()) ADD_FAILURE() << "StartDiscovery: " << failure.name << " " << failure.message;
}

// Has to come from the connection that started the session, as BlueZ keeps discovery sessions per
// client.
void FakeBluez::StopOtherDiscovery() {
    const BusFailure failure = control_->Call("org.bluez", "/org/bluez/hci0", "org.bluez.Adapter1", "StopDiscovery");
    if (failure.Failed()) ADD_FAILURE() << "StopDiscovery: " << failure.name << " " << failure.message;
}

// Sends a signal that looks like bluetoothd's but comes from the control connection, which does
// not own org.bluez. It is addressed to each other connection by its unique name, so it arrives
// whether or not the receiver has a match for it.
void FakeBluez::SendToOthers(const std::string& path, const char* interface, const char* member,
                             const std::function<int(sd_bus_message*)>& build) {
    std::vector<std::string> names;
    control_->Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", {},
                   [&](sd_bus_message* m) {
                       // sd_bus_message_read_strv hands over both the array and its strings, so
                       // each string is freed in the loop and the array after it.
                       char** list = nullptr;
                       if (sd_bus_message_read_strv(m, &list) < 0) return;
                       for (char** name = list; name && *name; ++name) {
                           // Unique names start with a colon. Well-known names such as org.bluez
                           // are left out, as their owners are already listed under a unique name
                           // and would get the signal twice.
                           if ((*name)[0] == ':') names.emplace_back(*name);
                           std::free(*name);
                       }
                       std::free(list);
                   });
    // Holds this function until the posted work is done, because that work refers to names, path
    // and build, which end with the caller.
    std::promise<void> sent;
    control_->Post([&](sd_bus* bus) {
        const char* self = nullptr;
        if (bus) sd_bus_get_unique_name(bus, &self);
        for (const std::string& name : names) {
            // Without a bus nothing is sent, yet the loop runs out and the promise is still
            // fulfilled, so the wait below ends. Our own name is skipped.
            if (!bus || (self && name == self)) continue;
            sd_bus_message* m = nullptr;
            // Each step runs only if the one before it succeeded, so r keeps the first error. The
            // message is released in both cases, and one that was not created is still null, which
            // unref accepts.
            int r = sd_bus_message_new_signal(bus, &m, path.c_str(), interface, member);
            if (r >= 0) r = sd_bus_message_set_destination(m, name.c_str());
            if (r >= 0) r = build(m);
            if (r >= 0) r = sd_bus_send(bus, m, nullptr);
            sd_bus_message_unref(m);
            if (r < 0) ADD_FAILURE() << "cannot send the spoofed " << member << ": " << r;
        }
        sent.set_value();
    });
    sent.get_future().wait();
}

// Announces a device as bluetoothd's object manager would, in the layout oa{sa{sv}}: path, then
// interfaces, then their properties. The data bytes match the start of the left controller's in
// FakeController, so the sender is what sets this announcement apart.
void FakeBluez::SpoofDevice(std::uint64_t address) {
    const std::string path = DevicePath(address);
    const std::string text = transport::FormatAddress(address);
    const std::vector<std::uint8_t> data{0x01, 0x00, 0x03, 0x7E, 0x01, 0x67, 0x20};
    SendToOthers("/", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded", [&](sd_bus_message* m) {
        int r = sd_bus_message_append(m, "o", path.c_str());
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sa{sv}}");
        if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sa{sv}");
        if (r >= 0) r = sd_bus_message_append(m, "s", "org.bluez.Device1");
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
        if (r >= 0) r = sd_bus_message_append(m, "{sv}", "Address", "s", text.c_str());
        if (r >= 0) r = sd_bus_message_append(m, "{sv}", "Adapter", "o", "/org/bluez/hci0");
        if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(m, "s", "ManufacturerData");
        if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a{qv}");
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{qv}");
        if (r >= 0) r = sd_bus_message_open_container(m, 'e', "qv");
        if (r >= 0) r = sd_bus_message_append(m, "q", 0x0553);
        if (r >= 0) r = sd_bus_message_open_container(m, 'v', "ay");
        if (r >= 0) r = sd_bus_message_append_array(m, 'y', data.data(), data.size());
        // Eight containers are open at this point, and append_array has already closed its own.
        // Seven are closed here from the inside out and the eighth below; with a wrong count the
        // message could not be completed.
        for (int i = 0; i < 7 && r >= 0; ++i) r = sd_bus_message_close_container(m);  // v e a v e a e
        if (r >= 0) r = sd_bus_message_close_container(m);  // the interfaces array
        return r;
    });
}

// Imitates an input notification, which BlueZ delivers as a change of the characteristic's Value
// property. The path is asked of the fake first, so the daemon has to be running.
void FakeBluez::SpoofValue(std::uint64_t address, const std::string& uuid, const std::vector<std::uint8_t>& bytes) {
    SendToOthers(CharacteristicPath(address, uuid), "org.freedesktop.DBus.Properties", "PropertiesChanged",
                 [&](sd_bus_message* m) {
                     int r = sd_bus_message_append(m, "s", "org.bluez.GattCharacteristic1");
                     if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
                     if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
                     if (r >= 0) r = sd_bus_message_append(m, "s", "Value");
                     if (r >= 0) r = sd_bus_message_open_container(m, 'v', "ay");
                     if (r >= 0) r = sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
                     for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(m);  // v e a
                     // Ends the sa{sv}as layout of PropertiesChanged with an empty list of
                     // invalidated properties.
                     if (r >= 0) r = sd_bus_message_append(m, "as", 0);
                     return r;
                 });
}

void FakeBluez::SpoofConnected(std::uint64_t address, bool connected) {
    SendToOthers(DevicePath(address), "org.freedesktop.DBus.Properties", "PropertiesChanged", [&](sd_bus_message* m) {
        int r = sd_bus_message_append(m, "s", "org.bluez.Device1");
        // The 2 is the number of entries that follow. ServicesResolved and Connected get the same
        // value, so one signal claims a link complete with its services, or its full loss.
        if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 2, "ServicesResolved", "b", connected, "Connected", "b", connected);
        if (r >= 0) r = sd_bus_message_append(m, "as", 0);
        return r;
    });
}

void FakeBluez::SpoofRemoved(std::uint64_t address) {
    SendToOthers("/", "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved", [&](sd_bus_message* m) {
        // The path is a temporary that lasts until the call ends, and append copies it into the
        // message. The 2 counts the interface names in the array.
        return sd_bus_message_append(m, "oas", DevicePath(address).c_str(), 2, "org.freedesktop.DBus.Properties",
                                     "org.bluez.Device1");
    });
}

// Gives nullopt when AnswerCommands was not called for this address. The lock is needed because
// the handler may be changing the responder's state at the same moment.
std::optional<transport::sim::SimBond> FakeBluez::Bond(std::uint64_t address) {
    std::lock_guard lock(respondersMutex_);
    auto it = responders_.find(address);
    if (it == responders_.end()) return std::nullopt;
    return it->second->responder->Bond();
}

// Needs a live FakeBluez with its daemon started, or the choice falls on another backend. The
// check is an EXPECT, since gtest's ASSERT cannot be used in a function that returns a value; on
// failure the platform is still returned and the reason is printed.
std::shared_ptr<transport::platform::BlePlatform> Bluez(const std::string& adapter) {
    auto choice = transport::bluez::ChooseBluetooth(adapter);
    EXPECT_EQ(choice.backend, "bluez") << choice.reason;
    return choice.platform;
}

// Shortens the pauses that tests would otherwise sit through. Fields not set here keep the
// transport's defaults.
transport::Timing FastTiming() {
    using namespace std::chrono_literals;
    transport::Timing timing;
    timing.afterCommand = 1ms;
    timing.afterSetupFrames = 1ms;
    timing.discoveryRetry = 20ms;
    return timing;
}

}  // namespace joycon::testing
