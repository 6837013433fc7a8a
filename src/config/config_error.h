#pragma once
// Why a JSON text or a member of it cannot be read, in words for whoever wrote it. The JSON
// library's own messages ("[json.exception.type_error.302] type must be string, but is number")
// name neither the member nor anything the writer knows, so they never reach a message.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace joycon::webgui {

// A member that cannot be read as written; what() is "<member path>: <what is wrong>", e.g.
// "bindings.right.A.press: expected text, found a number". A json::exception, so that every
// reader's callers catch one kind of error.
class ConfigError : public nlohmann::json::exception {
public:
    explicit ConfigError(const std::string& message) : exception(0, message.c_str()) {}
};

// "mouse" and "left" make "mouse.left"; an empty path gives the key alone.
std::string MemberPath(std::string_view where, std::string_view key);

// How a found value is named: "a number", "text", "true", "null", "a list", "an object".
std::string DescribeJsonValue(const nlohmann::json& value);

// Throws "<where>: expected <expected>, found <DescribeJsonValue(found)>".
[[noreturn]] void RefuseMember(std::string_view where, std::string_view expected, const nlohmann::json& found);

// Why the parser refused text, e.g. "not valid JSON at line 3, column 7": error is what parsing
// text threw.
std::string DescribeParseError(const std::exception& error, std::string_view text);

// The member path of the first text in value (a member's name included) that is not UTF-8, which
// the JSON writer refuses; nothing when every text is.
std::optional<std::string> InvalidTextPath(const nlohmann::json& value);

}  // namespace joycon::webgui
