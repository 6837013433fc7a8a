/*
 * Walks D-Bus containers with sd-bus's read cursor and copies the values into C++ types. The
 * dictionary and list readers enter each entry and hand the cursor to a visitor, which can use the
 * variant readers to take the value. Every container entered has to be read to its end and left
 * again before the next entry can be read, so a visitor that leaves its value unread makes the
 * walk fail. A negative result stops the walk at once.
 */
#include "transport/platform/bluez/bus_message_reader.h"

#include <cstdlib>
#include <cstring>

namespace joycon::transport::bluez {

namespace {

// Enters the variant when it holds `signature`; returns 0 (after skipping it) when it does not.
int EnterVariant(sd_bus_message* m, const char* signature) {
    // Returns 1 once inside the variant, and then the caller must read the contents and exit. On 0
    // the variant is already consumed, so callers return on anything not above zero.
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return r;
    if (type != SD_BUS_TYPE_VARIANT || !contents || std::strcmp(contents, signature) != 0) {
        r = sd_bus_message_skip(m, nullptr);
        return r < 0 ? r : 0;
    }
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, signature);
    return r < 0 ? r : 1;
}

int ReadByteArray(sd_bus_message* m, std::vector<std::uint8_t>& out) {
    const void* data = nullptr;
    std::size_t size = 0;
    const int r = sd_bus_message_read_array(m, 'y', &data, &size);
    if (r < 0) return r;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The array read returns a pointer into the message, so the bytes are copied to outlast it. An
    // empty array empties out.
    out.assign(bytes, bytes + size);
    return 0;
}

}  // namespace

int ReadPropertyDict(sd_bus_message* m, const std::function<int(const std::string&, sd_bus_message*)>& visit) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0) return r;
    // A positive result means an entry was entered, zero the end of the array, negative an error;
    // the check after the loop tells the last two apart.
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &key);
        if (r < 0) return r;
        r = visit(key, m);
        if (r < 0) return r;
        r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int ReadVariantString(sd_bus_message* m, std::string& out) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return r;
    // Two signatures are accepted, so EnterVariant, which takes just one, does not fit here.
    if (!contents || (std::strcmp(contents, "s") != 0 && std::strcmp(contents, "o") != 0)) {
        return sd_bus_message_skip(m, nullptr);
    }
    const std::string signature = contents;
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, signature.c_str());
    if (r < 0) return r;
    const char* value = nullptr;
    // The first character of the signature is also the basic type code, 's' or 'o', and both are
    // read as a C string.
    r = sd_bus_message_read_basic(m, signature[0], &value);
    if (r < 0) return r;
    out = value ? value : "";
    return sd_bus_message_exit_container(m);
}

int ReadVariantBool(sd_bus_message* m, bool& out) {
    int r = EnterVariant(m, "b");
    if (r <= 0) return r;
    // sd-bus stores a D-Bus boolean in an int, so reading straight into a bool would write past
    // it.
    int value = 0;
    r = sd_bus_message_read_basic(m, 'b', &value);
    if (r < 0) return r;
    out = value != 0;
    return sd_bus_message_exit_container(m);
}

int ReadVariantBytes(sd_bus_message* m, std::vector<std::uint8_t>& out) {
    int r = EnterVariant(m, "ay");
    if (r <= 0) return r;
    r = ReadByteArray(m, out);
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int ReadVariantStrings(sd_bus_message* m, std::vector<std::string>& out) {
    int r = EnterVariant(m, "as");
    if (r <= 0) return r;
    char** list = nullptr;
    // The caller owns the returned list and its strings, so each string is freed after copying and
    // the array last.
    r = sd_bus_message_read_strv(m, &list);
    if (r < 0) return r;
    out.clear();
    for (char** s = list; s && *s; ++s) {
        out.emplace_back(*s);
        std::free(*s);
    }
    std::free(list);
    return sd_bus_message_exit_container(m);
}

int ReadVariantManufacturerData(sd_bus_message* m, std::vector<platform::ManufacturerSection>& out) {
    int r = EnterVariant(m, "a{qv}");
    if (r <= 0) return r;
    // Collected apart and moved to out only after the whole array has been read, so an error
    // halfway leaves the earlier data untouched.
    std::vector<platform::ManufacturerSection> sections;
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{qv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "qv")) > 0) {
        platform::ManufacturerSection section;
        r = sd_bus_message_read_basic(m, 'q', &section.companyId);
        if (r < 0) return r;
        // An entry whose variant is not a byte array is skipped by this call but still yields a
        // section, with the company id and no data.
        r = ReadVariantBytes(m, section.data);
        if (r < 0) return r;
        sections.push_back(std::move(section));
        r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    if (r < 0) return r;
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
    out = std::move(sections);
    return sd_bus_message_exit_container(m);
}

int ReadObjectList(sd_bus_message* m, const std::function<int(const char* path, sd_bus_message*)>& visit) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}");
    // Each step runs only if the one before succeeded, so the first error ends the loop and is
    // returned; the end of the list returns zero.
    while (r >= 0 && (r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        r = sd_bus_message_read_basic(m, 'o', &path);
        if (r >= 0) r = visit(path, m);
        if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    return r;
}

}  // namespace joycon::transport::bluez
