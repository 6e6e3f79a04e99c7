#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "devlink/link_name.h"

// The wire contract with the camera driver: control codes and the byte layouts of
// their input and output records (all little-endian).
namespace devlink {

// I/O control codes (device type 0x22, any access).
inline constexpr std::uint32_t kIoctlPipeInfo = 0x222000;       // out: PipeInfo (1024-byte buffer)
inline constexpr std::uint32_t kIoctlVendorRequest = 0x222059;  // in: VendorRequest, out: 4 bytes
inline constexpr std::uint32_t kIoctlBulkRead = 0x22204E;       // in: u32 pipe, out: picture data
inline constexpr std::uint32_t kIoctlAbortPipe = 0x22203D;      // in: u32 pipe

inline constexpr std::uint32_t kPicturePipe = 1;
inline constexpr std::size_t kPipeInfoBufferSize = 1024;
inline constexpr std::size_t kReplySize = 4;

// Input record of kIoctlVendorRequest, 10 bytes. One IN vendor request to the
// device; the command word travels in value (high half) and index (low half).
struct VendorRequest {
    static constexpr std::size_t kSize = 10;
    static constexpr std::uint8_t kCameraRequest = 0xB0;

    std::uint8_t direction = 1;    // device to host
    std::uint8_t requestType = 2;  // vendor
    std::uint8_t recipient = 0;    // device
    std::uint8_t reserved = 0;
    std::uint8_t request = kCameraRequest;
    std::uint8_t padding = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;

    static VendorRequest forCommand(std::uint32_t word) {
        VendorRequest r;
        r.value = static_cast<std::uint16_t>(word >> 16);
        r.index = static_cast<std::uint16_t>(word & 0xFFFF);
        return r;
    }
    [[nodiscard]] std::uint32_t commandWord() const {
        return (static_cast<std::uint32_t>(value) << 16) | index;
    }
    [[nodiscard]] std::array<std::uint8_t, kSize> encode() const;
    // Reads a record; nullopt when `bytes` is not exactly kSize long.
    static std::optional<VendorRequest> decode(std::span<const std::uint8_t> bytes);
};

// The 4 reply bytes of a camera command, assembled big-endian.
[[nodiscard]] std::uint32_t replyWordFromBytes(std::span<const std::uint8_t, kReplySize> bytes);
void replyBytesFromWord(std::uint32_t word, std::span<std::uint8_t, kReplySize> bytes);

// Output record of kIoctlPipeInfo: an interface-information header followed by
// 20-byte pipe entries.
struct PipeInfo {
    static constexpr std::size_t kHeaderSize = 16;
    static constexpr std::size_t kEntrySize = 20;

    enum class PipeType : std::uint32_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

    struct Pipe {
        std::uint16_t maximumPacketSize = 0;
        std::uint8_t endpointAddress = 0;  // bit 7 set: IN endpoint
        std::uint8_t interval = 0;
        PipeType type = PipeType::Bulk;
        std::uint32_t handle = 0;
        std::uint32_t maximumTransferSize = 0;
        std::uint32_t flags = 0;
    };

    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t interfaceClass = 0xFF;
    std::uint8_t subclass = 0;
    std::uint8_t protocol = 0;
    std::uint32_t interfaceHandle = 0;
    std::array<Pipe, 4> pipes{};
    std::uint32_t pipeCount = 0;

    // Record length for `pipeCount` entries.
    [[nodiscard]] std::size_t encodedSize() const { return kHeaderSize + kEntrySize * pipeCount; }
    // Writes the record into `out`; returns the bytes written, or 0 when `out` is
    // too small for the whole record.
    std::size_t encode(std::span<std::uint8_t> out) const;

    // The maximum packet size of pipe entry `pipe`, read from a record the driver
    // returned. nullopt when the record (by the bytes returned, its own length field
    // or its pipe count) does not hold that entry.
    static std::optional<std::uint16_t> maximumPacketSize(std::span<const std::uint8_t> record,
                                                          std::uint32_t pipe);
};

// The u32 pipe-number input of the bulk read and abort codes.
[[nodiscard]] std::array<std::uint8_t, 4> encodePipeNumber(std::uint32_t pipe);
[[nodiscard]] std::optional<std::uint32_t> decodePipeNumber(std::span<const std::uint8_t> bytes);

}  // namespace devlink
