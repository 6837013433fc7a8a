// The core's bus: opening it and opening it again, bluetoothd's name on it, and its object list.
#include "transport/platform/bluez/bluez_core.h"

#include <cstring>

#include "transport/platform/bluez/bluez_names.h"
#include "transport/platform/bluez/bus_message_reader.h"

namespace joycon::transport::bluez {

namespace {

bool IsDenial(const BusFailure& failure) {
    return failure.name == "org.freedesktop.DBus.Error.AccessDenied" || failure.name == "org.bluez.Error.NotAuthorized" ||
           failure.name == "org.bluez.Error.NotPermitted";
}

}  // namespace

// The first Attach runs on the caller's thread, so the core returned already has its state or a
// reason for lacking it. announced_ is set before the keeper starts, which makes that first
// description the baseline for later messages.
std::shared_ptr<BluezCore> BluezCore::Open(BluezOptions options) {
    std::shared_ptr<BluezCore> core(new BluezCore(std::move(options)));
    const bool attached = core->Attach();
    {
        std::lock_guard lock(core->mutex_);
        core->announced_ = core->DescriptionLocked();
    }
    // The thread gets a plain pointer: a shared_ptr would keep the core alive and its destructor
    // from running. The destructor joins the thread, so the pointer stays valid.
    BluezCore* self = core.get();
    core->keeper_ = std::thread([self, attached] {
        if (!attached) {
            std::lock_guard lock(self->keeperMutex_);
            // A failed first attempt is passed on as a lost bus, which puts KeepBus straight into
            // its retry branch.
            self->busLost_ = true;
        }
        self->KeepBus();
    });
    return core;
}

BluezCore::BluezCore(BluezOptions options) : options_(std::move(options)) {}

// The keeper is joined first, so it cannot attach a new bus after bus_ has been taken. The last
// reference is then dropped outside busMutex_, which Bus() also locks.
BluezCore::~BluezCore() {
    {
        std::lock_guard lock(keeperMutex_);
        stopping_ = true;
    }
    keeperWake_.notify_all();
    if (keeper_.joinable()) keeper_.join();
    std::shared_ptr<BusLoop> bus;
    {
        std::lock_guard lock(busMutex_);
        bus = std::move(bus_);
    }
}

// Returns false, with busError_ set, when the bus cannot be opened or refuses a match. A failed
// object list still returns true: the connection works, and NameOwnerChanged tells when bluetoothd
// appears.
bool BluezCore::Attach() {
    sd_bus* raw = nullptr;
    int r = sd_bus_open_system(&raw);
    if (r < 0) {
        std::lock_guard lock(mutex_);
        busError_ = std::string("the system D-Bus cannot be reached (") + std::strerror(-r) + ")";
        return false;
    }
    auto bus = std::make_shared<BusLoop>(raw, [this] { OnBusLost(); });
    // Matches first, then the snapshot: nothing announced in between can be missed.
    const std::string fromBluez = std::string("type='signal',sender='") + kBluezService + "',";
    const int added[] = {
        bus->AddMatch(fromBluez + "path='/',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesAdded'",
                      [this](sd_bus_message* m) { OnInterfacesAdded(m); }),
        bus->AddMatch(fromBluez + "path='/',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesRemoved'",
                      [this](sd_bus_message* m) { OnInterfacesRemoved(m); }),
        bus->AddMatch(fromBluez + "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                                  "path_namespace='/org/bluez'",
                      [this](sd_bus_message* m) { OnPropertiesChanged(m); }),
        bus->AddMatch("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                      "member='NameOwnerChanged',arg0='" + std::string(kBluezService) + "'",
                      [this](sd_bus_message* m) { OnNameOwnerChanged(m); }),
    };
    for (const int result : added) {
        // Failures are negative errno values, hence the sign change for strerror.
        if (result < 0) {
            std::lock_guard lock(mutex_);
            busError_ = std::string("the system D-Bus refused a signal match (") + std::strerror(-result) + ")";
            return false;
        }
    }
    {
        std::lock_guard lock(busMutex_);
        // The interrupt state is handed over under the lock that publishes the bus, so no caller
        // of Bus() gets the new loop without it.
        bus->Interrupt(interruptCalls_);
        bus_ = bus;
    }
    {
        std::lock_guard lock(mutex_);
        // Must come before the call below: its reader ends in Reassess, and ReasonLocked would
        // still return the old error and treat the adapter as unusable.
        busError_.clear();
    }
    const BusFailure failure = bus->Call(kBluezService, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {},
                                         [this](sd_bus_message* m) { ReadManagedObjects(m); }, 5'000'000);
    if (failure.Failed()) {
        std::lock_guard lock(mutex_);
        // Any failure other than a denial leaves this false, so the reason falls through to
        // bluezRunning_.
        accessDenied_ = IsDenial(failure);
    }
    // Post supplies the sd_bus that Reassess needs to start discovery, and this pass also sees the
    // accessDenied_ value set above.
    bus->Post([this](sd_bus* b) { Reassess(b); });
    return true;
}

// Opens the bus again whenever it is lost, and every busRetry while it cannot be reached.
void BluezCore::KeepBus() {
    // keeperMutex_ is held while waiting and testing flags, but released around Attach, Reassess
    // and the end of the old loop, because OnBusLost locks it too.
    std::unique_lock lock(keeperMutex_);
    bool attached = !busLost_;
    busLost_ = false;
    while (!stopping_) {
        if (attached) {
            keeperWake_.wait(lock, [this] { return stopping_ || busLost_; });
            if (stopping_) break;
            busLost_ = false;
            attached = false;
            lock.unlock();
            std::shared_ptr<BusLoop> old;
            {
                std::lock_guard bus(busMutex_);
                old = std::move(bus_);
            }
            old.reset();  // joins its thread, which has ended
            Reassess(nullptr);
            lock.lock();
        } else {
            // Only stopping cuts this wait short, so the first new attempt after a loss also comes
            // a full busRetry later.
            keeperWake_.wait_for(lock, options_.busRetry, [this] { return stopping_; });
            if (stopping_) break;
            lock.unlock();
            // busLost_ is left alone here: if the new bus is lost at once, the next wait returns
            // immediately.
            attached = Attach();
            if (!attached) Reassess(nullptr);
            lock.lock();
        }
    }
}

// The caller gets its own reference, so a loop in use outlives its removal from bus_.
std::shared_ptr<BusLoop> BluezCore::Bus() const {
    std::lock_guard lock(busMutex_);
    return bus_;
}

BusFailure BluezCore::Call(const std::string& path, const char* interface, const char* member, BusLoop::Appender append,
                           BusLoop::Reader read, std::uint64_t timeoutUs) {
    const auto bus = Bus();
    // StatusOf maps this name to Unreachable, so a missing bus looks to callers like a missing
    // link.
    if (!bus) return {"org.freedesktop.DBus.Error.Disconnected", "The system D-Bus cannot be reached."};
    return bus->Call(kBluezService, path, interface, member, std::move(append), std::move(read), timeoutUs);
}

void BluezCore::Send(const std::string& path, const char* interface, const char* member, BusLoop::Appender append) {
    // Without a bus the message is dropped, and the caller is not told.
    if (const auto bus = Bus()) bus->Send(kBluezService, path, interface, member, std::move(append));
}

// Link notices are collected under mutex_ but delivered after it is released. busLost_ is set
// last, so the keeper starts replacing the bus only once the old state is cleared and reported.
void BluezCore::OnBusLost() {
    std::vector<std::function<void()>> jobs;
    ForgetEverything(jobs);
    {
        std::lock_guard lock(mutex_);
        busError_ = "the connection to the system D-Bus was lost";
        bluezRunning_ = false;
    }
    Deliver(jobs);
    Reassess(nullptr);
    {
        std::lock_guard lock(keeperMutex_);
        busLost_ = true;
    }
    keeperWake_.notify_all();
}

// Compares unique connection names such as ":1.42", not org.bluez. While no owner is known, every
// message is refused.
bool BluezCore::FromBluez(sd_bus_message* m) const {
    const char* sender = sd_bus_message_get_sender(m);
    return sender && !bluezOwner_.empty() && bluezOwner_ == sender;
}

void BluezCore::OnNameOwnerChanged(sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender || std::strcmp(sender, "org.freedesktop.DBus") != 0) return;
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0) return;
    // Whatever the old owner had is gone, even when a new one took over at once.
    std::vector<std::function<void()>> jobs;
    ForgetEverything(jobs);
    {
        std::lock_guard lock(mutex_);
        bluezRunning_ = false;
    }
    Deliver(jobs);
    // An empty new owner means bluetoothd left the bus: nothing is requested and Reassess reports
    // it as not running. Otherwise the list is requested without waiting, and OnManagedObjects
    // takes the reply.
    bluezOwner_ = newOwner ? newOwner : "";
    if (!bluezOwner_.empty()) {
        // bluetoothd is back: read its objects again; discovery resumes once they are in.
        sd_bus_call_method_async(sd_bus_message_get_bus(m), nullptr, kBluezService, "/",
                                 "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", &BluezCore::OnManagedObjects,
                                 this, "");
    }
    Reassess(sd_bus_message_get_bus(m));
}

// Takes the reply to the request made in OnNameOwnerChanged. On success ReadManagedObjects does
// the Reassess itself; only the error branch has to call it here.
int BluezCore::OnManagedObjects(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* core = static_cast<BluezCore*>(userdata);
    if (!sd_bus_message_is_method_error(m, nullptr)) {
        core->ReadManagedObjects(m);
    } else {
        const sd_bus_error* e = sd_bus_message_get_error(m);
        {
            std::lock_guard lock(core->mutex_);
            core->accessDenied_ = e && e->name && IsDenial(BusFailure{e->name, ""});
        }
        core->Reassess(sd_bus_message_get_bus(m));
    }
    return 0;
}

int BluezCore::ReadManagedObjects(sd_bus_message* m) {
    const char* sender = sd_bus_message_get_sender(m);
    // On a first attach no NameOwnerChanged has come, so the owner is learned from the sender of
    // this reply.
    bluezOwner_ = sender ? sender : "";
    std::vector<std::function<void()>> jobs;
    const int r = ReadObjectList(m, [&](const char* path, sd_bus_message* msg) { return ReadInterfaces(path, msg, jobs); });
    {
        std::lock_guard lock(mutex_);
        // Chosen after the whole list is read, so map order decides and not the order of the
        // reply.
        ChooseAdapterLocked();
        bluezRunning_ = true;
        accessDenied_ = false;
    }
    Deliver(jobs);
    Reassess(sd_bus_message_get_bus(m));
    return r;
}

// Locks mutex_ itself, so callers must not hold it. Links are queued before the objects are
// cleared, because only the objects tell which devices were connected; the caller must then
// Deliver the jobs.
void BluezCore::ForgetEverything(std::vector<std::function<void()>>& jobs) {
    std::lock_guard lock(mutex_);
    for (const auto& [path, o] : objects_) {
        if (o.device && o.connected) QueueLinkLocked(path, jobs);
    }
    objects_.clear();
}

}  // namespace joycon::transport::bluez
