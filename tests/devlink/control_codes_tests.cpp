/*
 * Checks the byte layouts devlink uses with the camera driver: the control codes, the ten-byte
 * vendor request that carries a command word, the four-byte reply word, the pipe-information
 * record and the pipe number. Each test encodes or decodes a known value and checks the bytes at
 * their fixed offsets. The malformed cases show that a short or inconsistent buffer gives no value
 * instead of a read past its end.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "devlink/control_codes.h"

using namespace devlink;

TEST(ControlCodes, CodesCarryDeviceTypeFunctionAndMethod) {
    // CTL_CODE(0x22, function, method, any access)
    auto ctl = [](std::uint32_t function, std::uint32_t method) {
        // The access bits are zero, so a code is the device type from bit 16 up, the function from
        // bit 2 and the method in the low two bits; function 0x800 with method 0 gives 0x220000 |
        // 0x2000.
        return (0x22u << 16) | (function << 2) | method;
    };
    EXPECT_EQ(kIoctlPipeInfo, ctl(0x800, 0));
    EXPECT_EQ(kIoctlVendorRequest, ctl(0x816, 1));
    EXPECT_EQ(kIoctlBulkRead, ctl(0x813, 2));
    EXPECT_EQ(kIoctlAbortPipe, ctl(0x80F, 1));
}

TEST(VendorRequest, SplitsTheCommandWordIntoValueAndIndexLittleEndian) {
    const auto bytes = VendorRequest::forCommand(0x110005).encode();
    // The high half 0x0011 lands little-endian in bytes 6 and 7 and the low half 0x0005 in bytes 8
    // and 9, and decode rebuilds the word from them.
    const std::array<std::uint8_t, 10> expected = {1, 2, 0, 0, 0xB0, 0, 0x11, 0x00, 0x05, 0x00};
    EXPECT_EQ(bytes, expected);
    const auto back = VendorRequest::decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->commandWord(), 0x110005u);
    // Nine bytes are one short of a request, so decoding fails.
    EXPECT_FALSE(VendorRequest::decode(std::span(bytes).first(9)));
}

TEST(ReplyWord, IsAssembledBigEndian) {
    const std::array<std::uint8_t, 4> reply = {0x61, 0x80, 0x10, 0x44};
    // The first byte is the most significant: 0x61, 0x80, 0x10, 0x44 reads as 0x61801044.
    EXPECT_EQ(replyWordFromBytes(reply), 0x61801044u);
    std::array<std::uint8_t, 4> out{};
    replyBytesFromWord(0x69000746, out);
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0x69, 0x00, 0x07, 0x46}));
}

TEST(PipeInfo, PacketSizeOfPipeOneSitsAtOffset36) {
    PipeInfo info;
    info.pipeCount = 2;
    info.pipes[0].maximumPacketSize = 8;
    info.pipes[1].maximumPacketSize = 512;
    info.pipes[1].endpointAddress = 0x82;
    std::vector<std::uint8_t> record(1024, 0);
    // Two pipes make a 56-byte record, and pipe 1's packet size is read little-endian from bytes
    // 36 and 37.
    ASSERT_EQ(info.encode(record), 56u);
    EXPECT_EQ(record[36] | (record[37] << 8), 512);
    EXPECT_EQ(PipeInfo::maximumPacketSize(record, 1), 512);
    EXPECT_EQ(PipeInfo::maximumPacketSize(record, 0), 8);
    // A buffer too small for the record is refused rather than overrun.
    std::vector<std::uint8_t> small(40);
    EXPECT_EQ(info.encode(small), 0u);
}

TEST(PipeInfo, RecordsWithoutPipeOneGiveNoPacketSize) {
    PipeInfo info;
    info.pipeCount = 2;
    info.pipes[1].maximumPacketSize = 512;
    std::vector<std::uint8_t> good(1024, 0);
    info.encode(good);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;
        std::optional<std::uint16_t> expected = std::nullopt;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // 16 bytes hold the header but no pipe entry, and 37 bytes end just before the high byte of
    // pipe 1's packet size.
    cases.push_back({"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 16)});
    cases.push_back(
        {"cut inside entry 1", std::vector<std::uint8_t>(good.begin(), good.begin() + 37)});
    auto onePipe = good;
    // Byte 12 is the low byte of the pipe count, so the record now names a single pipe.
    onePipe[12] = 1;
    cases.push_back({"pipe count 1", onePipe});
    auto shortLength = good;
    // Byte 0 sets the record length to 36, which ends before the packet size at bytes 36 and 37,
    // although the buffer itself is longer.
    shortLength[0] = 36;
    cases.push_back({"record length 36", shortLength});
    auto hugeCount = good;
    hugeCount[15] = 0xFF;  // count 0xFF000002: the length field still bounds it
    cases.push_back({"huge pipe count", hugeCount, 512});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PipeInfo::maximumPacketSize(c.record, 1), c.expected);
    }
    // Pipe 2 lies beyond the two pipes the record holds.
    EXPECT_FALSE(PipeInfo::maximumPacketSize(good, 2));
}

TEST(PipeNumber, IsAFourByteLittleEndianWord) {
    EXPECT_EQ(encodePipeNumber(1), (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
    const std::array<std::uint8_t, 3> three = {1, 0, 0};
    // Three bytes are too few for the four-byte word.
    EXPECT_FALSE(decodePipeNumber(three));
}
