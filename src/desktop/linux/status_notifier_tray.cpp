// Linux: the program's icon as a StatusNotifierItem (shown natively by KDE Plasma, by GNOME with the
// AppIndicator extension, and by most other panels), with its menu over com.canonical.dbusmenu, on
// a session-bus connection and a thread of its own. The item registers with the
// StatusNotifierWatcher whenever one appears on the bus.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/tray.h"

namespace joycon::webgui {
namespace {

// Serves as both bus name and interface when registering, and as the name whose owner is watched.
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
// Register passes only a bus name, and by convention hosts then look for the item at this path.
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kIcon[] = "joycon2-mapper";
constexpr char kTitle[] = "Joy-Con 2 Mapper";
// Two seconds. Registering blocks the thread that starts the tray, and later the tray thread, so a
// watcher that never answers must not hold either for long.
constexpr std::uint64_t kCallTimeoutUsec = 2'000'000;

// Milliseconds to a CLOCK_MONOTONIC time in µs as sd-bus gives it; -1 for none.
int PollTimeout(std::uint64_t until) {
    // poll takes a negative timeout as waiting without end.
    if (until == UINT64_MAX) return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
                                  static_cast<std::uint64_t>(now.tv_nsec) / 1000;
    // Rounds up, so poll does not return just before the deadline and spin: 1500 µs left gives 2
    // ms. A time already past gives 0, which also avoids unsigned wrap-around. The cap of one
    // minute keeps the cast within int; waking early only takes Run round its loop once more.
    return until <= nowUsec ? 0 : static_cast<int>(std::min<std::uint64_t>((until - nowUsec + 999) / 1000, 60'000));
}

// Owns the bus connection and the eventfd. After construction the bus, view_ and revision_ belong
// to the tray thread, whose sd_bus_process call runs the handlers below, so they read the view
// without a lock. Other threads leave a view or the stop flag under mutex_ and write to the
// eventfd to wake it.
class StatusNotifierTray final : public Tray {
public:
    StatusNotifierTray(sd_bus* bus, int wake, TrayActionHandler onAction)
        : bus_(bus), wake_(wake), onAction_(std::move(onAction)) {
        // The process id keeps the name apart from other running copies. Within one process the
        // name is the same each time, so a second tray cannot get it while the first still holds
        // it.
        name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
        reason_ = "No tray (StatusNotifierWatcher) runs on the session bus";
        // Started last, when the members are ready and the bus calls made by Listen are over. If
        // Listen fails there is no thread, and the object only reports its reason.
        if (Listen()) thread_ = std::thread([this] { Run(); });
    }

    // The stop flag is set before the wake-up so that the woken thread sees it. The join comes
    // before the slots, bus and eventfd are released, because the thread uses them until it ends.
    // This must not run on the tray thread, from an action for instance, as a thread cannot join
    // itself.
    ~StatusNotifierTray() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        const std::uint64_t one = 1;
        // Only an interrupted write is tried again. If the eventfd's counter is full, the write
        // fails, but a wake-up is then already waiting.
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        if (thread_.joinable()) thread_.join();
        // Slots still null after a failed Listen are fine here: sd_bus_slot_unref does nothing
        // with null.
        for (sd_bus_slot* slot : {itemSlot_, menuSlot_, watcherSlot_}) sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus_);
        ::close(wake_);
    }

    void Show(const TrayView& view) override {
        {
            std::lock_guard lock(mutex_);
            // Replaces a view not yet taken, so after several quick calls the thread sees just the
            // latest.
            pending_ = view;
        }
        const std::uint64_t one = 1;
        while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    std::string UnavailableReason() const override {
        std::lock_guard lock(mutex_);
        return reason_;
    }

private:
    // Both objects are in place before the name is requested and the item registered, so a host
    // that reads it right away finds it. The match is added before Register, so a watcher that
    // appears in between is not missed. On failure the destructor releases the slots made so far.
    bool Listen() {
        // Static because sd-bus keeps a pointer to the table instead of copying it. The same holds
        // for the menu's table.
        static const sd_bus_vtable kItem[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Category", "s", GetItemProperty, 0, 0),
            SD_BUS_PROPERTY("Id", "s", GetItemProperty, 0, 0),
            SD_BUS_PROPERTY("Title", "s", GetItemProperty, 0, 0),
            SD_BUS_PROPERTY("Status", "s", GetItemProperty, 0, 0),
            SD_BUS_PROPERTY("WindowId", "i", GetItemProperty, 0, 0),
            SD_BUS_PROPERTY("IconName", "s", GetItemProperty, 0, 0),
            SD_BUS_PROPERTY("IconThemePath", "s", GetItemProperty, 0, 0),
            SD_BUS_PROPERTY("ItemIsMenu", "b", GetItemProperty, 0, 0),
            SD_BUS_PROPERTY("Menu", "o", GetItemProperty, 0, 0),
            SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
            SD_BUS_METHOD("Activate", "ii", "", OnActivate, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("SecondaryActivate", "ii", "", OnNothing, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("ContextMenu", "ii", "", OnNothing, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Scroll", "is", "", OnNothing, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("NewTitle", "", 0),
            SD_BUS_SIGNAL("NewIcon", "", 0),
            SD_BUS_SIGNAL("NewToolTip", "", 0),
            SD_BUS_SIGNAL("NewStatus", "s", 0),
            SD_BUS_VTABLE_END,
        };
        // The properties are marked constant because GetMenuProperty gives fixed answers. Changes
        // to the items are announced through LayoutUpdated alone.
        static const sd_bus_vtable kMenu[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Version", "u", GetMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("TextDirection", "s", GetMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Status", "s", GetMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("IconThemePath", "as", GetMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", OnGetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", OnGetGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetProperty", "is", "v", OnGetProperty, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Event", "isvu", "", OnEvent, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", OnEventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("AboutToShow", "i", "b", OnAboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", OnAboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
            SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
            SD_BUS_VTABLE_END,
        };
        // The arg0 filter limits the signal to the watcher's own name; without it each connection
        // that joins or leaves the bus would wake this thread.
        const std::string match = std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                              "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                                  kWatcher + "'";
        if (sd_bus_add_object_vtable(bus_, &itemSlot_, kItemPath, kItemInterface, kItem, this) < 0 ||
            sd_bus_add_object_vtable(bus_, &menuSlot_, kMenuPath, kMenuInterface, kMenu, this) < 0 ||
            sd_bus_request_name(bus_, name_.c_str(), 0) < 0 ||
            sd_bus_add_match(bus_, &watcherSlot_, match.c_str(), OnWatcherChanged, this) < 0) {
            SetReason("The tray icon could not be offered on the session bus");
            return false;
        }
        // Its outcome does not count as a failure of Listen: without a watcher the thread still
        // runs, and OnWatcherChanged registers the item when one appears.
        Register();
        return true;
    }

    void Run() {
        for (;;) {
            const int processed = sd_bus_process(bus_, nullptr);
            // Ends the thread. Later views are still stored by Show but no longer taken, and the
            // reason tells why.
            if (processed < 0) return SetReason("Lost the connection to the session bus");
            // Goes on until nothing is left to process: messages sd-bus has already read no longer
            // make the descriptor readable, so polling now could leave them waiting.
            if (processed > 0) continue;
            pollfd waits[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {wake_, POLLIN, 0}};
            std::uint64_t until = UINT64_MAX;
            sd_bus_get_timeout(bus_, &until);
            if (::poll(waits, 2, PollTimeout(until)) < 0 && errno != EINTR) {
                return SetReason("Lost the connection to the session bus");
            }
            if (waits[1].revents != 0) {
                // Reading resets the counter, so many writes become one wake-up. It has to come
                // before the view is taken: a Show after the read makes the descriptor readable
                // again, while the reverse order could swallow the wake-up for a view just stored.
                std::uint64_t count = 0;
                while (::read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
                }
                std::optional<TrayView> next;
                {
                    std::lock_guard lock(mutex_);
                    // Stopping wins over a view still waiting.
                    if (stopping_) return;
                    next = std::move(pending_);
                    // A moved-from optional still counts as holding a value, so without the reset
                    // the next wake-up would take an emptied view.
                    pending_.reset();
                }
                // An unchanged view sends no signals. The lock is already released, so Show does
                // not wait for the bus.
                if (next && *next != view_) Adopt(std::move(*next));
            }
        }
    }

    // The menu and tooltip follow: hosts read them again on these signals.
    void Adopt(TrayView view) {
        // Compared before view_ is overwritten, so that a battery change does not make hosts load
        // the menu again, nor a profile change the tooltip.
        const bool menuChanged = view.profiles != view_.profiles || view.active != view_.active;
        const bool tipChanged = view.sides != view_.sides;
        view_ = std::move(view);
        if (menuChanged) {
            // OnGetLayout returns the same number, by which a host can tell whether its layout is
            // current. The 0 in the signal is the root, meaning the whole menu changed.
            ++revision_;
            sd_bus_emit_signal(bus_, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", revision_, 0);
        }
        if (tipChanged) sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewToolTip", "");
    }

    // Blocks until the watcher answers or the call times out. The outcome is kept only as the
    // reason, which is empty on success.
    void Register() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(bus_, kWatcher, "/StatusNotifierWatcher", kWatcher,
                                         "RegisterStatusNotifierItem", &error, nullptr, "s", name_.c_str());
        if (r >= 0) {
            SetReason("");
        } else if (sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                   sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
            // Both error names mean that nobody owns the watcher's name, which is told apart from
            // a watcher that is there but fails the call.
            SetReason("No tray (StatusNotifierWatcher) runs on the session bus");
        } else {
            SetReason(std::string("The tray (StatusNotifierWatcher) refused the icon (") +
                      (error.message ? error.message : "no answer") + ")");
        }
        sd_bus_error_free(&error);
    }

    void SetReason(std::string reason) {
        std::lock_guard lock(mutex_);
        reason_ = std::move(reason);
    }

    static int OnWatcherChanged(sd_bus_message* message, void* data, sd_bus_error*) {
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || !after) return 0;
        auto* self = static_cast<StatusNotifierTray*>(data);
        // An empty new owner means the watcher has gone. Any other is a new watcher, which knows
        // nothing of earlier registrations, even if it took over directly from another one.
        if (*after) {
            self->Register();
        } else {
            self->SetReason("No tray (StatusNotifierWatcher) runs on the session bus");
        }
        return 0;
    }

    static int GetItemProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                               void* data, sd_bus_error*) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        const std::string name = property;
        if (name == "Category") return sd_bus_message_append(reply, "s", "Hardware");
        if (name == "Id") return sd_bus_message_append(reply, "s", "joycon2-mapper");
        if (name == "Title") return sd_bus_message_append(reply, "s", kTitle);
        if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
        if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
        if (name == "IconName") return sd_bus_message_append(reply, "s", kIcon);
        if (name == "IconThemePath") return sd_bus_message_append(reply, "s", "");
        // False, so that a host's main click calls Activate, which opens the page, rather than
        // showing the menu.
        if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
        if (name == "Menu") return sd_bus_message_append(reply, "o", kMenuPath);
        // Reached for ToolTip, the one property without a test above. A property added to the
        // table needs its own test before this point, or it would be answered with the tooltip's
        // type.
        const std::string tip = TrayToolTip(self->view_);
        // The 0 is the length of the pixmap array: the icon is given by name alone.
        return sd_bus_message_append(reply, "(sa(iiay)ss)", kIcon, 0, kTitle, tip.c_str());
    }

    static int GetMenuProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                               sd_bus_error*) {
        const std::string name = property;
        if (name == "Version") return sd_bus_message_append(reply, "u", 3u);
        if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
        if (name == "Status") return sd_bus_message_append(reply, "s", "normal");
        // What remains is IconThemePath, sent as an empty array.
        return sd_bus_message_append(reply, "as", 0);
    }

    static int AppendItemProperties(sd_bus_message* reply, const TrayMenuItem& item) {
        int r = sd_bus_message_open_container(reply, 'a', "{sv}");
        if (r < 0) return r;
        if (item.separator) {
            r = sd_bus_message_append(reply, "{sv}", "type", "s", "separator");
        } else {
            r = sd_bus_message_append(reply, "{sv}{sv}{sv}", "label", "s", item.label.c_str(), "enabled", "b", 1,
                                      "visible", "b", 1);
            // An item without a checked value gets no toggle at all, while false still shows as an
            // unselected radio entry.
            if (r >= 0 && item.checked) {
                r = sd_bus_message_append(reply, "{sv}{sv}", "toggle-type", "s", "radio", "toggle-state", "i",
                                          *item.checked ? 1 : 0);
            }
        }
        if (r < 0) return r;
        return sd_bus_message_close_container(reply);
    }

    // (ia{sv}av): an item with its children (the root's are the menu's items, which have none).
    static int AppendLayout(sd_bus_message* reply, std::int32_t id, const TrayMenuItem* item,
                            const std::vector<TrayMenuItem>* children) {
        int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
        if (r >= 0) r = sd_bus_message_append(reply, "i", id);
        if (r >= 0) {
            // A null item stands for the root, which has no label and only says that it holds a
            // submenu.
            r = item ? AppendItemProperties(reply, *item)
                     : sd_bus_message_append(reply, "a{sv}", 1, "children-display", "s", "submenu");
        }
        if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
        // Each child is wrapped in a variant, as the signature asks. The recursive call passes no
        // children, so it goes just one level deep.
        for (std::size_t i = 0; children && r >= 0 && i < children->size(); ++i) {
            r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
            if (r >= 0) r = AppendLayout(reply, (*children)[i].id, &(*children)[i], nullptr);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }

    // The list of wanted property names is not read, and the reply carries all of them. A negative
    // return makes sd-bus answer the caller with an error.
    static int OnGetLayout(sd_bus_message* call, void* data, sd_bus_error* error) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        std::int32_t parent = 0, depth = 0;
        int r = sd_bus_message_read(call, "ii", &parent, &depth);
        if (r < 0) return r;
        // Must stay alive until the reply is built, because item points into it.
        const std::vector<TrayMenuItem> items = TrayMenuItems(self->view_);
        const TrayMenuItem* item = nullptr;
        for (const TrayMenuItem& candidate : items) {
            if (candidate.id == parent) item = &candidate;
        }
        // Id 0 is the root and not one of the items, so it is valid without a match.
        if (parent != 0 && !item) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "No such menu item");
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0) r = sd_bus_message_append(reply, "u", self->revision_);
        // Depth 0 asks for the root alone. Any other depth, -1 for no limit included, gives the
        // full menu, since it has a single level.
        if (r >= 0) r = AppendLayout(reply, parent, item, parent == 0 && depth != 0 ? &items : nullptr);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int OnGetGroupProperties(sd_bus_message* call, void* data, sd_bus_error*) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        const std::int32_t* ids = nullptr;
        std::size_t size = 0;
        int r = sd_bus_message_read_array(call, 'i', reinterpret_cast<const void**>(&ids), &size);
        if (r < 0) return r;
        // sd-bus gives the array's size in bytes: 12 bytes are 3 ids.
        const std::size_t count = size / sizeof(std::int32_t);
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
        for (const TrayMenuItem& item : TrayMenuItems(self->view_)) {
            // An empty list of ids asks for all items. Ids that match none are left out of the
            // reply without an error.
            bool wanted = count == 0;
            for (std::size_t i = 0; i < count && !wanted; ++i) wanted = ids[i] == item.id;
            if (!wanted || r < 0) continue;
            r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
            if (r >= 0) r = sd_bus_message_append(reply, "i", item.id);
            if (r >= 0) r = AppendItemProperties(reply, item);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int OnGetProperty(sd_bus_message* call, void* data, sd_bus_error* error) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        std::int32_t id = 0;
        const char* property = nullptr;
        int r = sd_bus_message_read(call, "is", &id, &property);
        if (r < 0) return r;
        for (const TrayMenuItem& item : TrayMenuItems(self->view_)) {
            if (item.id != id) continue;
            if (std::strcmp(property, "label") == 0) return sd_bus_reply_method_return(call, "v", "s", item.label.c_str());
            // Without a checked value there is no state to give, and the call ends in the error
            // below.
            if (std::strcmp(property, "toggle-state") == 0 && item.checked) {
                return sd_bus_reply_method_return(call, "v", "i", *item.checked ? 1 : 0);
            }
        }
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "No such menu item property");
    }

    // Runs the clicks once the caller has its answer: Quit ends the process.
    void Act(const std::vector<TrayAction>& actions) {
        // Actions run on the tray thread with mutex_ free, so one may lead to Show on this same
        // tray. No bus call is answered until it returns.
        if (actions.empty() || !onAction_) return;
        sd_bus_flush(bus_);
        for (const TrayAction& action : actions) onAction_(action);
    }

    static int OnEvent(sd_bus_message* call, void* data, sd_bus_error* error) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        std::int32_t id = 0;
        const char* eventId = nullptr;
        int r = sd_bus_message_read(call, "is", &id, &eventId);
        if (r < 0) return r;
        const auto action = TrayActionFor(self->view_, id);
        // The root has no action, yet hosts may send events for it, such as the menu opening, so
        // id 0 is accepted.
        if (!action && id != 0) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "No such menu item");
        r = sd_bus_reply_method_return(call, "");
        // Other events, such as hovering, are answered and otherwise ignored.
        if (r >= 0 && action && std::strcmp(eventId, "clicked") == 0) self->Act({*action});
        return r;
    }

    static int OnEventGroup(sd_bus_message* call, void* data, sd_bus_error*) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        std::vector<std::int32_t> unknown;
        std::vector<TrayAction> clicked;
        int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
        // Entering returns 0 at the end of the array, which ends the loop without counting as an
        // error.
        while (r >= 0 && (r = sd_bus_message_enter_container(call, 'r', "isvu")) > 0) {
            std::int32_t id = 0;
            const char* eventId = nullptr;
            r = sd_bus_message_read(call, "is", &id, &eventId);
            // The event's data and timestamp are not used, but must be skipped before the struct
            // can be left.
            if (r >= 0) r = sd_bus_message_skip(call, "vu");
            if (r >= 0) {
                const auto action = TrayActionFor(self->view_, id);
                // Unknown ids do not fail the group: they go back in the reply, and the other
                // events still count.
                if (!action && id != 0) unknown.push_back(id);
                // Collected rather than run at once, so that the answer for the whole group goes
                // out before an action that may end the process.
                if (action && std::strcmp(eventId, "clicked") == 0) clicked.push_back(*action);
            }
            if (r >= 0) r = sd_bus_message_exit_container(call);
        }
        if (r < 0) return r;
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0) r = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(std::int32_t));
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        if (r >= 0) self->Act(clicked);
        return r;
    }

    static int OnAboutToShow(sd_bus_message* call, void*, sd_bus_error*) {
        // False tells the host that it need not load the layout again before showing it; Adopt has
        // already announced any change.
        return sd_bus_reply_method_return(call, "b", 0);
    }

    static int OnAboutToShowGroup(sd_bus_message* call, void*, sd_bus_error*) {
        // Two empty arrays: no item needs an update, and no id is reported as unknown.
        return sd_bus_reply_method_return(call, "aiai", 0, 0);
    }

    static int OnActivate(sd_bus_message* call, void* data, sd_bus_error*) {
        const int r = sd_bus_reply_method_return(call, "");
        // The click position in the call is not used. The answer is sent first, as for menu
        // clicks.
        if (r >= 0) static_cast<StatusNotifierTray*>(data)->Act({TrayAction{TrayAction::Kind::OpenPage, ""}});
        return r;
    }

    // Answers with success, so a host that sends these calls gets no error for a gesture without
    // an effect here.
    static int OnNothing(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, ""); }

    sd_bus* bus_;
    int wake_;  // eventfd: a view to show, or the end
    TrayActionHandler onAction_;
    std::string name_;
    mutable std::mutex mutex_;
    std::optional<TrayView> pending_;  // guarded by mutex_
    std::string reason_;               // guarded by mutex_
    bool stopping_ = false;            // guarded by mutex_

    // The tray thread's own while it runs.
    TrayView view_;
    std::uint32_t revision_ = 1;
    sd_bus_slot* itemSlot_ = nullptr;
    sd_bus_slot* menuSlot_ = nullptr;
    sd_bus_slot* watcherSlot_ = nullptr;
    std::thread thread_;
};

// A tray that never shows, with the reason.
class NoTray final : public Tray {
public:
    explicit NoTray(std::string reason) : reason_(std::move(reason)) {}
    void Show(const TrayView&) override {}
    std::string UnavailableReason() const override { return reason_; }

private:
    std::string reason_;
};

}  // namespace

// Does not return null: on failure the caller gets a NoTray that carries the reason, and onAction
// is dropped.
std::unique_ptr<Tray> StartTray(TrayActionHandler onAction) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return std::make_unique<NoTray>("There is no session bus for a tray icon");
    // Set before the tray is made, because its constructor already makes blocking calls.
    sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
    // Nonblocking, so that neither a write in Show nor a read in Run can hang.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        // The bus passes to the tray only on success, so it must be released here.
        sd_bus_flush_close_unref(bus);
        return std::make_unique<NoTray>("No wake-up descriptor for the tray icon");
    }
    return std::make_unique<StatusNotifierTray>(bus, wake, std::move(onAction));
}

}  // namespace joycon::webgui
