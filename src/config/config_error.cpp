/*
 * Words the errors met when reading or writing JSON. RefuseMember joins a member path with
 * DescribeJsonValue's name for what was found and throws the result as ConfigError.
 * DescribeParseError turns the parser's byte offset into a line and column, and InvalidTextPath
 * searches a value for text the writer would refuse, building paths with MemberPath as it
 * descends.
 */
#include "config/config_error.h"

namespace joycon::webgui {

using nlohmann::json;

std::string MemberPath(std::string_view where, std::string_view key) {
    if (where.empty()) return std::string(key);
    std::string path(where);
    path += '.';
    path += key;
    return path;
}

std::string DescribeJsonValue(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return "a number";
        case json::value_t::string:
            return "text";
        case json::value_t::array:
            return "a list";
        case json::value_t::object:
            return "an object";
        // Left for the library's remaining kinds, binary and discarded values.
        default:
            return "something else";
    }
}

void RefuseMember(std::string_view where, std::string_view expected, const json& found) {
    std::string message(where);
    message += ": expected ";
    message += expected;
    message += ", found ";
    message += DescribeJsonValue(found);
    throw ConfigError(message);
}

std::string DescribeParseError(const std::exception& error, std::string_view text) {
    const auto* parse = dynamic_cast<const json::parse_error*>(&error);
    if (!parse) {
        // The parser's one other refusal: a number beyond a double, which it reports without a place.
        const auto* range = dynamic_cast<const json::out_of_range*>(&error);
        return range && range->id == 406 ? "not valid JSON: a number in it is too large" : "not valid JSON";
    }
    // byte counts from 1 and is one past the end when the text stops early.
    if (parse->byte == 0) return "not valid JSON";
    // Returning here also keeps the loop below from indexing past the end of text.
    if (parse->byte > text.size()) return "not valid JSON: it ends before the document does";
    const std::size_t at = parse->byte - 1;
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {  // a character's first byte: columns count characters
            ++column;
        }
    }
    return "not valid JSON at line " + std::to_string(line) + ", column " + std::to_string(column);
}

namespace {

// The writer's own rule, so that this finds exactly what it refuses.
bool WritableText(const std::string& text) {
    // Dumps the text in strict mode, where invalid UTF-8 throws, and discards the output.
    try {
        (void)json(text).dump(-1, ' ', false, json::error_handler_t::strict);
        return true;
    } catch (const json::exception&) {
        return false;
    }
}

// Searches depth first and stops at the first hit. Lists are taken in order and add an index such
// as "[0]"; numbers, booleans and null hold no text and give nothing.
std::optional<std::string> InvalidTextBelow(const json& value, const std::string& where) {
    if (value.is_string()) {
        if (WritableText(value.get_ref<const std::string&>())) return std::nullopt;
        return where;
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto found = InvalidTextBelow(value[i], where + "[" + std::to_string(i) + "]")) return found;
        }
    }
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // The name is checked before its value. The returned path then contains the invalid
            // bytes itself, so it is not valid UTF-8 either.
            if (!WritableText(key)) return MemberPath(where, key);
            if (auto found = InvalidTextBelow(member, MemberPath(where, key))) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

// Starts from an empty path, so a bad text at the top level gives an empty string, which differs
// from no result.
std::optional<std::string> InvalidTextPath(const json& value) { return InvalidTextBelow(value, ""); }

}  // namespace joycon::webgui
