/*
 * Encodes and decodes the records passed to the camera driver. The local put and get helpers write
 * and read little-endian integers, while the 4-byte reply word is assembled big-endian.
 * VendorRequest maps its fields byte for byte onto 10 bytes. PipeInfo writes a 16-byte header plus
 * 20-byte entries, and it reads back one entry's packet size only after bounds checks. Pipe
 * numbers travel as 4 little-endian bytes.
 */
#include "devlink/control_codes.h"

namespace devlink {

namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
    // Low byte first: 0x1234 is written as 34 12.
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::array<std::uint8_t, VendorRequest::kSize> VendorRequest::encode() const {
    std::array<std::uint8_t, kSize> b{};
    b[0] = direction;
    b[1] = requestType;
    b[2] = recipient;
    b[3] = reserved;
    b[4] = request;
    b[5] = padding;
    // value carries the function and index the parameter: word 0x00260005 gives bytes 6 to 9 as 26
    // 00 05 00.
    put16(&b[6], value);
    put16(&b[8], index);
    return b;
}

std::optional<VendorRequest> VendorRequest::decode(std::span<const std::uint8_t> bytes) {
    // Only an exact 10-byte record decodes; shorter or longer input gives nullopt.
    if (bytes.size() != kSize) return std::nullopt;
    VendorRequest r;
    r.direction = bytes[0];
    r.requestType = bytes[1];
    r.recipient = bytes[2];
    r.reserved = bytes[3];
    r.request = bytes[4];
    r.padding = bytes[5];
    r.value = get16(&bytes[6]);
    r.index = get16(&bytes[8]);
    return r;
}

std::uint32_t replyWordFromBytes(std::span<const std::uint8_t, kReplySize> b) {
    // Big-endian, unlike the records: bytes 61 80 00 04 give 0x61800004.
    return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
           (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}

void replyBytesFromWord(std::uint32_t word, std::span<std::uint8_t, kReplySize> b) {
    b[0] = static_cast<std::uint8_t>(word >> 24);
    b[1] = static_cast<std::uint8_t>(word >> 16);
    b[2] = static_cast<std::uint8_t>(word >> 8);
    b[3] = static_cast<std::uint8_t>(word);
}

std::size_t PipeInfo::encode(std::span<std::uint8_t> out) const {
    const std::size_t size = encodedSize();
    // pipeCount above the 4-entry array is refused before pipes is read. The length field at
    // offset 0 is the total size, so 2 pipes give 16 + 40 = 56.
    if (pipeCount > pipes.size() || out.size() < size) return 0;
    std::uint8_t* p = out.data();
    put16(p, static_cast<std::uint16_t>(size));
    p[2] = interfaceNumber;
    p[3] = alternateSetting;
    p[4] = interfaceClass;
    p[5] = subclass;
    p[6] = protocol;
    // Byte 7 is padding, so the handle lands at offset 8 and the pipe count at 12.
    p[7] = 0;
    put32(p + 8, interfaceHandle);
    put32(p + 12, pipeCount);
    for (std::uint32_t i = 0; i < pipeCount; ++i) {
        // Entry i starts at 16 + 20·i, so entry 2 starts at 56.
        std::uint8_t* e = p + kHeaderSize + kEntrySize * i;
        const Pipe& pipe = pipes[i];
        put16(e, pipe.maximumPacketSize);
        e[2] = pipe.endpointAddress;
        e[3] = pipe.interval;
        put32(e + 4, static_cast<std::uint32_t>(pipe.type));
        put32(e + 8, pipe.handle);
        put32(e + 12, pipe.maximumTransferSize);
        put32(e + 16, pipe.flags);
    }
    return size;
}

std::optional<std::uint16_t> PipeInfo::maximumPacketSize(std::span<const std::uint8_t> record,
                                                         std::uint32_t pipe) {
    if (record.size() < kHeaderSize) return std::nullopt;
    const std::uint32_t count = get32(record.data() + 12);
    const std::size_t length = get16(record.data());
    // entryEnd is where the entry ends: pipe 1 gives 16 + 20·2 = 56. The entry must fit the pipe
    // count, the record's own length field and the bytes actually returned. The +1 is done in
    // size_t.
    const std::size_t entryEnd = kHeaderSize + kEntrySize * (static_cast<std::size_t>(pipe) + 1);
    if (pipe >= count || entryEnd > length || entryEnd > record.size()) return std::nullopt;
    // maximumPacketSize is the entry's first two bytes.
    return get16(record.data() + kHeaderSize + kEntrySize * pipe);
}

std::array<std::uint8_t, 4> encodePipeNumber(std::uint32_t pipe) {
    std::array<std::uint8_t, 4> b{};
    put32(b.data(), pipe);
    return b;
}

std::optional<std::uint32_t> decodePipeNumber(std::span<const std::uint8_t> bytes) {
    // The pipe number must be exactly 4 bytes.
    if (bytes.size() != 4) return std::nullopt;
    return get32(bytes.data());
}

}  // namespace devlink
