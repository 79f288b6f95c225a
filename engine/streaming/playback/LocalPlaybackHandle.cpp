/*
 * Walks a local recording one block at a time: NextBlock fetches a block from the reader into a
 * buffer the handle owns, and position_ moves through its entries while their payloads go to the
 * data callback. Reads pass through HaveEntry, which fetches the next block when the current one
 * is used up and turns the reader's end into End. The end then sticks until Reopen clears it.
 * Payload pointers lead into the current block and last only until it is replaced, so a receiver
 * that keeps a frame copies it, as CopyLocalFrame does. position_ never passes length_, which
 * keeps the unsigned differences between them from wrapping.
 */
#include "engine/streaming/playback/LocalPlaybackHandle.h"

#include <cstring>

#include "engine/streaming/playback/PBProtocol.h"
#include "sysutils/CallbackWatchdog.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/Holder.h"
#include "sysutils/IAllocator.h"
#include "sysutils/SourceFrame.h"

namespace Streaming {

const char kLocalHandleCallbackTag[] = "LPBHandle error/data callback";

namespace {

constexpr char kUnknownAudio[] = "audio/x-unknown-audio";

// Put together byte by byte, so the header needs no alignment and the host's byte order does not
// matter.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

// The first character lands in the lowest byte: "H264" gives 0x34363248. The array reference
// admits only texts of exactly four characters and their terminator.
constexpr uint32_t Code(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

uint32_t Reversed(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

// A run of consecutive codes: code first + i has the name names[i], so the order of a name table
// is part of the format and a name may not be inserted in its middle.
struct AudioRange {
  uint16_t first;
  const char* const* names;
  int count;
};

const char* const kPcm8k[] = {"audio/x-pcm-8k",    "audio/x-g726-24", "audio/x-g726-32",   "audio/x-aac-16k",
                              "audio/x-msadpcm",   "audio/x-g726-16", "audio/x-g726-16-l", "audio/x-g726-24-b",
                              "audio/x-g726-32-l", "audio/x-g726-40", "audio/x-g726-40-l"};
const char* const kPcm16[] = {"audio/x-pcm-8k-16-1ch"};
const char* const kRs[] = {"audio/x-g726-16-rs2", "audio/x-g726-24-rs3", "audio/x-g726-32-rs2", "audio/x-g726-40-rs2"};
const char* const kRev[] = {"audio/x-pcm-8k-rev"};
const char* const kAac441[] = {
    "audio/x-aac-44100-2ch", "audio/x-aac-8k",      "audio/x-aac-6k",      "audio/x-aac-4k",      "audio/x-aac-3k",
    "audio/x-aac-2k",        "audio/x-aac-1k",      "audio/x-aac-32k-2ch", "audio/x-aac-48k-2ch", "audio/x-aac-24k-1ch",
    "audio/x-aac-8k-1ch",    "audio/x-aac-16k-1ch", "audio/x-aac-32k-1ch", "audio/x-aac-40k-1ch", "audio/x-aac-48k-1ch",
    "audio/x-aac-56k-1ch",   "audio/x-aac-64k-1ch", "audio/x-aac-72k-1ch", "audio/x-aac-80k-1ch", "audio/x-aac-88k-1ch",
    "audio/x-aac-96k-1ch"};
const char* const kAdpcm[] = {"audio/x-adpcm-2205", "audio/x-adpcm-2205-sub", "audio/x-adpcm-probe",
                              "audio/x-adpcm-hunt"};
const char* const kPcm08[] = {"audio/x-pcm-8k-08-1ch"};
const char* const kAdpcm8[] = {"audio/x-adpcm-8k-8bit", "audio/x-adpcm-8k-8bit-sub"};
const char* const kMulaw[] = {"audio/x-g711-mulaw"};
const char* const kG711[] = {"audio/x-g711-alaw", "audio/x-g7221-24k", "audio/x-g7221-32k", "audio/x-g711-mulaw-loud",
                             "audio/x-g711-alaw-loud"};
const char* const kGamr[] = {"audio/x-gamr-4750", "audio/x-gamr-5150", "audio/x-gamr-5900",  "audio/x-gamr-6700",
                             "audio/x-gamr-7400", "audio/x-gamr-7950", "audio/x-gamr-10200", "audio/x-gamr-12200"};
const char* const kPcmHigh[] = {"audio/x-pcm-12k-08-1ch",   "audio/x-pcm-12k-16-1ch",   "audio/x-pcm-24k-08-1ch",
                                "audio/x-pcm-24k-16-1ch",   "audio/x-pcm-48k-08-1ch",   "audio/x-pcm-48k-16-1ch",
                                "audio/x-pcm-16k-16-1ch",   "audio/x-pcm-11950-16-1ch", "audio/x-adpcm-8k-16-1ch",
                                "audio/x-adpcm-16k-16-1ch", "audio/x-pcm-11025-16-1ch"};

template <int N>
constexpr AudioRange Range(uint16_t first, const char* const (&names)[N]) {
  // The count comes from the array itself, so a name appended to a table lengthens its range; it
  // must not grow into the first code of another range.
  return AudioRange{first, names, N};
}

// Codes in the gaps between ranges are unknown: the 11 names from 0x1001 reach 0x100B, so 0x100C
// has no name and 0x100D starts the next table.
const AudioRange kAudioRanges[] = {
    Range(0x1001, kPcm8k),  Range(0x100D, kPcm16), Range(0x1010, kRs),    Range(0x1F01, kRev),
    Range(0x2007, kAac441), Range(0x3000, kAdpcm), Range(0x3005, kPcm08), Range(0x3100, kAdpcm8),
    Range(0x4000, kMulaw),  Range(0x4003, kG711),  Range(0x5000, kGamr),  Range(0xA010, kPcmHigh),
};

}  // namespace

std::string LocalVideoMime(uint32_t fourCC) {
  static const struct {
    uint32_t code;
    const char* mime;
  } kVideo[] = {{Code("H264"), "video/x-h264"},
                {Code("ROM4"), "video/x-mpeg4"},
                {Code("MXPG"), "video/x-mxpeg"},
                {Code("ROMJ"), "image/jpeg"}};
  for (const auto& v : kVideo)
    if (fourCC == v.code || fourCC == Reversed(v.code)) return v.mime;
  return std::string();
}

// The upper half is dropped before the search: 0x00014004 becomes 0x4004, which is index 1 of the
// range at 0x4003, "audio/x-g7221-24k".
std::string LocalAudioMime(uint32_t code) {
  const uint32_t c = code & 0xFFFFu;
  for (const AudioRange& r : kAudioRanges)
    if (c >= r.first && c < static_cast<uint32_t>(r.first) + static_cast<uint32_t>(r.count))
      return r.names[c - r.first];
  return kUnknownAudio;
}

bool CopyLocalFrame(const uint8_t* data, uint32_t size, time64_t time, const char* mime, bool keyFrame, bool flip,
                    int32_t fisheye1, int32_t fisheye2, const char* fileName, SysUtils::SourceFrame* out) {
  // Each refusal comes before out is written, so a caller's fresh frame stays an empty part. A
  // frame of no bytes is refused too.
  if (!data || size == 0 || !out) return false;
  SysUtils::ExtBufMgrAllocator& pool = SysUtils::ExtBufMgrAllocator::instance();
  void* copy = pool.alloc(size);
  if (!copy) return false;
  std::memcpy(copy, data, size);
  const std::string type = mime ? mime : "";
  out->kind = type.find("audio/") != std::string::npos ? SysUtils::SourceFrame::kAudio : SysUtils::SourceFrame::kOther;
  // The pool goes along with the copy because it is the allocator the buffer came from.
  out->data = SysUtils::RefcntPointer(SysUtils::Holder::create(copy, &pool));
  out->size = static_cast<int32_t>(size);
  out->mediaSize = out->size;
  out->time = time;
  out->keyFrame = keyFrame;
  out->flip = flip;
  out->immervisionSetting = fisheye1;
  out->immervisionSdkId = fisheye2;
  out->mimeType = type;
  out->secondText = fileName ? fileName : "";
  return true;
}

LocalPlaybackHandle::LocalPlaybackHandle(LocalRecordingReader* reader, const LocalRecordingReader::OpenRequest& request,
                                         LocalDataCallback callback, void* user, IPBProtocolOwner* session,
                                         SysUtils::IAllocator* allocator)
    : reader_(reader), request_(request), callback_(callback), user_(user), session_(session), allocator_(allocator) {
  if (reader_) handle_ = reader_->Open(request_, 1);
}

// The reader is still called here, so it has to outlive the handle.
LocalPlaybackHandle::~LocalPlaybackHandle() {
  FreeBlock();
  if (reader_ && handle_) reader_->Close(handle_);
}

// ended_ is cleared as well; otherwise HaveEntry would report the end again before asking the
// newly opened recording for a block.
void LocalPlaybackHandle::Reopen() {
  FreeBlock();
  ended_ = false;
  if (!reader_) return;
  if (handle_) reader_->Close(handle_);
  handle_ = reader_->Open(request_, 1);
}

void LocalPlaybackHandle::FreeBlock() {
  if (block_ && allocator_) allocator_->free(block_);
  block_ = nullptr;
  length_ = 0;
  position_ = 0;
}

// The reader is asked twice, first without a buffer for the size, then for the data. The current
// block is replaced only after both succeed, so a failure leaves it and its position as they were.
// A failure and the end both return false; only *ended tells them apart.
bool LocalPlaybackHandle::NextBlock(bool* ended) {
  *ended = false;
  if (!reader_ || !handle_ || !allocator_) return false;
  int32_t needed = 0;
  uint32_t length = 0;
  uint32_t codec = 0;
  if (!reader_->ReadBlock(handle_, nullptr, 0, &needed, &length, &codec)) return false;
  if (needed <= 0) {
    *ended = true;
    return false;
  }
  const uint32_t allocated = static_cast<uint32_t>(needed);
  uint8_t* buffer = static_cast<uint8_t*>(allocator_->alloc(allocated));
  if (!buffer) return false;
  length = 0;
  if (!reader_->ReadBlock(handle_, buffer, allocated, &needed, &length, &codec)) {
    allocator_->free(buffer);
    return false;
  }
  // An empty block counts as the end too. The buffer is not yet block_, so it has to be freed
  // here.
  if (length == 0) {
    allocator_->free(buffer);
    *ended = true;
    return false;
  }
  FreeBlock();
  block_ = buffer;
  // Never walk past what was allocated, whatever length the reader reports.
  length_ = length < allocated ? length : allocated;
  position_ = 0;
  codec_ = codec;
  return true;
}

void LocalPlaybackHandle::End() {
  ended_ = true;
  // A session hears of the end through its status alone; the callback without data is for a handle
  // that has no session, so nobody is told twice.
  if (session_) {
    session_->ReportStatus(kPlaybackEndOfData);
    return;
  }
  if (!callback_) return;
  SysUtils::CallbackWatchdog watchdog(kLocalHandleCallbackTag, this);
  callback_(nullptr, 0, 0, "", false, false, -1, -1, emptyText_, user_);
}

// An ended recording is checked first, so not even skip reaches the reader again. A failed read
// that is not the end returns false without a report, and a later call tries again.
bool LocalPlaybackHandle::HaveEntry(bool skip) {
  if (ended_) {
    End();
    return false;
  }
  if (block_ && position_ < length_ && !skip) return true;
  bool ended = false;
  if (NextBlock(&ended)) return true;
  if (ended) End();
  return false;
}

void LocalPlaybackHandle::SeekTo(time64_t target) {
  Reopen();
  for (;;) {
    if (!HaveEntry(false)) return;
    // A tail too short for a header holds no entry; marking the block as used up makes HaveEntry
    // fetch the next one.
    if (length_ - position_ < kLocalEntryHeaderBytes) {
      position_ = length_;
      continue;
    }
    const uint8_t* h = block_ + position_;
    const uint32_t payload = Le32(h + 4);
    // With such a length the next entry cannot be located, so the recording ends here. The limit
    // also keeps the padding sum below from overflowing.
    if (payload > kLocalPayloadLimit) {
      End();
      return;
    }
    // position_ stays at the start of the matching entry, so the ReadFrame after the loop parses
    // it again and delivers it.
    if (h[3] == 0 && h[2] != 0 && Le64(h + 12) >= target) break;
    const uint32_t rest = length_ - position_ - kLocalEntryHeaderBytes;
    // Rounds up to the padding unit: a payload of 100 bytes takes 112, so the next entry starts
    // 144 bytes on. If only 68 bytes follow the header, the position stops at the block's end
    // instead.
    const uint32_t padded = (payload + kLocalPaddingUnit - 1) / kLocalPaddingUnit * kLocalPaddingUnit;
    position_ = padded > rest ? length_ : position_ + kLocalEntryHeaderBytes + padded;
  }
  ReadFrame(false);
}

// Stops at the end of the one block it fetched. The loop has to test ended_ because an oversized
// payload ends the recording with bytes still left in the block, and ReadFrame would then report
// the end without ever moving on.
void LocalPlaybackHandle::ReadBlockFrames() {
  if (!HaveEntry(true)) return;
  while (!ended_ && block_ && position_ < length_) ReadFrame(false);
}

void LocalPlaybackHandle::ReadFrame(bool skip) {
  if (!HaveEntry(skip)) return;
  const uint32_t entry = position_;
  if (length_ - entry < kLocalEntryHeaderBytes) {
    position_ = length_;
    return;
  }
  position_ += kLocalEntryHeaderBytes;
  const uint8_t* h = block_ + entry;
  const uint32_t payload = Le32(h + 4);
  if (payload > kLocalPayloadLimit) {
    End();
    return;
  }
  // A payload reaching past the block is cut: the block ends with it.
  if (payload > length_ - position_) {
    position_ = length_;
    return;
  }
  const uint8_t* data = block_ + position_;
  const time64_t time = Le64(h + 12);
  if (callback_) {
    SysUtils::CallbackWatchdog watchdog(kLocalHandleCallbackTag, this);
    // Audio names its codec in each entry, while video takes the codec the reader gave for the
    // whole block. Audio carries no key flag and no fisheye values.
    if (h[3] != 0) {
      const std::string mime = LocalAudioMime(Le32(h + 8));
      callback_(data, payload, time, mime.c_str(), false, false, -1, -1, emptyText_, user_);
    } else {
      const std::string mime = LocalVideoMime(codec_);
      callback_(data, payload, time, mime.c_str(), h[2] != 0, false, h[20] == 255 ? -1 : h[20], h[22], emptyText_,
                user_);
    }
  }
  const uint32_t padded = (payload + kLocalPaddingUnit - 1) / kLocalPaddingUnit * kLocalPaddingUnit;
  position_ = padded > length_ - position_ ? length_ : position_ + padded;
  // Told last, when position_ is already at the next entry, so a read started from within this
  // call would not deliver the same frame again.
  if (session_) session_->responseDone(0);
}

}  // namespace Streaming
