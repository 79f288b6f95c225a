// libmp4muxer.so: the MP4 muxer plug-in of the exports, over libavformat's
// MP4 muxer. Video parts are written as they were recorded (H.264 in Annex
// B, MPEG-4 Part 2 or JPEG pictures); audio parts are raw AAC frames. The
// streams and the file header are made once the video codec is known and,
// for a file with audio, once the audio format is: the first video parts wait
// in memory (a bounded number) until the first audio part arrives.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "engine/media/Mp4MuxerPlugin.h"
#include "engine/media/RecordedFrameScan.h"
#include "sysutils/Utf8.h"

namespace {

constexpr int kAacFrameSamples = 1024;
// Audio that arrives this close after where the audio before it ends continues it.
constexpr int64_t kAudioSlackMs = 20;
// Video parts held while a file with audio waits for its first audio part.
constexpr size_t kMaxHeldParts = 600;
constexpr size_t kMaxHeldBytes = 64u << 20;
constexpr int kAacLowComplexity = 2;
constexpr AVRational kMillisecond{1, 1000};
const int kAacSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

std::string Utf8FromWide(const wchar_t* text) {
  std::string out;
  for (const wchar_t* p = text; p && *p; ++p) {
    const uint32_t c = static_cast<uint32_t>(*p);
    SysUtils::appendUtf8(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c);
  }
  return out;
}

class Mp4Muxer : public rodex::IRoMP4Muxer {
 public:
  ~Mp4Muxer() override { close(); }

  int32_t open(const wchar_t* name, const wchar_t*, int32_t width, int32_t height, uint64_t, uint8_t, uint8_t withAudio,
               float framesPerSecond) override {
    close();
    held_.clear();
    heldBytes_ = 0;
    path_ = Utf8FromWide(name);
    if (path_.empty() || width <= 0 || height <= 0) return -1;
    width_ = width;
    height_ = height;
    withAudio_ = withAudio != 0;
    frameMs_ = framesPerSecond > 0 ? static_cast<int64_t>(1000 / framesPerSecond) : 33;
    if (avformat_alloc_output_context2(&context_, nullptr, "mp4", path_.c_str()) < 0 || !context_) return -1;
    if (avio_open(&context_->pb, path_.c_str(), AVIO_FLAG_WRITE) < 0) {
      avformat_free_context(context_);
      context_ = nullptr;
      return -1;
    }
    return 0;
  }

  int32_t close() override {
    if (!context_) return 0;
    int32_t result = 0;
    // Video that still waits for audio that never came goes out without it.
    if (!headerWritten_ && !held_.empty()) {
      withAudio_ = false;
      if (!writeHeader()) result = failure();
    }
    if (result == 0 && flushHeld() < 0) result = failure();
    if (headerWritten_ && av_write_trailer(context_) < 0 && result == 0) result = -1;
    if (context_->pb) {
      avio_flush(context_->pb);
      if (context_->pb->error < 0) result = context_->pb->error == AVERROR(ENOSPC) ? rodex::MP4_RESULT_DISK_FULL : -1;
    }
    avio_closep(&context_->pb);
    avformat_free_context(context_);
    context_ = nullptr;
    video_ = audio_ = nullptr;
    headerWritten_ = false;
    held_.clear();
    heldBytes_ = 0;
    lastVideoPts_ = -1;
    nextAudioPts_ = 0;
    audioStarted_ = false;
    return result;
  }

  int32_t writeVideo(const uint8_t* data, int32_t, int32_t, int32_t timeMs, int64_t* written, int32_t size) override {
    if (!context_ || !data || size <= 0) return -1;
    int64_t pts = timeMs;
    // The file's times only go forward.
    if (pts <= lastVideoPts_) pts = lastVideoPts_ + 1;
    lastVideoPts_ = pts;
    const bool key = isKey(data, static_cast<size_t>(size));
    if (!headerWritten_) {
      if (held_.empty()) {
        firstVideo_.assign(data, data + size);
      }
      if (withAudio_ && held_.size() < kMaxHeldParts && heldBytes_ + static_cast<size_t>(size) <= kMaxHeldBytes) {
        held_.push_back(Held{std::vector<uint8_t>(data, data + size), pts, key});
        heldBytes_ += static_cast<size_t>(size);
        if (written) *written = size;
        return 0;
      }
      // No audio came while the limit allowed: the file has none.
      withAudio_ = false;
      if (!writeHeader()) return failure();
      const int32_t r = flushHeld();
      if (r < 0) return r;
    }
    return writePacket(video_, data, size, pts, frameMs_, key, written);
  }

  int32_t writeAudio(const uint8_t* data, int32_t size, int32_t timeMs, int64_t* written, int32_t) override {
    if (!context_ || !data || size <= 0) return -1;
    if (!headerWritten_) {
      if (!writeHeader()) return failure();
      const int32_t r = flushHeld();
      if (r < 0) return r;
    }
    // A file whose header went out without audio takes none.
    if (!audio_) {
      if (written) *written = 0;
      return 0;
    }
    // Each AAC frame holds 1024 samples and goes where its sound was
    // recorded, unless that is within a little of where the frame before
    // ends (times come in whole milliseconds); the encoder's delay may put
    // the first one before the first picture (the edit list skips it). A
    // frame wholly behind the one before it would play its sound twice.
    const int64_t start = av_rescale_q_rnd(timeMs, kMillisecond, AVRational{1, sampleRate_}, AV_ROUND_DOWN);
    const int64_t slack = av_rescale(kAudioSlackMs, sampleRate_, 1000);
    if (audioStarted_ && start + kAacFrameSamples / 2 <= nextAudioPts_) {
      if (written) *written = 0;
      return 0;
    }
    const int64_t pts = (!audioStarted_ || start > nextAudioPts_ + slack) ? start : nextAudioPts_;
    audioStarted_ = true;
    nextAudioPts_ = pts + kAacFrameSamples;
    return writePacket(audio_, data, size, pts, kAacFrameSamples, true, written);
  }

  int32_t setParameter(int32_t id, const int32_t* value) override {
    if (!value) return -1;
    switch (id) {
      case rodex::MP4_PARAM_VIDEO_CODEC:
        videoCodec_ = *value;
        return 0;
      case rodex::MP4_PARAM_AUDIO_SAMPLE_RATE:
        sampleRate_ = *value;
        return 0;
      case rodex::MP4_PARAM_AUDIO_CHANNELS:
        channels_ = *value;
        return 0;
      default:
        return -1;
    }
  }

 private:
  AVCodecID codecId() const {
    switch (videoCodec_) {
      case rodex::MP4_VIDEO_MJPEG:
        return AV_CODEC_ID_MJPEG;
      case rodex::MP4_VIDEO_MPEG4:
        return AV_CODEC_ID_MPEG4;
      default:
        return AV_CODEC_ID_H264;
    }
  }

  bool isKey(const uint8_t* data, size_t size) const {
    switch (codecId()) {
      case AV_CODEC_ID_H264:
        return rodex::IsH264KeyPicture(data, size);
      case AV_CODEC_ID_MPEG4:
        return rodex::IsMpeg4IntraPicture(data, size);
      default:
        return true;
    }
  }

  static bool setExtradata(AVCodecParameters* par, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return true;
    par->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return false;
    memcpy(par->extradata, bytes.data(), bytes.size());
    par->extradata_size = static_cast<int>(bytes.size());
    return true;
  }

  // The error of a failed write or header: the disk-full result when the
  // file's writes ran out of room.
  int32_t failure() const {
    if (context_ && context_->pb && context_->pb->error == AVERROR(ENOSPC)) return rodex::MP4_RESULT_DISK_FULL;
    return -1;
  }

  int32_t flushHeld() {
    std::vector<Held> held;
    held.swap(held_);
    heldBytes_ = 0;
    for (const Held& part : held) {
      const int32_t r = writePacket(video_, part.data.data(), static_cast<int32_t>(part.data.size()), part.pts,
                                    frameMs_, part.key, nullptr);
      if (r < 0) return r;
    }
    return 0;
  }

  bool writeHeader() {
    const uint8_t* firstVideo = firstVideo_.empty() ? nullptr : firstVideo_.data();
    const size_t size = firstVideo_.size();
    video_ = avformat_new_stream(context_, nullptr);
    if (!video_) return false;
    video_->time_base = kMillisecond;
    AVCodecParameters* v = video_->codecpar;
    v->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codec_id = codecId();
    v->width = width_;
    v->height = height_;
    if (v->codec_id == AV_CODEC_ID_H264 && firstVideo) {
      // The parameter sets of the first part become the track's decoder
      // configuration; the parts themselves stay in Annex B.
      const std::vector<uint8_t> sets = rodex::H264ParameterSets(firstVideo, size);
      if (!setExtradata(v, sets)) return false;
    }
    if (withAudio_) {
      int index = -1;
      for (size_t i = 0; i < sizeof kAacSampleRates / sizeof kAacSampleRates[0]; ++i)
        if (kAacSampleRates[i] == sampleRate_) index = static_cast<int>(i);
      if (index >= 0 && channels_ >= 1 && channels_ <= 7) {
        audio_ = avformat_new_stream(context_, nullptr);
        if (!audio_) return false;
        audio_->time_base = AVRational{1, sampleRate_};
        AVCodecParameters* a = audio_->codecpar;
        a->codec_type = AVMEDIA_TYPE_AUDIO;
        a->codec_id = AV_CODEC_ID_AAC;
        a->sample_rate = sampleRate_;
        a->frame_size = kAacFrameSamples;
        av_channel_layout_default(&a->ch_layout, channels_);
        // AudioSpecificConfig: object type, sampling-frequency index, channel configuration.
        const std::vector<uint8_t> config = {static_cast<uint8_t>((kAacLowComplexity << 3) | (index >> 1)),
                                             static_cast<uint8_t>(((index & 1) << 7) | (channels_ << 3))};
        if (!setExtradata(a, config)) return false;
      }
    }
    if (avformat_write_header(context_, nullptr) < 0) return false;
    headerWritten_ = true;
    firstVideo_.clear();
    return true;
  }

  int32_t writePacket(AVStream* stream, const uint8_t* data, int32_t size, int64_t pts, int64_t duration, bool key,
                      int64_t* written) {
    AVPacket* packet = av_packet_alloc();
    if (!packet) return -1;
    if (av_new_packet(packet, size) < 0) {
      av_packet_free(&packet);
      return -1;
    }
    memcpy(packet->data, data, static_cast<size_t>(size));
    packet->stream_index = stream->index;
    packet->pts = packet->dts = pts;
    packet->duration = duration;
    // Times are given in milliseconds (video) or samples (audio); the muxer
    // picks each track's own time scale when it writes the header.
    av_packet_rescale_ts(packet, stream == video_ ? kMillisecond : AVRational{1, sampleRate_}, stream->time_base);
    if (key) packet->flags |= AV_PKT_FLAG_KEY;
    const int64_t before = avio_tell(context_->pb);
    const int r = av_write_frame(context_, packet);
    av_packet_free(&packet);
    const int error = context_->pb->error;
    if (error == AVERROR(ENOSPC) || r == AVERROR(ENOSPC)) return rodex::MP4_RESULT_DISK_FULL;
    if (r < 0 || error < 0) return -1;
    if (written) *written = avio_tell(context_->pb) - before;
    return 0;
  }

  struct Held {
    std::vector<uint8_t> data;
    int64_t pts;
    bool key;
  };

  std::string path_;
  std::vector<Held> held_;
  size_t heldBytes_ = 0;
  std::vector<uint8_t> firstVideo_;
  int32_t width_ = 0, height_ = 0;
  bool withAudio_ = false;
  int64_t frameMs_ = 33;
  int32_t videoCodec_ = rodex::MP4_VIDEO_H264;
  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;
  AVFormatContext* context_ = nullptr;
  AVStream* video_ = nullptr;
  AVStream* audio_ = nullptr;
  bool headerWritten_ = false;
  int64_t lastVideoPts_ = -1;
  int64_t nextAudioPts_ = 0;
  bool audioStarted_ = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) rodex::IRoMP4Muxer* CreateRoMP4Muxer() { return new Mp4Muxer(); }
