// Wire formats: command frames, response headers, advertisements, names, addresses, UUIDs, AES,
// and the random source behind the pairing values.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "transport/address_text.h"
#include "transport/command_frame.h"
#include "transport/controller_advertisement.h"
#include "transport/controller_characteristics.h"
#include "transport/controller_connection.h"
#include "transport/crypto.h"
#include "transport/response_queue.h"

namespace joycon::transport {
namespace {

using Bytes = std::vector<std::uint8_t>;

// In the first frame the command is byte 0, the sub-command byte 3, the payload length byte 5, and
// the payload starts at byte 8. The four payload bytes give 0x04 in byte 5.
TEST(CommandFrame, HeaderCarriesIdsAndLowByteOfLength) {
    EXPECT_EQ(BuildCommandFrame(0x0C, 0x02, {0xFF, 0x00, 0x00, 0x00}),
              (Bytes{0x0C, 0x91, 0x01, 0x02, 0x00, 0x04, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}));
    // An empty payload still yields the full eight-byte header, with a length of zero.
    EXPECT_EQ(BuildCommandFrame(0x03, 0x09, {}), (Bytes{0x03, 0x91, 0x01, 0x09, 0x00, 0x00, 0x00, 0x00}));
    const Bytes long_payload(300, 0xAB);
    // 300 is 0x12C, so byte 5 holds 0x2C and the higher part of the length does not show there.
    EXPECT_EQ(BuildCommandFrame(0x01, 0x02, long_payload)[5], 300 & 0xFF);

    const auto parsed = ParseCommandFrame(BuildCommandFrame(0x15, 0x04, {1, 2, 3}));
    // Stops the test here, because the lines below dereference the result.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->command, 0x15);
    EXPECT_EQ(parsed->subCommand, 0x04);
    EXPECT_EQ(parsed->payload, (Bytes{1, 2, 3}));
    // Byte 5 announces five payload bytes but one follows.
    EXPECT_FALSE(ParseCommandFrame({0x15, 0x91, 0x01, 0x04, 0x00, 0x05, 0x00, 0x00, 1}));  // length lies
}

// Builds lead filler bytes, a response header for command 0x15 and sub-command 0x04, then the
// payload. The filler 0xEE cannot be taken for the header's first byte, and 0x77 in the third byte
// shows that a match does not need a zero there.
Bytes WithLead(std::size_t lead, std::size_t payload) {
    Bytes bytes(lead, 0xEE);
    const Bytes header{0x15, 0x01, 0x77, 0x04, 0x00, 0x00, 0x00, 0x00};
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), payload, 0x42);
    return bytes;
}

// An offset of 20 is the last one accepted. With 21 filler bytes the header is complete and has a
// payload behind it, yet it must not be found, so the limit is on where the header starts and not
// on the notification's size.
TEST(ResponseHeader, SearchWindowEndsAtOffsetTwenty) {
    struct Case {
        Bytes notification;
        std::optional<std::size_t> offset;
    };
    const Case cases[] = {
        {WithLead(0, 0), 0},
        {WithLead(20, 0), 20},
        {WithLead(21, 5), std::nullopt},
        {Bytes{0x15, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00}, std::nullopt},  // header needs eight bytes
        {Bytes{0x15, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}, std::nullopt},  // second byte must be 0x01
        {Bytes{0x15, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}, std::nullopt},  // other sub-command
    };
    for (const auto& c : cases) EXPECT_EQ(FindResponseHeader(c.notification, 0x15, 0x04), c.offset);
}

// The first notification belongs to another command and must be passed over. In the second the
// header starts at 3, so the payload is the four bytes from offset 3 + 8 = 11.
TEST(ResponseQueue, ReturnsPayloadAfterHeaderAndTimesOutWhenNothingMatches) {
    ResponseQueue queue;
    queue.Push({0x09, 0x01, 0x00, 0x07, 0, 0, 0, 0});
    queue.Push(WithLead(3, 4));
    Bytes payload;
    // The deadline is already due, so a queued answer has to be returned without waiting.
    EXPECT_TRUE(queue.WaitForResponse(0x15, 0x04, ResponseQueue::Clock::now(), payload));
    EXPECT_EQ(payload, Bytes(4, 0x42));
    // Empties the queue, so the last wait can end only by reaching its 5 ms deadline.
    queue.Clear();
    EXPECT_FALSE(queue.WaitForResponse(0x15, 0x04, ResponseQueue::Clock::now() + std::chrono::milliseconds(5), payload));
}

// The fixed address is the one the test below expects to get back with the recognised side.
platform::Advertisement Advert(std::vector<platform::ManufacturerSection> sections) {
    return platform::Advertisement{0x112233445566, std::move(sections), std::nullopt};
}

// The product id is stored low byte first in bytes 5 and 6: 0x67, 0x20 reads as 0x2067, a left
// controller. Byte 4 is 0x99 in one sample and 0x00 in another, and plays no part in the match.
TEST(Advertisement, RecognisesJoyCon2ByCompanySignatureAndProductId) {
    const Bytes left{0x01, 0x00, 0x03, 0x7E, 0x99, 0x67, 0x20};
    const Bytes right{0x01, 0x00, 0x03, 0x7E, 0x00, 0x66, 0x20, 0xFF};
    const Bytes wrongSignature{0x01, 0x00, 0x03, 0x7F, 0x00, 0x67, 0x20};
    // Ends after the low byte of the product id, one byte short of the seven needed.
    const Bytes tooShort{0x01, 0x00, 0x03, 0x7E, 0x00, 0x67};
    const Bytes unknownProduct{0x01, 0x00, 0x03, 0x7E, 0x00, 0x68, 0x20};
    struct Case {
        const char* what;
        std::vector<platform::ManufacturerSection> sections;
        std::optional<JoyConSide> side;
    };
    const Case cases[] = {
        {"left", {{0x0553, left}}, JoyConSide::Left},
        {"right with trailing bytes", {{0x0553, right}}, JoyConSide::Right},
        {"other company", {{0x0554, left}}, std::nullopt},
        {"0x7F signature", {{0x0553, wrongSignature}}, std::nullopt},
        {"six bytes", {{0x0553, tooShort}}, std::nullopt},
        {"unknown product", {{0x0553, unknownProduct}}, std::nullopt},
        {"a bad section is skipped", {{0x0553, unknownProduct}, {0x0553, right}}, JoyConSide::Right},
        {"the first good section decides", {{0x0553, left}, {0x0553, right}}, JoyConSide::Left},
        {"no sections", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = RecognizeAdvertisement(Advert(c.sections));
        EXPECT_EQ(found.has_value(), c.side.has_value()) << c.what;
        // A mismatch was reported by the line above; this keeps it from dereferencing an empty
        // optional.
        if (found && c.side) {
            EXPECT_EQ(found->side, *c.side) << c.what;
            EXPECT_EQ(found->address, 0x112233445566u) << c.what;
        }
    }
    // The builder writes the same layout the recogniser reads, with 0x2066 as 0x66, 0x20.
    EXPECT_EQ(ControllerManufacturerData(0x2066), (Bytes{0x01, 0x00, 0x03, 0x7E, 0x01, 0x66, 0x20}));
}

// Two product ids map to either side, and an id outside those four gives Unknown instead of a
// guess.
TEST(ControllerType, FromProductIdAndFromName) {
    EXPECT_EQ(ControllerTypeFromProductId(0x2067), ControllerType::JoyConLeft);
    EXPECT_EQ(ControllerTypeFromProductId(0x2071), ControllerType::JoyConLeft);
    EXPECT_EQ(ControllerTypeFromProductId(0x2066), ControllerType::JoyConRight);
    EXPECT_EQ(ControllerTypeFromProductId(0x2070), ControllerType::JoyConRight);
    EXPECT_EQ(ControllerTypeFromProductId(0x2069), ControllerType::Unknown);

    // Matching ignores case and accepts the word or the letter in brackets. Where a name points to
    // both sides, left wins, whichever comes first: "Left (r)" and "(R) and LEFT" are both left.
    const std::pair<const char*, ControllerType> names[] = {
        {"Joy-Con 2 (L)", ControllerType::JoyConLeft},   {"JOY-CON LEFT", ControllerType::JoyConLeft},
        {"Joy-Con 2 (R)", ControllerType::JoyConRight},  {"right one", ControllerType::JoyConRight},
        {"Left (r)", ControllerType::JoyConLeft},        {"(R) and LEFT", ControllerType::JoyConLeft},
        {"Pro Controller", ControllerType::Unknown},     {"", ControllerType::Unknown},
    };
    for (const auto& [name, type] : names) EXPECT_EQ(ControllerTypeFromName(name), type) << name;
}

// The most significant byte comes first, and zero bytes keep both digits. Output is upper case,
// while parsing takes lower case too.
TEST(AddressText, FormatsSixBytesAndParsesBack) {
    EXPECT_EQ(FormatAddress(0x98B6E91122AB), "98:B6:E9:11:22:AB");
    EXPECT_EQ(FormatAddress(0), "00:00:00:00:00:00");
    EXPECT_EQ(ParseAddress("98:b6:e9:11:22:ab"), 0x98B6E91122ABu);
    // A missing byte, the wrong separator, a digit that is not hex and a trailing colon must be
    // refused, not cut down to the part that parses.
    for (const char* bad : {"", "98:B6:E9:11:22", "98-B6-E9-11-22-AB", "98:B6:E9:11:22:AG", "98:B6:E9:11:22:AB:"})
        EXPECT_FALSE(ParseAddress(bad)) << bad;
}

// Either case parses to the same value, which is why the upper-case text finds its role; ToString
// writes lower case.
TEST(Uuid, ParsesCanonicalTextAndRecognisesRoles) {
    const auto upper = platform::Uuid::Parse("AB7DE9BE-89FE-49AD-828F-118F09DF7FD2");
    ASSERT_TRUE(upper);
    EXPECT_EQ(RoleOfCharacteristic(*upper), CharacteristicRole::InputReport);
    EXPECT_EQ(upper->ToString(), "ab7de9be-89fe-49ad-828f-118f09df7fd2");
    EXPECT_EQ(RoleOfCharacteristic(*platform::Uuid::Parse("640ca58e-0e88-410c-a7f3-426faf2b690b")),
              CharacteristicRole::CommandResponseSecond);
    // A well-formed UUID, the standard Device Name characteristic, that has no role in this
    // transport.
    EXPECT_EQ(RoleOfCharacteristic(*platform::Uuid::Parse("00002a00-0000-1000-8000-00805f9b34fb")),
              CharacteristicRole::None);
    // The last entry has the right length and digits, but its first hyphen is one place early, so
    // the hyphen positions must be checked as well.
    for (const char* bad : {"ab7de9be89fe49ad828f118f09df7fd2", "ab7de9be-89fe-49ad-828f-118f09df7fdz",
                            "ab7de9b-e89fe-49ad-828f-118f09df7fd2"})
        EXPECT_FALSE(platform::Uuid::Parse(bad)) << bad;
}

TEST(Crypto, AesBlockMatchesKnownAnswerAndRandomFillsBuffers) {
    // FIPS-197 appendix C.1
    const Block16 key{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    const Block16 plain{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const Block16 cipher{0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    EXPECT_EQ(EncryptAesBlock(key, plain), cipher);

    // Both blocks start as zeros, so a generator that leaves the buffer untouched fails both
    // checks. Two real 16-byte draws agree by chance about once in 2^128.
    Block16 a{}, b{};
    FillRandom(a.data(), a.size());
    FillRandom(b.data(), b.size());
    EXPECT_NE(a, b);
    EXPECT_NE(a, Block16{});
}

// Tests replace the generator; a scope that does not put back what it replaced would leave every
// later pairing with the same "random" values.
TEST(Crypto, ScopedRandomSourceServesWhileAliveAndPutsBackWhatItReplaced) {
    // Fills the buffer with one value, so a drawn block shows which source served it.
    auto constant = [](std::uint8_t value) {
        return [value](std::uint8_t* buffer, std::size_t length) { std::fill_n(buffer, length, value); };
    };
    auto draw = [] {
        Block16 block{};
        FillRandom(block.data(), block.size());
        return block;
    };
    Block16 ones, twos;
    ones.fill(0x11);
    twos.fill(0x22);
    {
        ScopedRandomSource outer(constant(0x11));
        {
            // Ending this inner scope must bring back the outer source, not the system generator,
            // which is what the draw after it checks.
            ScopedRandomSource inner(constant(0x22));
            EXPECT_EQ(draw(), twos);
        }
        EXPECT_EQ(draw(), ones);
    }
    // With both scopes gone, the draw must differ from the outer constant and from the next draw,
    // which a constant source left in place could not manage.
    const Block16 system = draw();
    EXPECT_NE(system, ones);
    EXPECT_NE(system, draw());
}

}  // namespace
}  // namespace joycon::transport
