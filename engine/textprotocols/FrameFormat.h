// Binary formats of the ROSP frame stream.
#pragma once

#include <cstdint>
#include <cstring>

// Describes the frame stream's two little-endian headers and turns raw bytes into them, along with
// the frame kinds and the four-character stream tags. The Parse functions check neither size nor
// content: the caller must have 24 or 12 bytes at hand and must test the lengths read before using
// them.
enum : uint32_t {
  kFrameHeaderBytes = 24,
  kSubFrameHeaderBytes = 12,
  kFrameStreamAck = 0xF000000Fu,  // written once, after the first frame
};

enum ROSPFrameKind : uint16_t {
  kFrameKindKey = 1,
  kFrameKindDescription = 128,
  kFrameKindKeyAlt = 0x4001,
};

// Stream-type tags, compared as the little-endian u32 of their four characters.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  // The first character lands in the lowest byte, so 'H', '2', '6', '4' gives 0x34363248. Going
  // through uint8_t keeps a negative char from spreading its sign into the higher bytes.
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

enum : uint32_t {
  kFourCCH264 = MakeFourCC('H', '2', '6', '4'),
  kFourCCROM4 = MakeFourCC('R', 'O', 'M', '4'),
  kFourCCM4RP = MakeFourCC('M', '4', 'R', 'P'),
  kFourCCROMJ = MakeFourCC('R', 'O', 'M', 'J'),
  kFourCCMXPG = MakeFourCC('M', 'X', 'P', 'G'),
};

inline uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t ReadLE32(const uint8_t* p) {
  // Reading byte by byte works at unaligned addresses and on hosts of either byte order.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

struct ROSPFrameHeader {
  int32_t reserved0 = 0;
  uint32_t payloadLength = 0;
  uint8_t bytes8[8] = {};
  uint8_t byte16 = 0;
  uint8_t byte17 = 0;
  uint16_t kind = 0;
  uint8_t bytes20[4] = {};

  static ROSPFrameHeader Parse(const uint8_t* p) {
    ROSPFrameHeader h;
    h.reserved0 = static_cast<int32_t>(ReadLE32(p));
    h.payloadLength = ReadLE32(p + 4);
    memcpy(h.bytes8, p + 8, 8);
    h.byte16 = p[16];
    h.byte17 = p[17];
    h.kind = ReadLE16(p + 18);
    memcpy(h.bytes20, p + 20, 4);
    return h;
  }
};

struct ROSPSubFrameHeader {
  uint16_t reserved = 0;
  uint16_t frameType = 0;
  uint32_t time = 0;
  // Counts the data after the 12-byte header only; the next sub-frame starts 12 + length bytes on.
  uint32_t length = 0;

  static ROSPSubFrameHeader Parse(const uint8_t* p) {
    ROSPSubFrameHeader h;
    h.reserved = ReadLE16(p);
    h.frameType = ReadLE16(p + 2);
    h.time = ReadLE32(p + 4);
    h.length = ReadLE32(p + 8);
    return h;
  }
};

// The record handed to the frame callback: valid only during the call.
struct ROSPFrame {
  const uint8_t* data = nullptr;
  uint32_t payloadLength = 0;
  uint8_t bytes8[8] = {};
  uint8_t byte16 = 0;
  uint8_t byte17 = 0;
  uint16_t kind = 0;
  uint8_t bytes20[4] = {};
};
