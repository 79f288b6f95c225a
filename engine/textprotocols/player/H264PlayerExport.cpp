// Export of a channel's range into MP4 files (message 14 of the player): the
// recorded video goes into the file as it came from the recorder, the audio
// is re-encoded to AAC, and the output is cut into numbered parts when a
// part grows too large or the stream changes. Runs on the player's thread.
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "engine/media/MuxerWorker.h"
#include "engine/textprotocols/player/H264Player.h"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "sysutils/Log.h"

namespace {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Stream codecs whose recorded frames the MP4 file cannot carry.
const uint32_t kRefusedCodecs[] = {FourCC('O', 'R', 'V', 'O'), FourCC('V', 'I', 'V', 'O'), FourCC('M', 'X', 'P', 'G'),
                                   0x484B4834u};
const uint32_t kModeMp4 = 4;
const uint32_t kLowestExportMode = 3;
const float kExportFramesPerSecond = 30.0f;
const char kLogFormat[] = "%d,%s,%s,%s,%u,%d[%s],%d,%d,%d,%s";
const char kLogTimeFormat[] = "%d/%02d/%02d %02d:%02d:%02d";
const char kLogNo[] = "No";
enum { kLogFailed = 0, kLogDone = 1, kLogStart = 2 };

std::string LogTime(const ST_Rp_DataTime& t) {
  char text[64];
  snprintf(text, sizeof text, kLogTimeFormat, t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

// "clip.mp4" -> "clip_<n>.mp4": the number goes before the last '.'.
std::string PartPath(const std::string& path, int part) {
  const size_t dot = path.rfind('.');
  return path.substr(0, dot) + "_" + std::to_string(part) + path.substr(dot);
}

bool SameAudioFormat(const AudioPacket& packet, const rodex::AudioFormatRecord& format) {
  return packet.channels == format.channels && packet.bitsPerSample == format.bitsPerSample &&
         packet.sampleRate == static_cast<int32_t>(format.sampleRate);
}

}  // namespace

void CH264Player::ReportExport(RmtExportRequest& request, int32_t code, int32_t percent, int32_t extra) {
  if (request.progress) request.progress(request.id, code, percent, extra, request.progressUser);
}

void CH264Player::LogExport(const RmtExportRequest& request, int type) {
  if (!m_client) return;
  const int32_t channel = static_cast<int32_t>(static_cast<uint32_t>(request.id));
  std::string line;
  const std::string user = m_info.GetUserName();
  const std::string start = LogTime(request.start);
  const std::string end = LogTime(request.end);
  const int needed = snprintf(nullptr, 0, kLogFormat, type == kLogDone ? 1 : 0, user.c_str(), start.c_str(),
                              end.c_str(), static_cast<unsigned>(channel + 1), static_cast<int>(request.path.size()),
                              request.path.c_str(), request.withoutAudio ? 0 : 1, 0, 0, kLogNo);
  if (needed <= 0) return;
  line.resize(static_cast<size_t>(needed) + 1);
  snprintf(&line[0], line.size(), kLogFormat, type == kLogDone ? 1 : 0, user.c_str(), start.c_str(), end.c_str(),
           static_cast<unsigned>(channel + 1), static_cast<int>(request.path.size()), request.path.c_str(),
           request.withoutAudio ? 0 : 1, 0, 0, kLogNo);
  line.resize(static_cast<size_t>(needed));
  if (!m_client->AddSystemLog(type == kLogStart ? 2 : 0, {line}))
    SysUtils::logMsg("Export: the recorder's system log took no line\n");
}

void CH264Player::HandleExport(std::unique_ptr<RmtExportRequest> posted) {
  if (!posted) return;
  RmtExportRequest& request = *posted;
  if (request.mode < kLowestExportMode) return;
  CDateTime start, requestStart, requestEnd;
  {
    std::lock_guard<std::mutex> locker(m_timeLock);
    start = m_start;
  }
  const bool datesValid = requestStart.FromDataTime(request.start) && requestEnd.FromDataTime(request.end);
  const int64_t firstMs = datesValid ? (requestStart - start).GetTotalMilliseconds() : 0;
  const int64_t t2 = datesValid ? (requestEnd - start).GetTotalMilliseconds() : 0;
  const int64_t channel = static_cast<int32_t>(static_cast<uint32_t>(request.id));
  int index = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (m_slots[i].active() && static_cast<int64_t>(m_slots[i].current().channel) == channel) {
      index = i;
      break;
    }
  }
  if (index < 0 || !start.IsValid()) {
    ReportExport(request, kExportNotOpened, 0, -1);
    return;
  }
  // A range that ends where or before it starts holds nothing to export.
  if (!datesValid || t2 <= firstMs) {
    ReportExport(request, kExportEmptyRange, 0, -1);
    return;
  }
  ChannelSlot& slot = m_slots[index];
  if (m_state.load() == kPlayerPlaying) {
    ReturnToNormalSpeed();
    m_state = kPlayerPaused;
  }
  // Every recorded frame is wanted in the file.
  SetDropMode(0);
  const bool mp4 = request.mode == kModeMp4;
  if (mp4) slot.media.aacEncoder.Enable(true);
  if (slot.current().source->HasPrivacyMasks()) {
    ReportExport(request, kExportFailed, 0, -1);
    if (mp4) slot.media.aacEncoder.Enable(false);
    return;
  }
  const uint64_t slotChannel = slot.current().channel;
  const uint8_t savedRaw = slotChannel < kChannels ? m_raw[slotChannel] : 0;
  // Frames are read raw from before the seek on, so that the key frame the
  // recorder seeks to is one the file can start with.
  if (slotChannel < kChannels) m_raw[slotChannel] = 1;
  slot.direct = true;
  RebuildChain(slot);
  slot.media.queues.ClearAll();
  SeekChannel(index, std::min<int64_t>(std::max<int64_t>(firstMs, 0), m_duration.load()), kCatchUpWithAudio);

  m_exportCancel = 0;
  LogExport(request, kLogStart);

  int part = 0;
  int64_t t1 = firstMs;
  std::string path = request.path;
  PartResult result = kPartFailed;
  for (;;) {
    bool opened = false;
    result = ExportPart(index, request, path, &t1, t2, &opened, part > 0 ? part - 1 : -1);
    // A part that found nothing more to write made no file (and was not
    // announced): the one before it is the last.
    if (result == kPartDone && !opened && part > 0) --part;
    if (result != kPartNext) break;
    ++part;
    path = PartPath(request.path, part);
  }

  if (slot.active()) {
    slot.direct = false;
    RebuildChain(slot);
    slot.media.queues.ClearAll();
  }
  if (slotChannel < kChannels) m_raw[slotChannel] = savedRaw;
  if (mp4) slot.media.aacEncoder.Enable(false);
  if (slot.active()) {
    SeekChannel(index, m_position.load(), kCatchUp);
    if (slot.active()) slot.current().endOfFile = 0;
  }

  if (result == kPartDone) {
    ReportExport(request, kExportProgress, 100, -1);
    ReportExport(request, kExportDone, 100, part);
  } else if (result == kPartFailed) {
    ReportExport(request, kExportFailed, 0, part);
  }
  LogExport(request, result == kPartDone ? kLogDone : kLogFailed);
}

CH264Player::PartResult CH264Player::ExportPart(int index, RmtExportRequest& request, const std::string& path,
                                                int64_t* t1, int64_t t2, bool* fileOpened, int32_t finishedPart) {
  ChannelSlot& slot = m_slots[index];
  if (!slot.active()) return kPartFailed;
  const uint32_t codec = slot.current().source->GetCodec();
  for (uint32_t refused : kRefusedCodecs) {
    if (codec == refused) {
      // One terminal report: the refusal says it all.
      ReportExport(request, kExportFailed, 0, -1);
      return kPartRefused;
    }
  }
  if (path.find('.') == std::string::npos) return kPartFailed;

  const TextProtocols::Settings& config = TextProtocols::settings();
  const bool withAudio = !request.withoutAudio;
  const int64_t start = *t1;
  rodex::CMuxerWorker worker(rodex::kMuxerFormatMp4);
  rodex::AudioFormatRecord format;  // PCM, 1 channel, 16000 Hz, 16 bits
  ChannelFrameQueues& queues = slot.media.queues;

  bool opened = false;
  bool writeFailed = false;  // the file on disk is not a whole file
  bool audioFormatSet = false;
  int32_t fileWidth = 0, fileHeight = 0;
  uint64_t written = 0;
  int64_t firstTime = -1, lastTime = -1, gaps = 0;
  PartResult result = kPartDone;
  int64_t nextPartTime = -1;  // the picture that begins the next part

  // Writes the queued audio recorded before `before` (ms), each frame where
  // its sound was recorded on the pictures' time base; false when a write failed.
  auto WriteQueuedAudio = [&](int64_t before) {
    std::lock_guard<std::mutex> audioLocker(queues.AudioLock());
    std::list<ChannelFrameQueues::Packet>& audio = queues.Audio();
    while (!audio.empty()) {
      AudioPacket* packet = audio.front().get();
      if (!audioFormatSet) {
        worker.SetAudioFormat(packet->channels, packet->bitsPerSample, packet->sampleRate);
        format.channels = static_cast<uint16_t>(packet->channels);
        format.bitsPerSample = static_cast<uint16_t>(packet->bitsPerSample);
        format.sampleRate = static_cast<uint32_t>(packet->sampleRate);
        format.blockAlign = static_cast<uint16_t>(packet->channels * packet->bitsPerSample / 8);
        format.bytesPerSecond = format.sampleRate * format.blockAlign;
        audioFormatSet = true;
      }
      // Audio of another format waits for the next part.
      if (!SameAudioFormat(*packet, format)) break;
      const int64_t soundMs =
          packet->time + (packet->sampleRate > 0 ? packet->sampleOffset * 1000 / packet->sampleRate : 0);
      if (soundMs >= before) break;
      const ChannelFrameQueues::Packet held = std::move(audio.front());
      audio.pop_front();
      if (!withAudio || held->time > t2) continue;
      int64_t audioCount = 0;
      const int32_t audioWrote =
          worker.WriteAudio(static_cast<const uint8_t*>(held->data.buffer()), static_cast<int32_t>(held->size),
                            static_cast<int32_t>(soundMs - gaps - firstTime), &audioCount, 0);
      if (audioWrote != rodex::MUXER_OK) {
        SysUtils::logMsg("Export: writing the audio of %s failed%s\n", path.c_str(),
                         audioWrote == rodex::MUXER_DISK_FULL ? " (disk full)" : "");
        writeFailed = true;
        return false;
      }
      written += static_cast<uint64_t>(audioCount > 0 ? audioCount : 0);
    }
    return true;
  };

  for (;;) {
    bool readMore = false;
    bool stop = false;
    {
      SysUtils::MutexLocker locker(queues.VideoLock());
      std::list<ChannelFrameQueues::Picture>& video = queues.Video();
      if (video.empty()) {
        readMore = true;
      } else {
        rodex::FrameAttributes* frame = video.front().get();
        const int64_t time = frame->time;
        if (!frame->compressed || (firstTime < 0 && !(frame->keyFrame && time >= start))) {
          // Until writing has begun only a key frame at or after the start will do.
          video.pop_front();
          continue;
        }
        if (time >= t2) {
          result = kPartDone;
          stop = true;
        } else if (opened && (frame->width != fileWidth || frame->height != fileHeight ||
                              (written > config.exportPartByteLimit && frame->keyFrame))) {
          // This frame starts the next part. A part over its size goes on to
          // the next key picture (the limit leaves room for it), so the next
          // part can begin with the picture that ends this one.
          result = kPartNext;
          nextPartTime = time;
          stop = true;
        } else {
          if (!opened) {
            if (withAudio) {
              int32_t bits = 0, rate = 0, channels = 0;
              if (queues.FrontAudioFormat(&bits, &rate, &channels) && rate > 0 && channels > 0 && bits > 0) {
                format.channels = static_cast<uint16_t>(channels);
                format.bitsPerSample = static_cast<uint16_t>(bits);
                format.sampleRate = static_cast<uint32_t>(rate);
                format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
                format.bytesPerSecond = format.sampleRate * format.blockAlign;
              }
            }
            if (worker.Open(path.c_str(), frame->width, frame->height, 0, 0, withAudio ? 1 : 0, &format,
                            kExportFramesPerSecond, static_cast<int32_t>(codec)) != rodex::MUXER_OK) {
              SysUtils::logMsg("Export: %s could not be opened\n", path.c_str());
              return kPartFailed;
            }
            opened = true;
            if (finishedPart >= 0) ReportExport(request, kExportNextPart, 0, finishedPart);
            fileWidth = frame->width;
            fileHeight = frame->height;
          }
          const ChannelFrameQueues::Picture taken = std::move(video.front());
          video.pop_front();
          if (firstTime >= 0 && time - lastTime >= config.exportGapMs) gaps += time - lastTime;
          if (firstTime < 0) firstTime = time;
          const int64_t fileTime = time - gaps - firstTime;
          int64_t count = 0;
          const int32_t wrote = worker.WriteVideo(static_cast<const uint8_t*>(taken->data.buffer()), taken->width,
                                                  taken->height, static_cast<int32_t>(fileTime), &count, taken->size);
          if (wrote != rodex::MUXER_OK) {
            SysUtils::logMsg("Export: writing %s failed%s\n", path.c_str(),
                             wrote == rodex::MUXER_DISK_FULL ? " (disk full)" : "");
            writeFailed = true;
            result = kPartFailed;
            stop = true;
          } else {
            written += static_cast<uint64_t>(count > 0 ? count : 0);
            lastTime = time;
          }
          if (!stop && !WriteQueuedAudio(INT64_MAX)) {
            result = kPartFailed;
            stop = true;
          }
          if (!stop) {
            ReportExport(request, kExportProgress, static_cast<int32_t>((time - start) * 100 / (t2 - start)), -1);
            if (m_exportCancel.load()) {
              result = kPartFailed;
              stop = true;
            }
          }
        }
      }
    }
    if (stop) break;
    if (!readMore) continue;
    if (!IsConnected()) {
      result = kPartFailed;
      break;
    }
    int64_t setTime = 0;
    bool headerChanged = false;
    if (!ReadFrame(index, false, false, false, &setTime, &headerChanged) || !slot.active()) {
      result = kPartFailed;
      break;
    }
    // A new stream header ends the part; its frames start the next one.
    if (headerChanged && opened) {
      result = kPartNext;
      break;
    }
    if (setTime > t2) {
      result = kPartDone;
      break;
    }
    queues.TrimAudio();
    if (slot.current().endOfFile && queues.VideoCount() == 0) {
      result = kPartDone;
      break;
    }
  }
  if (opened && !writeFailed && firstTime >= 0) {
    // The encoder's last frames belong to this part. Its frames from the next
    // part's first picture on are dropped: the next part's encoder starts
    // afresh, and frames of two encoders cannot be joined without a seam.
    if (withAudio && slot.active()) slot.media.aacEncoder.Flush();
    if (!WriteQueuedAudio(result == kPartNext ? nextPartTime : INT64_MAX)) result = kPartFailed;
    if (result == kPartNext) {
      std::lock_guard<std::mutex> audioLocker(queues.AudioLock());
      queues.Audio().clear();
    }
  }
  if (opened) {
    if (worker.Close() != rodex::MUXER_OK) {
      SysUtils::logMsg("Export: closing %s failed\n", path.c_str());
      writeFailed = true;
      result = kPartFailed;
    }
    // A file whose writing failed has no index: nobody could play it.
    if (writeFailed) ::unlink(path.c_str());
  }
  if (result == kPartNext) *t1 = lastTime >= 0 ? lastTime : start;
  *fileOpened = opened;
  return result;
}
