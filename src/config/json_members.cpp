#include "config/json_members.h"

#include <cmath>
#include <limits>

namespace joycon::webgui {

using nlohmann::json;

const json* FindMember(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const json& MemberOrEmpty(const json& object, const char* key) {
    static const json kEmpty = json::object();
    const json* v = FindMember(object, key);
    return v ? *v : kEmpty;
}

// Numbers and booleans, fractions truncated toward zero. Values beyond the 64-bit range saturate,
// so that the clamps that follow see a value on the right side of their range instead of a
// wrapped one (5000000000 must not read as a small number).
std::int64_t Members::Integer(const char* key, std::int64_t current) const {
    const json* v = Get(key);
    if (!v) return current;
    switch (v->type()) {
        case json::value_t::boolean:
            return v->get<bool>() ? 1 : 0;
        case json::value_t::number_integer:
            return v->get<std::int64_t>();
        case json::value_t::number_unsigned: {
            const auto u = v->get<std::uint64_t>();
            constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            return u > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(u);
        }
        case json::value_t::number_float: {
            const double d = std::trunc(v->get<double>());
            if (std::isnan(d)) return current;
            if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
            if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
            return static_cast<std::int64_t>(d);
        }
        default:
            RefuseMember(Path(key), "a number", *v);
    }
}

// Numbers only. A non-finite value cannot come from parsed text, and would be written back as
// null, so it keeps the current value.
double Members::Floating(const char* key, double current) const {
    const json* v = Get(key);
    if (!v) return current;
    if (!v->is_number()) RefuseMember(Path(key), "a number", *v);
    const double d = v->get<double>();
    return std::isfinite(d) ? d : current;
}

}  // namespace joycon::webgui
