// The pairing procedure replayed against a recorded transcript: fixed addresses and random values,
// every frame the host must write and every answer the controller gives, byte for byte. The key
// check answer in the transcript was computed by make_pairing_transcript.sh with the openssl command
// line, so a key check that the host and the simulator get wrong in the same way still fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "transport/controller_characteristics.h"
#include "transport/controller_connection.h"
#include "transport/crypto.h"
#include "transport/pairing.h"
#include "transport_test_support.h"

namespace joycon::transport {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Spaces are dropped first, then digits are taken two at a time, so "0a 1B" and "0a1B" both give
// {0x0a, 0x1b}. The loop stops at the last full pair, and std::stoul throws on a pair that does
// not begin with a number.
Bytes FromHex(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c != ' ') digits += c;
    }
    Bytes out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string ToHex(const Bytes& bytes) {
    std::string out;
    // Holds the longest piece snprintf writes below: a space, two digits and the terminating null.
    char pair[4];
    for (std::uint8_t b : bytes) {
        // The separator goes in front of a byte, except when out is still empty, so {0x0a, 0x1b}
        // reads "0a 1b" with no stray space at either end.
        std::snprintf(pair, sizeof pair, out.empty() ? "%02x" : " %02x", b);
        out += pair;
    }
    return out;
}

// A wrong length is reported with the text but does not stop the caller: ASSERT_EQ needs a
// function returning void, so EXPECT_EQ is used here.
Block16 BlockFromHex(const std::string& text) {
    const Bytes bytes = FromHex(text);
    Block16 block{};
    EXPECT_EQ(bytes.size(), block.size()) << text;
    // Bounded by the shorter of the two: short text leaves zeros at the end of the block, long
    // text cannot run past it.
    std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
    return block;
}

// Takes bare hex digits, without the colons of a printed address: std::stoull stops at the first
// character that is not a digit.
std::uint64_t AddressFromHex(const std::string& text) { return std::stoull(text, nullptr, 16); }

// One exchange: write is the frame expected from the host, notify the peer's answer to it.
struct Step {
    std::string name;
    Bytes write;
    Bytes notify;
};

// The inputs of one pairing run, the frames it has to produce and, in result, what PairToHost must
// report at the end.
struct Transcript {
    std::uint64_t hostAddress = 0;
    std::uint64_t controllerAddress = 0;
    Bytes hostRandom;
    Bytes challenge;
    std::vector<Step> steps;
    PairingResult result;
};

Transcript LoadTranscript() {
    // Found relative to this source file, so the test does not depend on the working directory,
    // but the source tree must be present when it runs.
    const auto path = std::filesystem::path(__FILE__).parent_path() / "data" / "pairing_transcript.json";
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot open " + path.string());
    const nlohmann::json json = nlohmann::json::parse(file);
    // at() throws on a missing key and get() on a value that is not a string, so an incomplete
    // transcript ends the load instead of leaving empty fields to compare against.
    auto text = [](const nlohmann::json& object, const char* key) { return object.at(key).get<std::string>(); };
    Transcript t;
    t.hostAddress = AddressFromHex(text(json, "hostAddress"));
    t.controllerAddress = AddressFromHex(text(json, "controllerAddress"));
    t.hostRandom = FromHex(text(json, "hostRandom"));
    t.challenge = FromHex(text(json, "challenge"));
    for (const auto& step : json.at("steps"))
        t.steps.push_back({text(step, "name"), FromHex(text(step, "write")), FromHex(text(step, "notify"))});
    const auto& result = json.at("result");
    t.result.hostAddress = t.hostAddress;
    t.result.controllerAddress = AddressFromHex(text(result, "controllerAddress"));
    t.result.pairingKey = BlockFromHex(text(result, "pairingKey"));
    t.result.answerMatchesReference = result.at("answerMatchesReference").get<bool>();
    t.result.keyConfirmed = result.at("keyConfirmed").get<bool>();
    return t;
}

// A controller that knows only the transcript. Each written frame is compared with the next step;
// a matching one is answered on the command-response characteristic from the peer's own thread,
// a differing one is reported and left unanswered.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::vector<Step> steps) : steps_(std::move(steps)), thread_([this] { Deliver(); }) {}
    // Setting the flag under mutex_ keeps Deliver from missing the wake-up between testing its
    // condition and going to sleep. The join must come before the members go away, since the
    // thread uses them and destroying a joinable std::thread terminates the program.
    ~ScriptedPeer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Runs on the caller's thread and only queues the answer; Deliver hands it out. Calling the
    // handlers from here would run them inside the host's own write.
    void Write(CharacteristicRole role, const Bytes& bytes) {
        std::lock_guard lock(mutex_);
        if (role != CharacteristicRole::Command) {
            ADD_FAILURE() << "write on a characteristic other than the command one: " << ToHex(bytes);
            return;
        }
        // The count moves on even if the frame turns out wrong or surplus, so a differing frame
        // uses up its step and the next one is compared with the step after it. Writes on another
        // characteristic have already returned and are not counted.
        const std::size_t index = written_++;
        if (index >= steps_.size()) {
            ADD_FAILURE() << "frame after the last step: " << ToHex(bytes);
            return;
        }
        const Step& step = steps_[index];
        if (bytes != step.write) {
            // Steps are numbered from 1 in the message. The failure does not stop the test; the
            // host is left to run into its step timeout, which RecordedTiming sets to 150 ms.
            ADD_FAILURE() << "step " << index + 1 << " (" << step.name << ") wrote a different frame\n"
                          << "  written:  " << ToHex(bytes) << "\n  expected: " << ToHex(step.write);
            return;
        }
        pending_.push_back(step.notify);
        wake_.notify_all();
    }

    // Tokens count up from 1 and are not reused, so a late Unsubscribe with an old token cannot
    // remove a newer handler.
    platform::Token Subscribe(CharacteristicRole role, platform::ValueChangedHandler handler) {
        std::lock_guard lock(mutex_);
        const platform::Token token = nextToken_++;
        handlers_[token] = {role, std::move(handler)};
        return token;
    }

    // Handlers run under mutex_, so once this returns the handler is neither running nor called again.
    void Unsubscribe(platform::Token token) {
        std::lock_guard lock(mutex_);
        handlers_.erase(token);
    }

    std::size_t FramesWritten() const {
        std::lock_guard lock(mutex_);
        return written_;
    }

    std::size_t HandlerCount() const {
        std::lock_guard lock(mutex_);
        return handlers_.size();
    }

private:
    // Holds mutex_ except while waiting, including during the handler calls. A handler that called
    // Write, Subscribe or Unsubscribe on the same thread would therefore deadlock.
    void Deliver() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            // Tested before the queue is looked at, so destruction drops answers that are still
            // pending.
            if (stopping_) return;
            // Moved out before pop_front destroys the element.
            const Bytes notification = std::move(pending_.front());
            pending_.pop_front();
            for (const auto& [token, entry] : handlers_) {
                // An answer is gone once popped, whether or not a handler was there, so the host
                // has to subscribe before it writes the frame.
                if (entry.role == CharacteristicRole::CommandResponse) entry.handler(notification);
            }
        }
    }

    struct Entry {
        CharacteristicRole role;
        platform::ValueChangedHandler handler;
    };

    const std::vector<Step> steps_;
    // Guards the members below that change after construction; mutable because the const counters
    // lock it too.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t written_ = 0;
    std::deque<Bytes> pending_;
    std::map<platform::Token, Entry> handlers_;
    platform::Token nextToken_ = 1;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything it reads exists
};

// Ties one role to the shared peer. The peer is held by reference and must outlive the
// characteristic.
class ScriptedCharacteristic : public platform::BleCharacteristic {
public:
    ScriptedCharacteristic(ScriptedPeer& peer, CharacteristicRole role, platform::Uuid uuid)
        : peer_(peer), role_(role), uuid_(uuid) {}
    platform::Uuid GetUuid() const override { return uuid_; }
    void WriteWithoutResponse(const Bytes& bytes) override { peer_.Write(role_, bytes); }
    // Reports success and records nothing: the peer answers subscribed handlers whether or not the
    // host has enabled notifications.
    platform::GattStatus WriteClientConfiguration(platform::ClientConfiguration) override {
        return platform::GattStatus::Success;
    }
    platform::Token SubscribeValueChanged(platform::ValueChangedHandler handler) override {
        return peer_.Subscribe(role_, std::move(handler));
    }
    void UnsubscribeValueChanged(platform::Token token) override { peer_.Unsubscribe(token); }

private:
    ScriptedPeer& peer_;
    CharacteristicRole role_;
    platform::Uuid uuid_;
};

// Offers input report, command and command response; the CommandResponseSecond role has no
// characteristic here.
class ScriptedService : public platform::BleService {
public:
    explicit ScriptedService(ScriptedPeer& peer)
        : characteristics_{
              std::make_shared<ScriptedCharacteristic>(peer, CharacteristicRole::InputReport, InputReportUuid()),
              std::make_shared<ScriptedCharacteristic>(peer, CharacteristicRole::Command, CommandUuid()),
              std::make_shared<ScriptedCharacteristic>(peer, CharacteristicRole::CommandResponse,
                                                       CommandResponseUuid())} {}
    platform::CharacteristicsResult GetCharacteristics() override {
        return {platform::GattStatus::Success, characteristics_};
    }

private:
    std::vector<std::shared_ptr<platform::BleCharacteristic>> characteristics_;
};

// A device whose link stays up: the link handler is dropped, so no disconnect is ever reported
// through it.
class ScriptedDevice : public platform::BleDevice {
public:
    ScriptedDevice(ScriptedPeer& peer, std::uint64_t address)
        : service_(std::make_shared<ScriptedService>(peer)), address_(address) {}
    std::string Name() const override { return "Joy-Con 2 (L)"; }
    std::uint64_t Address() const override { return address_; }
    bool IsConnected() const override { return true; }
    platform::Token SubscribeLinkChanged(platform::LinkChangedHandler) override { return 1; }
    void UnsubscribeLinkChanged(platform::Token) override {}
    platform::ServicesResult GetGattServices() override { return {platform::GattStatus::Success, {service_}}; }
    void RequestThroughputConnectionParameters() override {}

private:
    std::shared_ptr<ScriptedService> service_;
    std::uint64_t address_;
};

// Serves connecting by a known address. There is no advertisement watcher and no adapter address,
// so the test passes the host address to PairToHost itself.
class ScriptedPlatform : public platform::BlePlatform {
public:
    ScriptedPlatform(ScriptedPeer& peer, std::uint64_t address) : peer_(peer), address_(address) {}
    std::unique_ptr<platform::AdvertisementWatcher> CreateAdvertisementWatcher() override { return nullptr; }
    std::shared_ptr<platform::BleDevice> OpenDevice(std::uint64_t address) override {
        // Another address gives null. Repeated opens give new device objects over the same peer,
        // so they share its position in the transcript.
        return address == address_ ? std::make_shared<ScriptedDevice>(peer_, address_) : nullptr;
    }
    std::optional<std::uint64_t> LocalAdapterAddress() override { return std::nullopt; }
    std::string Description() const override { return "scripted pairing transcript"; }

private:
    ScriptedPeer& peer_;
    std::uint64_t address_;
};

// Hands out the transcript's random values in order: R for the key exchange, then C.
RandomSource ReplayedRandom(Bytes bytes) {
    // Shared ownership lets copies of the returned function draw from one position instead of each
    // starting again at the first byte.
    auto remaining = std::make_shared<std::deque<std::uint8_t>>(bytes.begin(), bytes.end());
    return [remaining](std::uint8_t* buffer, std::size_t length) {
        if (remaining->size() < length) {
            ADD_FAILURE() << "asked for " << length << " random bytes, only " << remaining->size() << " recorded";
            // Padding with zeros keeps the copy below in range: with 3 bytes left and 16 asked
            // for, 13 zeros are added. The test has already failed by then.
            remaining->resize(length, 0x00);
        }
        std::copy_n(remaining->begin(), length, buffer);
        remaining->erase(remaining->begin(), remaining->begin() + static_cast<std::ptrdiff_t>(length));
    };
}

// With the random bytes and both addresses fixed, the frames and the key are fully determined, so
// they can be compared exactly.
TEST(PairingTranscript, HostWritesEveryFrameAndConfirmsTheIndependentlyComputedKeyCheck) {
    const Transcript transcript = LoadTranscript();
    ASSERT_EQ(transcript.steps.size(), 6u);

    // Declared before the platform and the connection, so it is destroyed after them; the scripted
    // objects hold references to it.
    ScriptedPeer peer(transcript.steps);
    ScriptedPlatform platform(peer, transcript.controllerAddress);
    testing::RecordedTiming recorded;
    ControllerConnection connection =
        ConnectByAddress(platform, transcript.controllerAddress, ControllerType::Unknown, {}, recorded.timing);

    // One continuous stream, because the replay hands out bytes by position and does not know
    // which value is being asked for.
    Bytes random = transcript.hostRandom;
    random.insert(random.end(), transcript.challenge.begin(), transcript.challenge.end());
    PairingResult result;
    std::string error;
    bool ok = false;
    {
        // The replacement lasts for the pairing call alone; leaving the block puts the previous
        // source back.
        ScopedRandomSource fixed(ReplayedRandom(random));
        ok = connection.PairToHost(transcript.hostAddress, result, error);
    }

    ASSERT_TRUE(ok) << error;
    // Write reports a surplus frame, and this catches a missing one.
    EXPECT_EQ(peer.FramesWritten(), transcript.steps.size()) << "the host stopped before the last step";
    // Checked while the connection is still alive, so the handlers must have been removed by the
    // pairing itself and not by the connection's destructor.
    EXPECT_EQ(peer.HandlerCount(), 0u) << "response handlers left behind";

    const PairingResult& expected = transcript.result;
    EXPECT_EQ(result.hostAddress, expected.hostAddress);
    EXPECT_EQ(result.controllerAddress, expected.controllerAddress);
    // Compared as text so that a mismatch prints two readable hex strings.
    EXPECT_EQ(ToHex({result.pairingKey.begin(), result.pairingKey.end()}),
              ToHex({expected.pairingKey.begin(), expected.pairingKey.end()}));
    EXPECT_EQ(result.answerMatchesReference, expected.answerMatchesReference);
    EXPECT_EQ(result.keyConfirmed, expected.keyConfirmed) << "the host's key check disagrees with the transcript";
}

}  // namespace
}  // namespace joycon::transport
