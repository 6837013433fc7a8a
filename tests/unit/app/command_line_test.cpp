/*
 * Pins down how a list of arguments becomes CommandLineOptions, and how those options and the
 * configured port settle which port the server starts with. Most cases go through Parse, which
 * checks the returned bool against the error text and hands back the filled options. Cases that
 * need the exact message call ParseCommandLine with options and an error of their own. The closing
 * tests feed hand-built options to the port choice and check the text of the local address. No
 * state passes from one test to the next.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/local_url.h"
#include "app/server_port.h"

namespace joycon::app {
namespace {

// Success and an empty error must go together, so both are checked against expectOk. The
// expectations are not fatal: after a mismatch the options still come back, and the caller's
// checks run on whatever was filled in.
CommandLineOptions Parse(const std::vector<std::string>& args, bool expectOk = true) {
    CommandLineOptions options;
    std::string error;
    EXPECT_EQ(ParseCommandLine(args, options, error), expectOk) << error;
    EXPECT_EQ(error.empty(), expectOk);
    return options;
}

TEST(CommandLine, NoArgumentsIsStandAloneWithDefaults) {
    const auto o = Parse({});
    EXPECT_FALSE(o.embedded);
    EXPECT_FALSE(o.portGiven);
    EXPECT_TRUE(o.portFile.empty());
    EXPECT_TRUE(o.configPath.empty());
    EXPECT_EQ(o.parentPid, 0u);
    EXPECT_FALSE(o.simulate);
    EXPECT_FALSE(o.noBrowser);
}

TEST(CommandLine, EveryOption) {
    const auto o = Parse({"--embedded", "--port", "0", "--port-file", "p.txt", "--config", "c.json",
                          "--parent-pid", "4242", "--no-browser", "--scenario", "s.json"});
    EXPECT_TRUE(o.embedded);
    // Port 0 is a value a user may ask for, so portGiven has to tell it from an absent option.
    // FirstServerPort depends on that difference.
    EXPECT_TRUE(o.portGiven);
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.portFile, "p.txt");
    EXPECT_EQ(o.configPath, "c.json");
    EXPECT_EQ(o.parentPid, 4242u);
    EXPECT_TRUE(o.noBrowser);
    EXPECT_TRUE(o.simulate);  // implied by --scenario
    EXPECT_TRUE(o.scenarioGiven);
    EXPECT_EQ(o.scenarioPath, "s.json");

    EXPECT_TRUE(Parse({"--simulate"}).simulate);
    EXPECT_FALSE(Parse({"--simulate"}).scenarioGiven);
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"--version"}).version);
}

TEST(CommandLine, MatchingAndValueRules) {
    // Case-sensitive whole-argument matches; unknown arguments ignored.
    EXPECT_FALSE(Parse({"--Embedded", "--embedded=1", "-embedded", "x"}).embedded);
    // A value option consumes the next argument whatever it looks like.
    EXPECT_EQ(Parse({"--config", "--embedded"}).configPath, "--embedded");
    EXPECT_FALSE(Parse({"--config", "--embedded"}).embedded);
    // A value option as the last argument is ignored; an earlier value stays.
    EXPECT_FALSE(Parse({"--port"}).portGiven);
    const auto kept = Parse({"--port", "81", "--port"});
    EXPECT_TRUE(kept.portGiven);
    EXPECT_EQ(kept.port, 81);
    // The last of a repeated option wins; an empty --config is "not given".
    EXPECT_EQ(Parse({"--port", "81", "--port", "82"}).port, 82);
    EXPECT_TRUE(Parse({"--config", "a.json", "--config", ""}).configPath.empty());
    // A later good value replaces an earlier bad one.
    EXPECT_EQ(Parse({"--port", "x", "--port", "83"}).port, 83);
}

// Leading blanks and one sign are accepted, then digits are read up to the first other character,
// and at least one digit is needed. So "8080abc" gives 8080, and "0x10" gives 0 because reading
// ends at the x. With the limit 65535, "65535" passes and "65536" fails; "-0" passes as 0 while
// "-1" fails.
TEST(CommandLine, NumberReading) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t value;
    };
    const Case ports[] = {
        {"8080", true, 8080}, {"8080abc", true, 8080}, {"  \t42", true, 42}, {"+7", true, 7},
        {"0", true, 0},       {"65535", true, 65535},  {"-0", true, 0},      {"65536", false, 0},
        {"-1", false, 0},     {"abc", false, 0},       {"", false, 0},       {" ", false, 0},
        {"+", false, 0},      {"99999999999999999999999", false, 0},         {"0x10", true, 0},
    };
    for (const auto& c : ports) {
        SCOPED_TRACE(c.text);
        // None of the good cases expects 12345, so a reader that returns true without storing a
        // number is caught.
        std::uint64_t value = 12345;
        EXPECT_EQ(ParseLeadingNumber(c.text, 65535, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    std::uint64_t pid = 0;
    // The limit itself passes and one more is refused. The 64-bit variable matters: in 32 bits
    // 4294967296 would wrap to 0 and look like a small number.
    EXPECT_TRUE(ParseLeadingNumber("4294967295", 0xFFFFFFFFu, pid));
    EXPECT_EQ(pid, 4294967295u);
    EXPECT_FALSE(ParseLeadingNumber("4294967296", 0xFFFFFFFFu, pid));
}

TEST(CommandLine, OutputBackendChoice) {
    EXPECT_EQ(Parse({}).output, "auto");
    // Walks the list the program itself offers, so a name added there but not accepted by the
    // parser fails here.
    for (const std::string& name : OutputBackendNames()) EXPECT_EQ(Parse({"--output", name}).output, name);
    CommandLineOptions options;
    std::string error;
    EXPECT_FALSE(ParseCommandLine({"--output", "x11"}, options, error));
#ifdef _WIN32
    EXPECT_EQ(error, "Invalid --output value \"x11\": expected auto, sendinput or none.");
#else
    EXPECT_EQ(OutputBackendNames(), (std::vector<std::string>{"auto", "uinput", "xtest", "none"}));
    EXPECT_EQ(error, "Invalid --output value \"x11\": expected auto, uinput, xtest or none.");
#endif
    // The verdict falls on the last value: the bad "x11" is forgotten once "none" follows it.
    EXPECT_EQ(Parse({"--output", "x11", "--output", "none"}).output, "none");
}

TEST(CommandLine, AdapterChoice) {
    EXPECT_EQ(Parse({}).adapter, "");
    EXPECT_EQ(Parse({"--adapter", "hci1"}).adapter, "hci1");
    // The value must be "hci" followed by a number and nothing else: "hci" lacks the number, "0"
    // lacks the prefix, and the two with slashes are paths.
    for (const char* bad : {"hci", "hcix", "/org/bluez/hci0", "hci0/dev", "0"}) {
        CommandLineOptions options;
        std::string error;
        EXPECT_FALSE(ParseCommandLine({"--adapter", bad}, options, error)) << bad;
        EXPECT_EQ(error, std::string("Invalid --adapter value \"") + bad + "\": expected hci and a number, such as hci0.");
    }
}

// 70000 is over the port limit of 65535, and 5000000000 is over the 32-bit limit for process ids.
// The message must name both the option and the rejected text.
TEST(CommandLine, BadNumbersAreReportedWithTheOption) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--port", "abc"},
                                                 {"--port", "70000"},
                                                 {"--port", "-5"},
                                                 {"--parent-pid", "none"},
                                                 {"--parent-pid", "-3"},
                                                 {"--parent-pid", "5000000000"}}) {
        CommandLineOptions options;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(args, options, error));
        EXPECT_NE(error.find(args[0]), std::string::npos) << error;
        EXPECT_NE(error.find(args[1]), std::string::npos) << error;
    }
}

// A given port comes first, even when it is 0 or the start is embedded. Without one, an embedded
// start gets 0, and a stand-alone start gets the configured port, where 0 is replaced by 17777.
TEST(ServerPort, FirstPortAndFollowedPort) {
    CommandLineOptions standAlone;
    EXPECT_EQ(FirstServerPort(standAlone, 8080), 8080);
    EXPECT_EQ(FirstServerPort(standAlone, 0), 17777);

    CommandLineOptions embedded;
    embedded.embedded = true;
    EXPECT_EQ(FirstServerPort(embedded, 8080), 0);

    CommandLineOptions givenZero;
    givenZero.portGiven = true;
    givenZero.port = 0;
    EXPECT_EQ(FirstServerPort(givenZero, 8080), 0);
    // The same object now describes an embedded start with port 9000: the given port beats the 0
    // that embedded alone would yield.
    givenZero.embedded = true;
    givenZero.port = 9000;
    EXPECT_EQ(FirstServerPort(givenZero, 8080), 9000);

    EXPECT_EQ(ConfiguredServerPort(0), 17777);
    EXPECT_EQ(ConfiguredServerPort(1234), 1234);
}

TEST(LocalUrl, Format) {
    EXPECT_EQ(MakeLocalUrl(17777), "http://127.0.0.1:17777/");
    EXPECT_EQ(MakeLocalUrl(1), "http://127.0.0.1:1/");
}

}  // namespace
}  // namespace joycon::app
