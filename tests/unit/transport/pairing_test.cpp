// The pairing procedure against simulated controllers that answer well, late, short or not at all.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "transport/command_frame.h"
#include "transport/controller_connection.h"
#include "transport/controller_connection_state.h"
#include "transport/pairing.h"
#include "transport/platform/sim/sim_platform.h"
#include "platform_under_test.h"
#include "transport_test_support.h"

namespace joycon::transport {
namespace {

using sim::CommandKey;
using sim::SimControllerConfig;
using testing::QuietScenario;
using testing::RecordedTiming;

// Connects to a simulated controller without a manager, pairs it to a fixed host address and
// compares the outcome, the error text and the frames the controller received. Pair does this for
// one configuration and also checks that no response handlers stay behind; the table test feeds it
// controllers that answer oddly. The last two tests set up their own connection, because one needs
// a fault injected after connecting and the other calls SendCommandAndWait directly with a queue
// it has filled beforehand.
constexpr std::uint64_t kController = 0x98B6E9112201;
constexpr std::uint64_t kHost = 0x0A1B2C3D4E5F;

// Holds what PairToHost reported along with the controller itself, whose shared pointer keeps it
// available for inspection after the platform and connection local to Pair are gone.
struct Outcome {
    bool ok = false;
    PairingResult result;
    std::string error;
    std::shared_ptr<sim::SimController> controller;
};

Outcome Pair(const std::function<void(SimControllerConfig&)>& configure) {
    auto config = sim::DefaultSimController(JoyConSide::Left, kController);
    // Must happen before the platform is built, which takes the configuration as it is then.
    configure(config);
    auto platform = sim::MakeSimPlatform(QuietScenario({config}));
    const auto underTest = testing::UnderTest(platform);
    RecordedTiming recorded;
    ControllerConnection connection =
        ConnectByAddress(*underTest, kController, ControllerType::JoyConLeft, {}, recorded.timing);
    Outcome outcome;
    // The result can be partly filled even when this returns false: after a silent key exchange it
    // already holds the controller's address.
    outcome.ok = connection.PairToHost(kHost, outcome.result, outcome.error);
    outcome.controller = platform->FindController(kController);
    // The connection is still open here, so the handlers must have been removed by PairToHost
    // itself and not by closing. This is checked for failed pairings too.
    EXPECT_EQ(outcome.controller->HandlerCount(CharacteristicRole::CommandResponse), 0u) << "handlers left behind";
    EXPECT_EQ(outcome.controller->HandlerCount(CharacteristicRole::CommandResponseSecond), 0u);
    return outcome;
}

TEST(Pairing, AgainstAWellBehavedControllerTheKeyIsConfirmedAndStored) {
    const Outcome outcome = Pair([](SimControllerConfig&) {});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.result.hostAddress, kHost);
    EXPECT_EQ(outcome.result.controllerAddress, kController);
    EXPECT_TRUE(outcome.result.answerMatchesReference);
    EXPECT_TRUE(outcome.result.keyConfirmed);

    // Looks at the controller's side of the pairing: it must have stored the same host and key
    // that the host side reports.
    const auto bond = outcome.controller->Bond();
    ASSERT_TRUE(bond);
    EXPECT_EQ(bond->hostAddress, kHost);
    EXPECT_EQ(bond->key, outcome.result.pairingKey);

    const auto frames = outcome.controller->CommandFrames();
    // Connecting by address writes no command frames of its own, so these six are the pairing
    // steps alone.
    ASSERT_EQ(frames.size(), 6u);
    // The order matters and is not numeric: the key exchange 0x04 comes before 0x02 and 0x03, and
    // the last two steps belong to command 0x03.
    const std::pair<int, int> steps[] = {{0x15, 0x01}, {0x15, 0x04}, {0x15, 0x02}, {0x15, 0x03}, {0x03, 0x07}, {0x03, 0x09}};
    const std::size_t lengths[] = {8, 17, 17, 1, 22, 0};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto frame = ParseCommandFrame(frames[i]);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->command, steps[i].first);
        EXPECT_EQ(frame->subCommand, steps[i].second);
        EXPECT_EQ(frame->payload.size(), lengths[i]);
    }
    // Two leading bytes are followed by the host address, lowest byte first: 0x0A1B2C3D4E5F
    // becomes 5F 4E 3D 2C 1B 0A. That makes the eight bytes expected for the first step.
    EXPECT_EQ(ParseCommandFrame(frames[0])->payload,
              (std::vector<std::uint8_t>{0x00, 0x01, 0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A}));
}

TEST(Pairing, OddControllersTable) {
    struct Case {
        const char* what;
        std::function<void(SimControllerConfig&)> configure;
        bool ok;
        const char* error;
        // Independent of ok: pairing can succeed while the key stays unconfirmed, for instance
        // when the key check gets no answer or a short one.
        bool keyConfirmed;
        // Stays 0 when the address answer is missing or too short; five bytes cannot hold a
        // six-byte address, yet the pairing goes on.
        std::uint64_t controllerAddress;
        // Says whether the key answer was the expected one. A different answer gives false here
        // but can still lead to a confirmed key.
        bool matchesReference;
    };
    // Named strings, because the table keeps bare pointers to their text and they have to live as
    // long as it does.
    const std::string a = "Pairing step 0x15/0x01 (exchange addresses) timed out.";
    const std::string k = "Pairing step 0x15/0x04 (exchange keys) timed out.";
    // The rows separate required answers from optional ones. Silence at 0x15/0x01 or 0x15/0x04
    // ends the pairing, while silence in the later steps only leaves the key unconfirmed. The
    // prefix rows mark a boundary: a response is still found behind 20 extra bytes, but behind 21
    // it is not recognised and the step times out.
    const Case cases[] = {
        {"answers on the second slot (first UUID)", [](auto& c) { c.responseSlot = sim::ResponseSlot::SecondA; },
         true, "", true, kController, true},
        {"answers on the second slot (second UUID)", [](auto& c) { c.responseSlot = sim::ResponseSlot::SecondB; },
         true, "", true, kController, true},
        {"20 bytes before each response", [](auto& c) { c.responsePrefix.assign(20, 0x15); },
         true, "", true, kController, true},
        {"21 bytes before each response", [](auto& c) { c.responsePrefix.assign(21, 0x00); },
         false, a.c_str(), false, 0, false},
        {"never answers", [](auto& c) { c.answersPairing = false; }, false, a.c_str(), false, 0, false},
        {"silent key exchange", [](auto& c) { c.silentCommands = {CommandKey(0x15, 0x04)}; },
         false, k.c_str(), false, kController, false},
        {"silent in steps 3 to 6",
         [](auto& c) {
             // The key exchange has been answered by then, so the address and the reference match
             // are already set and just the confirmation is missing.
             c.silentCommands = {CommandKey(0x15, 0x02), CommandKey(0x15, 0x03), CommandKey(0x03, 0x07),
                                 CommandKey(0x03, 0x09)};
         },
         true, "", false, kController, true},
        {"short address answer", [](auto& c) { c.answerOverrides[CommandKey(0x15, 0x01)] = {0x01, 0x02, 0x03, 0x04, 0x05}; },
         true, "", true, 0, true},
        {"short key answer counts as zeros",
         [](auto& c) { c.answerOverrides[CommandKey(0x15, 0x04)] = std::vector<std::uint8_t>(15, 0x11); },
         true, "", false, kController, false},
        {"another key answer still verifies", [](auto& c) { c.keyAnswer = Block16{1, 2, 3}; },
         true, "", true, kController, false},
        {"short key check answer", [](auto& c) { c.answerOverrides[CommandKey(0x15, 0x02)] = {0x01, 0x02}; },
         true, "", false, kController, true},
        {"no command characteristic", [](auto& c) { c.hasCommandCharacteristic = false; }, false,
         "No command characteristic available for pairing.", false, 0, false},
        {"no response characteristic", [](auto& c) { c.responseSlot = sim::ResponseSlot::None; }, false,
         "No command-response characteristic available for pairing.", false, 0, false},
    };
    // The checks are non-fatal and carry the row's text, so one failing row does not hide the
    // results of the rest.
    for (const auto& c : cases) {
        const Outcome outcome = Pair(c.configure);
        EXPECT_EQ(outcome.ok, c.ok) << c.what;
        EXPECT_EQ(outcome.error, c.error) << c.what;
        EXPECT_EQ(outcome.result.keyConfirmed, c.keyConfirmed) << c.what;
        EXPECT_EQ(outcome.result.controllerAddress, c.controllerAddress) << c.what;
        EXPECT_EQ(outcome.result.answerMatchesReference, c.matchesReference) << c.what;
    }
}

TEST(Pairing, PlatformErrorEndsThePairingWithItsMessage) {
    auto platform = sim::MakeSimPlatform(QuietScenario({sim::DefaultSimController(JoyConSide::Left, kController)}));
    const auto underTest = testing::UnderTest(platform);
    RecordedTiming recorded;
    ControllerConnection connection =
        ConnectByAddress(*underTest, kController, ControllerType::JoyConLeft, {}, recorded.timing);
    auto controller = platform->FindController(kController);
    // Injected after connecting, so the failure meets the first pairing write. PairToHost turns it
    // into false and a message, and no exception reaches the caller.
    controller->FailCommandWrites(-2147023673, "The device is not reachable.");
    PairingResult result;
    std::string error;
    EXPECT_FALSE(connection.PairToHost(kHost, result, error));
    EXPECT_THAT(error, testing::PlatformFailureText("The device is not reachable.", -2147023673));
    // The handlers have to be removed on the error path as well, while the connection is still
    // open.
    EXPECT_EQ(controller->HandlerCount(CharacteristicRole::CommandResponse), 0u);
}

// A notification that was queued before the request cannot answer it.
TEST(SendCommandAndWait, DiscardsNotificationsFromBeforeTheRequest) {
    auto config = sim::DefaultSimController(JoyConSide::Left, kController);
    // With no real answer coming, the notification queued below is the only thing that could be
    // taken for one.
    config.answersPairing = false;
    auto platform = sim::MakeSimPlatform(QuietScenario({config}));
    const auto underTest = testing::UnderTest(platform);
    RecordedTiming recorded;
    ControllerConnection connection =
        ConnectByAddress(*underTest, kController, ControllerType::JoyConLeft, {}, recorded.timing);
    ResponseQueue queue;
    queue.Push({0x15, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xAA});
    // Filled beforehand so that the final check shows the buffer is emptied on a timeout; an empty
    // one would pass even if it were never touched.
    std::vector<std::uint8_t> response{9, 9};
    EXPECT_FALSE(SendCommandAndWait(queue, *connection.GetState(), 0x15, 0x01, {0x00}, response));
    EXPECT_TRUE(response.empty());
}

}  // namespace
}  // namespace joycon::transport
