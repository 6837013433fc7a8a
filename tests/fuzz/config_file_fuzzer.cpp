// A configuration file through the start-up load and backfill, the save and a reload.
//
// Input: the bytes of the file.
//
// Fails on: a file that does not load but is not kept byte for byte aside (with the defaults written
// in its place and no failure printed); a file read without some parts whose bytes are not kept
// aside the same way; a file that loads but cannot be written back; a written file that does not read back to the configuration
// that was adopted (over the defaults and over an empty record alike); a second start-up that
// changes the file again or leaves something out; temporary files left beside it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "config/config_json.h"
#include "config/config_store.h"

namespace {

using namespace joycon::webgui;
namespace fs = std::filesystem;

const fs::path& Folder() {
    static const fs::path* folder = [] {
        char pattern[] = "/tmp/config_fuzzer_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) std::abort();
        return new fs::path(made);
    }();
    return *folder;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[noreturn]] void Fail(const char* why, const std::string& input, const std::string& detail) {
    std::fprintf(stderr, "\n*** %s\n--- file given (%zu bytes) ---\n%.*s\n--- detail ---\n%s\n", why, input.size(),
                 static_cast<int>(std::min<std::size_t>(input.size(), 2000)), input.data(), detail.c_str());
    std::abort();
}

struct StartUp {
    std::optional<AppConfig> adopted;
    std::string messages;
    UnreadableConfig unreadable;
};

// What the shell does at start-up, over the built-in defaults.
StartUp RunStartUp(ConfigStore& store) {
    StartUp result;
    std::ostringstream err;
    result.unreadable = LoadAndBackfillConfig(
        store, [] { return BuiltinDefaultConfig(); }, [&](const AppConfig& config) { result.adopted = config; }, err);
    result.messages = err.str();
    return result;
}

std::string Describe(const AppConfig& config) { return AppConfigToJson(config).dump(2); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path path = Folder() / "config.json";
    const std::string input(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    ConfigStore store(path);

    const StartUp first = RunStartUp(store);
    const std::string written = ReadAll(path);
    for (const auto& entry : fs::directory_iterator(Folder())) {
        if (entry.path() != path && entry.path() != first.unreadable.keptAs) {
            Fail("a file was left beside the configuration", input, entry.path().string());
        }
    }
    if (!first.adopted) {
        if (first.unreadable.keptAs.empty()) Fail("a file that does not load was not moved aside", input, first.messages);
        const std::string kept = ReadAll(first.unreadable.keptAs);
        fs::remove(first.unreadable.keptAs);
        if (kept != input) Fail("a file that does not load was not kept byte for byte", input, kept);
        if (!first.messages.empty()) Fail("moving a file that does not load aside failed", input, first.messages);
        std::string error;
        AppConfig reread = BuiltinDefaultConfig();
        if (!store.Load(reread, error) || reread != BuiltinDefaultConfig()) {
            Fail("the defaults were not written in place of a file that does not load", input, written);
        }
        return 0;
    }
    if (!first.unreadable.reason.empty()) Fail("a file that loads was called unreadable", input, first.unreadable.reason);
    if (!first.unreadable.dropped.empty()) {
        if (first.unreadable.keptAs.empty()) Fail("a file read in part was not copied aside", input, first.messages);
        const std::string kept = ReadAll(first.unreadable.keptAs);
        fs::remove(first.unreadable.keptAs);
        if (kept != input) Fail("a file read in part was not kept byte for byte", input, kept);
    } else if (!first.unreadable.keptAs.empty()) {
        Fail("a file read whole was kept aside", input, first.unreadable.keptAs.string());
    }
    if (!first.messages.empty()) Fail("the loaded configuration was not written back", input, first.messages);

    // The written file holds every setting: it reads back the same over any base.
    for (AppConfig base : {BuiltinDefaultConfig(), AppConfig{}}) {
        std::string error;
        if (!store.Load(base, error)) Fail("the written file does not load", input, error + "\n" + written);
        if (base != *first.adopted)
            Fail("the written file reads back differently", input, Describe(*first.adopted) + "\n---\n" + Describe(base));
    }

    const StartUp second = RunStartUp(store);
    if (!second.adopted || *second.adopted != *first.adopted || !second.messages.empty())
        Fail("a second start-up adopted something else", input, written);
    if (!second.unreadable.dropped.empty())
        Fail("a second start-up left out what the first wrote", input, second.unreadable.dropped.front());
    const std::string rewritten = ReadAll(path);
    if (rewritten != written) Fail("a second start-up changed the file", input, written + "\n---\n" + rewritten);
    return 0;
}
