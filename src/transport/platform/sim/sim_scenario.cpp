/*
 * Turns scenario JSON into checked controller configurations, and supplies the built-in defaults
 * that the JSON overrides. Loading reads the whole file and passes its text to the parser, which
 * checks the top level and then each controller in turn. The small readers take a value together
 * with its path in the document, such as controllers[1].motion.accel, so that an error names the
 * exact spot. The first problem throws and no partial scenario is returned. Addresses are settled
 * last, once every controller has been read.
 */
#include "transport/platform/sim/sim_scenario.h"

#include <cmath>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "common/utf8_path.h"
#include "transport/address_text.h"
#include "transport/controller_advertisement.h"

namespace joycon::transport::sim {

using nlohmann::json;

namespace {

constexpr std::uint64_t kDefaultAddressBase = 0x98B6E9112200ULL;

// Being noreturn, it lets the readers go on after a failed check as if the value were good, and
// lets ReadSide end without a return.
[[noreturn]] void Fail(const std::string& problem) { throw std::runtime_error("Invalid scenario: " + problem); }

// Null means the key is absent, which leaves a default in place. A key present with a JSON null is
// still returned, and the type checks then refuse it. Keys that nobody asks for are ignored.
const json* Member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string ReadString(const json& value, const std::string& where) {
    if (!value.is_string()) Fail(where + " must be a string.");
    return value.get<std::string>();
}

bool ReadBool(const json& value, const std::string& where) {
    if (!value.is_boolean()) Fail(where + " must be true or false.");
    return value.get<bool>();
}

std::int64_t ReadInteger(const json& value, const std::string& where, std::int64_t min, std::int64_t max) {
    // The check is on the JSON type, so 15 passes but 15.0 is refused.
    if (!value.is_number_integer()) Fail(where + " must be a whole number.");
    // Values above the signed range must be caught before the conversion below:
    // 18446744073709551615 would turn into -1 and could pass a range with a negative minimum.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(max))
        Fail(where + " must be between " + std::to_string(min) + " and " + std::to_string(max) + ".");
    const auto number = value.get<std::int64_t>();
    if (number < min || number > max)
        Fail(where + " must be between " + std::to_string(min) + " and " + std::to_string(max) + ".");
    return number;
}

std::uint64_t ReadAddress(const json& value, const std::string& where) {
    const std::string text = ReadString(value, where);
    const auto address = ParseAddress(text);
    if (!address) Fail(where + " is not a Bluetooth address like \"98:B6:E9:11:22:01\": \"" + text + "\".");
    return *address;
}

JoyConSide ReadSide(const json& value, const std::string& where) {
    // Anything but a string becomes empty text, so a wrong type and a wrong word end in the same
    // message.
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    if (text == "left") return JoyConSide::Left;
    if (text == "right") return JoyConSide::Right;
    Fail(where + " must be \"left\" or \"right\".");
}

// Keeps the order of the array. An empty array is accepted and gives no reports, just like leaving
// the key out.
std::vector<std::vector<std::uint8_t>> ReadReports(const json& value, const std::string& where) {
    if (!value.is_array()) Fail(where + " must be an array of hex strings.");
    std::vector<std::vector<std::uint8_t>> reports;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string item = where + "[" + std::to_string(i) + "]";
        const auto bytes = ParseHexBytes(ReadString(value[i], item));
        if (!bytes) Fail(item + " is not hex bytes (pairs of 0-9, a-f; spaces allowed).");
        reports.push_back(*bytes);
    }
    return reports;
}

// Three numbers, each within the limit.
template <typename T>
std::array<T, 3> ReadTriple(const json& value, const std::string& where, double limit) {
    if (!value.is_array() || value.size() != 3) Fail(where + " must be an array of three numbers.");
    std::array<T, 3> triple{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!value[i].is_number()) Fail(where + " must be an array of three numbers.");
        const double number = value[i].get<double>();
        // Written as a negated "within" test so that a NaN, which fails every comparison, is
        // refused too.
        if (!(std::abs(number) <= limit)) {
            Fail(where + " values must lie between -" + std::to_string(static_cast<long>(limit)) + " and " +
                 std::to_string(static_cast<long>(limit)) + ".");
        }
        // For whole-number triples the cast drops the fraction: 1.9 becomes 1 and -1.9 becomes -1.
        triple[i] = static_cast<T>(number);
    }
    return triple;
}

SimMotion ReadMotion(const json& value, const std::string& where) {
    if (!value.is_object()) Fail(where + " must be an object.");
    SimMotion motion;
    // Limits keep the counts inside the sensor's 16-bit words.
    if (const json* v = Member(value, "rotationDps")) motion.rotationDps = ReadTriple<double>(*v, where + ".rotationDps", 1900);
    if (const json* v = Member(value, "accel")) motion.accel = ReadTriple<int>(*v, where + ".accel", 32000);
    return motion;
}

SimControllerConfig ReadController(const json& value, std::size_t index) {
    const std::string where = "controllers[" + std::to_string(index) + "]";
    if (!value.is_object()) Fail(where + " must be an object.");
    const json* side = Member(value, "side");
    if (!side) Fail(where + ".side is missing; it must be \"left\" or \"right\".");
    // The side comes first because it picks the default name and product id that later keys may
    // replace. Address 0 marks the controller as having none until AssignAddresses runs.
    SimControllerConfig config = DefaultSimController(ReadSide(*side, where + ".side"), 0);
    if (const json* v = Member(value, "address")) config.address = ReadAddress(*v, where + ".address");
    if (const json* v = Member(value, "name")) config.name = ReadString(*v, where + ".name");
    if (const json* v = Member(value, "productId"))
        config.productId = static_cast<std::uint16_t>(ReadInteger(*v, where + ".productId", 0, 0xFFFF));
    if (const json* v = Member(value, "intervalMs"))
        config.interval = std::chrono::milliseconds(ReadInteger(*v, where + ".intervalMs", 1, 60000));
    if (const json* v = Member(value, "reports")) config.reports = ReadReports(*v, where + ".reports");
    if (const json* v = Member(value, "loop")) config.loop = ReadBool(*v, where + ".loop");
    if (const json* v = Member(value, "disconnectAfterMs"))
        config.disconnectAfter = std::chrono::milliseconds(
            ReadInteger(*v, where + ".disconnectAfterMs", 0, std::numeric_limits<std::int32_t>::max()));
    if (const json* v = Member(value, "answersPairing")) config.answersPairing = ReadBool(*v, where + ".answersPairing");
    if (const json* v = Member(value, "motion")) config.motion = ReadMotion(*v, where + ".motion");
    return config;
}

// Gives controllers without an address the first default address nobody else uses.
void AssignAddresses(std::vector<SimControllerConfig>& controllers) {
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            // Address 0 is left out of the comparison, since several controllers may still lack
            // one.
            if (controllers[i].address != 0 && controllers[i].address == controllers[j].address)
                Fail("controllers[" + std::to_string(i) + "].address repeats the address of controllers[" +
                     std::to_string(j) + "].");
        }
    }
    // Example: if the first of three controllers has 98:B6:E9:11:22:01 and the others have none,
    // the second gets the address ending in 02 and the third the one ending in 03.
    std::uint64_t next = kDefaultAddressBase + 1;
    for (auto& controller : controllers) {
        if (controller.address != 0) continue;
        // The increment also runs after a successful assignment, so the next controller starts its
        // search one further on. Comparing with the whole list also avoids addresses given
        // explicitly to controllers later in it.
        for (bool taken = true; taken; ++next) {
            taken = false;
            for (const auto& other : controllers) taken = taken || other.address == next;
            if (!taken) controller.address = next;
        }
    }
}

}  // namespace

SimControllerConfig DefaultSimController(JoyConSide side, std::uint64_t address) {
    SimControllerConfig config;
    config.side = side;
    config.address = address;
    config.name = side == JoyConSide::Left ? "Joy-Con 2 (L)" : "Joy-Con 2 (R)";
    config.productId = side == JoyConSide::Left ? kProductIdLeft : kProductIdRight;
    return config;
}

SimControllerConfig TurningSimController(JoyConSide side, std::uint64_t address, std::array<double, 3> rotationDps,
                                         std::array<int, 3> accel) {
    SimControllerConfig config = DefaultSimController(side, address);
    config.motion.rotationDps = rotationDps;
    config.motion.accel = accel;
    return config;
}

SimScenario DefaultSimScenario() {
    SimScenario scenario;
    scenario.controllers.push_back(DefaultSimController(JoyConSide::Left, kDefaultAddressBase + 1));
    scenario.controllers.push_back(DefaultSimController(JoyConSide::Right, kDefaultAddressBase + 2));
    return scenario;
}

// Keys left out keep the values of the default scenario: without "controllers" there is one left
// and one right controller, while an empty array gives none at all.
SimScenario ParseSimScenario(const std::string& jsonText) {
    json document;
    try {
        // Comments are allowed so that a scenario can explain itself.
        document = json::parse(jsonText, nullptr, true, true);
    } catch (const json::exception& error) {
        // Turned into a runtime_error so that callers, LoadSimScenario among them, have a single
        // exception type to catch.
        throw std::runtime_error(std::string("Invalid scenario: not valid JSON: ") + error.what());
    }
    if (!document.is_object()) Fail("the top level must be a JSON object.");

    SimScenario scenario = DefaultSimScenario();
    if (const json* v = Member(document, "adapter")) {
        const std::string text = ReadString(*v, "adapter");
        // An empty string removes the default adapter, which simulates a machine without one.
        // Leaving the key out keeps the default.
        scenario.adapter = text.empty() ? std::nullopt : std::optional<std::uint64_t>(ReadAddress(*v, "adapter"));
    }
    if (const json* v = Member(document, "controllers")) {
        if (!v->is_array()) Fail("controllers must be an array.");
        // The list replaces the two default controllers instead of adding to them.
        scenario.controllers.clear();
        for (std::size_t i = 0; i < v->size(); ++i) scenario.controllers.push_back(ReadController((*v)[i], i));
        // Must follow the loop, because a free address can be chosen only when all explicit ones
        // are known.
        AssignAddresses(scenario.controllers);
    }
    return scenario;
}

SimScenario LoadSimScenario(const std::string& path) {
    // Binary mode hands the bytes to the parser without newline translation.
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    if (!file) throw std::runtime_error("Cannot read scenario file \"" + path + "\".");
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) throw std::runtime_error("Cannot read scenario file \"" + path + "\".");
    try {
        return ParseSimScenario(text.str());
    } catch (const std::runtime_error& error) {
        // Puts the path in front of the parser's own message, which already says which value is
        // wrong.
        throw std::runtime_error("Scenario file \"" + path + "\": " + error.what());
    }
}

// "01 a2" gives the bytes 0x01 and 0xA2, "0 1" and "012" give nullopt, and text that is empty or
// all whitespace gives an empty vector, which counts as success.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    // The high digit waiting for its partner, or -1 between bytes. A plain 0 would not do as the
    // marker, since it is a valid digit.
    int pending = -1;
    for (char c : text) {
        int digit;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (pending >= 0) return std::nullopt;  // a byte split by a space
            continue;
        }
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        if (pending < 0) {
            pending = digit;
        } else {
            // For "1f" pending is 1 and digit is 15, so the byte is 1 * 16 + 15 = 31.
            bytes.push_back(static_cast<std::uint8_t>(pending << 4 | digit));
            pending = -1;
        }
    }
    // An odd number of digits leaves one without a partner.
    if (pending >= 0) return std::nullopt;
    return bytes;
}

}  // namespace joycon::transport::sim
