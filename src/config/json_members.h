#pragma once
// Reading the members of one object of a configuration document, each with its place in the
// document for the message that refuses it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "config/config_error.h"

namespace joycon::webgui {

// The member, or null when there is none or object is not an object.
const nlohmann::json* FindMember(const nlohmann::json& object, const char* key);
// The member, or an empty object.
const nlohmann::json& MemberOrEmpty(const nlohmann::json& object, const char* key);

// One object's members, each read with its place in the document for the message that refuses it.
struct Members {
    const nlohmann::json& object;
    std::string where;

    const nlohmann::json* Get(const char* key) const { return FindMember(object, key); }
    std::string Path(const char* key) const { return MemberPath(where, key); }

    bool Bool(const char* key, bool current) const {
        const nlohmann::json* v = Get(key);
        if (!v) return current;
        if (!v->is_boolean()) RefuseMember(Path(key), "true or false", *v);
        return v->get<bool>();
    }

    std::string Text(const char* key, const std::string& current) const {
        const nlohmann::json* v = Get(key);
        if (!v) return current;
        if (!v->is_string()) RefuseMember(Path(key), "text", *v);
        return v->get<std::string>();
    }

    std::int64_t Integer(const char* key, std::int64_t current) const;
    double Floating(const char* key, double current) const;

    // One of the names, or the current value for any other text.
    template <typename T, std::size_t N>
    T Choice(const char* key, T current, const std::array<const char*, N>& names) const {
        const nlohmann::json* v = Get(key);
        if (!v) return current;
        if (!v->is_string()) RefuseMember(Path(key), ChoiceList(names), *v);
        const std::string& text = v->get_ref<const std::string&>();
        for (std::size_t i = 0; i < N; ++i) {
            if (text == names[i]) return static_cast<T>(i);
        }
        return current;
    }

    template <std::size_t N>
    static std::string ChoiceList(const std::array<const char*, N>& names) {
        std::string list;
        for (std::size_t i = 0; i < N; ++i) {
            list += i == 0 ? "" : (i + 1 == N ? " or " : ", ");
            list += std::string("\"") + names[i] + "\"";
        }
        return list;
    }
};

template <typename T>
T ClampTo(std::int64_t value, std::int64_t low, std::int64_t high) {
    return static_cast<T>(std::clamp(value, low, high));
}

}  // namespace joycon::webgui
