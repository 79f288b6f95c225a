/*
 * Seals a finished export file with a watermark record and later checks that seal. The record
 * starts with a 16-byte digest, followed by two time stamps and a text. The digest is an MD5 over
 * the whole file, with the record in place and its digest bytes zero, then over a key, and is
 * finally combined with a mask. AVI and ASF files take the record inside existing padding in their
 * first block, while a MOV file gets it appended. Checking repeats the same calculation, so the
 * sealing and checking sides must change together.
 */
#include "engine/streaming/export/ExportWatermark.h"

#include <apr_md5.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Streaming {

namespace {

// Both the read size and the window searched for padding, so a record in an AVI or ASF file lies
// wholly inside the first block.
constexpr size_t kBlock = 4096;
constexpr size_t kDigestBytes = 16;
constexpr char kAviMarker[] = "JUNK";
constexpr size_t kAviHeadBytes = 8;   // chunk identifier and 32-bit size
constexpr size_t kAsfHeadBytes = 24;  // object identifier and 64-bit size

// Closing also flushes buffered writes, so resetting a File is the point after which a new handle
// sees the data.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

File openFile(const char* name) { return File(std::fopen(name, "rb+")); }

// Extension rules: "asf", "avi" or "mov" for the variant, and a name that
// ends in a point and three characters must end in that extension.
bool acceptable(const char* fileName, const char* extension, bool mov) {
  // The name "clip.avi" passes with "avi" and "clip.mov" does not; a bare "clip" passes, since no
  // extension contradicts.
  if (!fileName || !extension || std::strlen(extension) < 3) return false;
  const bool ok =
      mov ? strcasecmp(extension, "mov") == 0 : strcasecmp(extension, "asf") == 0 || strcasecmp(extension, "avi") == 0;
  if (!ok) return false;
  const size_t n = std::strlen(fileName);
  if (n >= 4 && fileName[n - 4] == '.') return strncasecmp(fileName + n - 3, extension, 3) == 0;
  return true;
}

// Copies 4 + 5 * 2 = 14 digits without the terminator, which would otherwise land in the field
// that follows.
void stamp(char* out, int year, int month, int day, int hour, int minute, int second) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
  std::memcpy(out, text, 14);
}

using Digest = std::array<uint8_t, kDigestBytes>;

// MD5 of what was added, followed by the key, combined with the mask.
Digest seal(apr_md5_ctx_t* md5) {
  const WatermarkSettings& s = watermarkSettings();
  apr_md5_update(md5, s.digestKey.data(), s.digestKey.size());
  Digest d{};
  apr_md5_final(d.data(), md5);
  // The mask needs at least 16 entries. Changing it or the key makes files sealed earlier fail the
  // check.
  for (size_t i = 0; i < d.size(); ++i) d[i] ^= s.digestMask[i];
  return d;
}

// Places in the first block where a record may stand: behind a padding
// marker whose padding holds the whole record, inside the block.
std::vector<size_t> recordPlaces(const uint8_t* block, size_t size, bool asf) {
  std::vector<size_t> places;
  if (asf) {
    for (size_t p = 0; p + kAsfHeadBytes <= size && p <= kBlock - 16; ++p) {
      if (std::memcmp(block + p, kAsfPaddingGuid, 16) != 0) continue;
      uint64_t objectSize = 0;
      for (int i = 7; i >= 0; --i) objectSize = (objectSize << 8) | block[p + 16 + i];
      // An ASF object size counts its own 24-byte head, so the head is added to the need here. An
      // object at 100 puts the record at 124.
      if (objectSize >= kAsfHeadBytes + kWatermarkBytes && p + kAsfHeadBytes + kWatermarkBytes < kBlock)
        places.push_back(p + kAsfHeadBytes);
    }
  } else {
    for (size_t p = 0; p + kAviHeadBytes <= size && p <= kBlock - 4; ++p) {
      if (std::memcmp(block + p, kAviMarker, 4) != 0) continue;
      // Little-endian size; the top byte is widened first because shifting it by 24 as a signed
      // int could overflow.
      const uint32_t chunkSize =
          block[p + 4] | block[p + 5] << 8 | block[p + 6] << 16 | static_cast<uint32_t>(block[p + 7]) << 24;
      // Unlike the ASF size, a chunk size leaves out its 8-byte head. A chunk at 100 puts the
      // record at 108.
      if (chunkSize >= kWatermarkBytes && p + kAviHeadBytes + kWatermarkBytes < kBlock)
        places.push_back(p + kAviHeadBytes);
    }
  }
  return places;
}

// MD5 over the file's blocks, the first block given (changed) by the caller.
bool digestFile(FILE* f, const uint8_t* firstBlock, size_t firstSize, apr_md5_ctx_t* md5) {
  // The file position must already be just past firstBlock, as reading continues from there. A
  // firstSize of 0 hashes the file from its current position.
  apr_md5_init(md5);
  apr_md5_update(md5, firstBlock, firstSize);
  uint8_t block[kBlock];
  for (;;) {
    const size_t n = std::fread(block, 1, sizeof block, f);
    if (n > 0) apr_md5_update(md5, block, n);
    // A short read means end of file or an error, and only ferror tells them apart.
    if (n < sizeof block) return !std::ferror(f);
  }
}

}  // namespace

WatermarkSettings& watermarkSettings() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static WatermarkSettings& instance = *new WatermarkSettings;
  return instance;
}

std::array<uint8_t, kWatermarkBytes> BuildWatermarkRecord(const BrokenDownTime& first, const BrokenDownTime& last,
                                                          const char* text) {
  // Starts all zero: bytes 0 to 15 must stay so until the digest is known, and unused text bytes
  // remain zero.
  std::array<uint8_t, kWatermarkBytes> r{};
  char* bytes = reinterpret_cast<char*>(r.data());
  stamp(bytes + 16, first.year, first.month, first.day, first.hour, first.minute, first.second);
  // The end stamp keeps the first frame's date: readers rely on this form.
  stamp(bytes + 30, first.year, first.month, first.day, last.hour, last.minute, last.second);
  // Null selects the default text, while an empty string is kept as an empty text. Longer texts
  // are cut by bytes.
  const std::string t = text ? std::string(text) : watermarkSettings().defaultText;
  std::memcpy(bytes + 44, t.data(), std::min(t.size(), kWatermarkTextMax));
  r[188] = 0x00;
  r[189] = 0x01;
  return r;
}

// Returns 0 when the name is refused or the file cannot be opened; 1 also covers a file without a
// fitting place, which stays unchanged.
int WatermarkAviAsf(const char* fileName, const char* extension, const BrokenDownTime& first,
                    const BrokenDownTime& last, const char* text) {
  if (!acceptable(fileName, extension, false)) return 0;
  const bool asf = strcasecmp(extension, "asf") == 0;
  File f = openFile(fileName);
  if (!f) return 0;
  uint8_t block[kBlock] = {};
  const size_t size = std::fread(block, 1, sizeof block, f.get());
  const std::vector<size_t> places = recordPlaces(block, size, asf);
  const bool placed = !places.empty();
  // With several candidates the last one is used.
  const size_t place = placed ? places.back() : 0;
  std::array<uint8_t, kWatermarkBytes> record{};
  if (placed) {
    record = BuildWatermarkRecord(first, last, text);
    // Only the copy in memory changes here, so the digest covers the record before anything
    // reaches the disk.
    std::memcpy(block + place, record.data(), record.size());
  }
  apr_md5_ctx_t md5;
  // A file that cannot be read to its end is left as the muxer wrote it.
  if (!digestFile(f.get(), block, size, &md5)) return 1;
  const Digest d = seal(&md5);
  f.reset();
  if (!placed) return 1;
  std::memcpy(record.data(), d.data(), d.size());
  File out = openFile(fileName);
  // Overwrites padding in place, so the file's length and the offsets inside it stay the same.
  if (out && std::fseek(out.get(), static_cast<long>(place), SEEK_SET) == 0)
    std::fwrite(record.data(), 1, record.size(), out.get());
  return 1;
}

int WatermarkMov(const char* fileName, const char* extension, const BrokenDownTime& first, const BrokenDownTime& last,
                 const char* text) {
  if (!acceptable(fileName, extension, true)) return 0;
  File f = openFile(fileName);
  if (!f) return 0;
  const std::array<uint8_t, kWatermarkBytes> record = BuildWatermarkRecord(first, last, text);
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return 0;
  // The old file length, which is where the record starts and where the digest goes later.
  const long place = std::ftell(f.get());
  if (place < 0 || std::fwrite(record.data(), 1, record.size(), f.get()) != record.size()) return 0;
  // Closing pushes the appended record to the file, so the second handle hashes it too, with its
  // digest bytes still zero.
  f.reset();
  File again = openFile(fileName);
  if (!again) return 0;
  apr_md5_ctx_t md5;
  if (!digestFile(again.get(), nullptr, 0, &md5)) return 1;
  const Digest d = seal(&md5);
  again.reset();
  File out = openFile(fileName);
  if (out && std::fseek(out.get(), place, SEEK_SET) == 0) std::fwrite(d.data(), 1, d.size(), out.get());
  return 1;
}

int FinishExportFile(const char* fileName, int container, time64_t firstFrame, time64_t lastFrame, const char* text) {
  const BrokenDownTime first = BreakDownTime(firstFrame);
  const BrokenDownTime last = BreakDownTime(lastFrame);
  switch (container) {
    case kContainerAvi1:
    case kContainerAvi2:
    case kContainerAvi3:
      return WatermarkAviAsf(fileName, "avi", first, last, text);
    case kContainerMov:
      return WatermarkMov(fileName, "mov", first, last, text);
    case kContainerAsf:
      return WatermarkAviAsf(fileName, "asf", first, last, text);
    default:
      // An unknown container leaves the file untouched.
      return 0;
  }
}

bool CheckWatermark(const char* fileName, int container) {
  if (!fileName) return false;
  File f(std::fopen(fileName, "rb"));
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t block[kBlock];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) bytes.insert(bytes.end(), block, block + n);
  if (std::ferror(f.get())) return false;
  auto matches = [&](size_t place) {
    if (place + kWatermarkBytes > bytes.size()) return false;
    Digest stored;
    std::memcpy(stored.data(), bytes.data() + place, stored.size());
    // Each try starts from the unchanged bytes, since several places may be tested and only the
    // tested one may have its digest zeroed.
    std::vector<uint8_t> copy = bytes;
    std::memset(copy.data() + place, 0, kDigestBytes);
    apr_md5_ctx_t md5;
    apr_md5_init(&md5);
    apr_md5_update(&md5, copy.data(), copy.size());
    return seal(&md5) == stored;
  };
  // The MOV record must be the very end of the file, so bytes appended after sealing make the
  // check fail.
  if (container == kContainerMov) return bytes.size() >= kWatermarkBytes && matches(bytes.size() - kWatermarkBytes);
  if (container < kContainerAsf || container > kContainerAvi3) return false;
  // A text of the record may itself hold a marker: any place may be the record's.
  for (size_t place : recordPlaces(bytes.data(), std::min(bytes.size(), kBlock), container == kContainerAsf))
    if (matches(place)) return true;
  return false;
}

}  // namespace Streaming
