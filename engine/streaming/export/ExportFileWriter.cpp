#include "engine/streaming/export/ExportFileWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/streaming/export/ExportSettings.h"
#include "engine/media/FFmpegLog.h"
#include "sysutils/Log.h"
#include "engine/streaming/export/ExportWatermark.h"

namespace Streaming {

namespace {

constexpr char kMovFormat[] = "mov";
constexpr char kAviFormat[] = "avi";
constexpr char kAsfFormat[] = "asf";
constexpr AVRational kMillis{1, 1000};
// Quality of the pictures of a decoded export (MPEG-4 Part 2 quantiser scale).
constexpr int kDecodedQuality = 3;

// Start of the next Annex B start code at or after `from` (3- or 4-byte form),
// or `size`; *codeBytes gets its length.
size_t NextStartCode(const uint8_t* d, size_t size, size_t from, size_t* codeBytes) {
  for (size_t i = from; i + 3 <= size; ++i) {
    if (d[i] == 0 && d[i + 1] == 0) {
      if (d[i + 2] == 1) {
        *codeBytes = 3;
        return i;
      }
      if (i + 4 <= size && d[i + 2] == 0 && d[i + 3] == 1) {
        *codeBytes = 4;
        return i;
      }
    }
  }
  *codeBytes = 0;
  return size;
}

// The sequence and picture parameter sets of an H.264 access unit, each
// behind a 4-byte start code; empty when the unit has no sequence set.
std::vector<uint8_t> H264ParameterSets(const uint8_t* d, size_t size) {
  std::vector<uint8_t> out;
  bool sps = false;
  size_t code = 0;
  size_t pos = NextStartCode(d, size, 0, &code);
  while (pos < size) {
    const size_t nal = pos + code;
    size_t nextCode = 0;
    const size_t next = NextStartCode(d, size, nal, &nextCode);
    if (nal < next) {
      const int type = d[nal] & 0x1F;
      if (type == 7 || type == 8) {
        static const uint8_t kCode[4] = {0, 0, 0, 1};
        out.insert(out.end(), kCode, kCode + 4);
        out.insert(out.end(), d + nal, d + next);
        sps = sps || type == 7;
      }
    }
    pos = next;
    code = nextCode;
  }
  if (!sps) out.clear();
  return out;
}

// The configuration of an MPEG-4 Part 2 key frame: everything before its first VOP.
std::vector<uint8_t> Mpeg4Configuration(const uint8_t* d, size_t size) {
  for (size_t i = 0; i + 4 <= size; ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB6)
      return i > 0 ? std::vector<uint8_t>(d, d + i) : std::vector<uint8_t>();
  return std::vector<uint8_t>();
}

// The AudioSpecificConfig of AAC-LC at a rate and channel count, as the
// library's own encoder writes it (a MOV audio track needs it up front).
std::vector<uint8_t> AacConfiguration(int32_t sampleRate, int32_t channels) {
  std::vector<uint8_t> out;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec || sampleRate <= 0 || channels <= 0 || channels > 8) return out;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return out;
  c->sample_rate = sampleRate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, codec, nullptr) >= 0 && c->extradata && c->extradata_size > 0)
    out.assign(c->extradata, c->extradata + c->extradata_size);
  avcodec_free_context(&c);
  return out;
}

// ASF object identifiers in the byte order of the file (the mixed-endian GUID
// layout of ASF headers): the Header Object 75B22630-668E-11CF-A6D9-00AA0062CE6C,
// the File Properties Object 8CABDCA1-A947-11CF-8EE4-00C00C205365 and the
// Padding Object 1806D474-CADF-4509-A4BA-9AABCB96AAE8.
constexpr uint8_t kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kAsfFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// Header Object: identifier, 64-bit size, 32-bit object count, two reserved bytes.
constexpr size_t kAsfHeaderHead = 30;
constexpr size_t kAsfObjectHead = 24;  // identifier and 64-bit size
// File Properties Object: the 64-bit file size behind its head and the file's identifier.
constexpr size_t kAsfFileSizeOffset = kAsfObjectHead + 16;
// Room for the seal's record in the padding (with some to spare).
constexpr size_t kAsfPaddingBytes = 256;

uint64_t ReadLe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void WriteLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// libavformat writes ASF headers without a Padding Object, where the seal
// keeps its record: one is added at the end of the header (the file is
// rewritten once, beside itself, and renamed over the original). The data
// packets carry no file offsets; only the file size in the File Properties
// Object changes with it.
bool AddAsfPadding(const std::string& fileName) {
  FILE* in = std::fopen(fileName.c_str(), "rb");
  if (!in) return false;
  std::vector<uint8_t> head(kAsfHeaderHead);
  bool ok =
      std::fread(head.data(), 1, head.size(), in) == head.size() && std::memcmp(head.data(), kAsfHeaderGuid, 16) == 0;
  const uint64_t headerSize = ok ? ReadLe(head.data() + 16, 8) : 0;
  ok = ok && headerSize >= kAsfHeaderHead && headerSize <= (1u << 20);
  std::vector<uint8_t> header;
  if (ok) {
    header.resize(static_cast<size_t>(headerSize));
    std::memcpy(header.data(), head.data(), head.size());
    ok = std::fread(header.data() + head.size(), 1, header.size() - head.size(), in) == header.size() - head.size();
  }
  // The objects inside the header: a Padding Object already there is enough.
  size_t fileProperties = 0;
  for (size_t p = kAsfHeaderHead; ok && p + kAsfObjectHead <= header.size();) {
    const uint64_t size = ReadLe(header.data() + p + 16, 8);
    if (size < kAsfObjectHead || size > header.size() - p) {
      ok = false;
      break;
    }
    if (std::memcmp(header.data() + p, kAsfPaddingGuid, 16) == 0) {
      std::fclose(in);
      return true;
    }
    if (std::memcmp(header.data() + p, kAsfFilePropertiesGuid, 16) == 0 && size >= kAsfFileSizeOffset + 8)
      fileProperties = p;
    p += static_cast<size_t>(size);
  }
  if (!ok || !fileProperties) {
    std::fclose(in);
    return false;
  }
  WriteLe(header.data() + 16, headerSize + kAsfPaddingBytes, 8);
  WriteLe(header.data() + 24, ReadLe(header.data() + 24, 4) + 1, 4);
  uint8_t* fileSize = header.data() + fileProperties + kAsfFileSizeOffset;
  WriteLe(fileSize, ReadLe(fileSize, 8) + kAsfPaddingBytes, 8);
  std::vector<uint8_t> padding(kAsfPaddingBytes, 0);
  std::memcpy(padding.data(), kAsfPaddingGuid, 16);
  WriteLe(padding.data() + 16, kAsfPaddingBytes, 8);

  const std::string temp = fileName + ".padding";
  FILE* out = std::fopen(temp.c_str(), "wb");
  ok = out && std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
       std::fwrite(padding.data(), 1, padding.size(), out) == padding.size();
  std::vector<uint8_t> block(1 << 16);
  while (ok) {
    const size_t n = std::fread(block.data(), 1, block.size(), in);
    if (n > 0 && std::fwrite(block.data(), 1, n, out) != n) ok = false;
    if (n < block.size()) {
      ok = ok && !std::ferror(in);
      break;
    }
  }
  std::fclose(in);
  if (out && std::fclose(out) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), fileName.c_str()) == 0) return true;
  std::remove(temp.c_str());
  return false;
}

// Samples in one AAC-LC frame.
constexpr int64_t kAacFrameSamples = 1024;
// Audio that arrives this close after where the audio before it ends
// continues it (times come in whole milliseconds).
constexpr int64_t kAudioSlackMs = 20;
// Longest run of silence put into PCM audio.
constexpr int64_t kLongestSilenceMs = 60000;

// One container file through libavformat: MOV for video exports (AAC audio),
// AVI and ASF for video exports with PCM audio and for the pictures of a
// metadata export. The streams have to be declared before anything is
// written, so the file holds what it is given back until it knows them: the
// video stream from its first key frame (coded frames) or its first picture
// (decoded export), the audio stream from the first audio (ASF: from Open).
class LibavFileWriter : public IExportFileWriter {
 public:
  LibavFileWriter(const char* format, int32_t heldLimit) : format_(format), heldLimit_(heldLimit) {}
  ~LibavFileWriter() override { Close(); }

  int Open(const char* fileName, int32_t width, int32_t height, bool decoded, bool withAudio,
           const ExportAudioFormat& audio, double frameRate, int32_t fourCC) override {
    rodex::routeFFmpegLog();
    Close();
    if (!fileName || !*fileName || width <= 0 || height <= 0) return 0;
    if (decoded) {
      codec_ = AV_CODEC_ID_MPEG4;
    } else if (fourCC == kFourCCH264) {
      codec_ = AV_CODEC_ID_H264;
    } else if (fourCC == kFourCCMpeg4) {
      codec_ = AV_CODEC_ID_MPEG4;
    } else if (fourCC == kFourCCJpeg) {
      codec_ = AV_CODEC_ID_MJPEG;
    } else {
      SysUtils::logMsg("export writer: no codec for FourCC 0x%08x\n", static_cast<unsigned>(fourCC));
      return 0;
    }
    if (avformat_alloc_output_context2(&out_, nullptr, format_, fileName) < 0 || !out_) return 0;
    if (avio_open(&out_->pb, fileName, AVIO_FLAG_WRITE) < 0) {
      SysUtils::logMsg("export writer: cannot create the file\n");
      avformat_free_context(out_);
      out_ = nullptr;
      return 0;
    }
    fileName_ = fileName;
    width_ = width;
    height_ = height;
    decoded_ = decoded;
    frameRate_ = frameRate > 0 ? frameRate : 30.0;
    lastPts_ = -1;
    headerWritten_ = false;
    failed_ = false;
    videoKnown_ = false;
    videoExtradata_.clear();
    withAudio_ = withAudio;
    audioCodec_ = AV_CODEC_ID_NONE;
    audioStream_ = nullptr;
    nextAudioPts_ = 0;
    audioStarted_ = false;
    audioDropLogged_ = false;
    // The ASF file's audio is converted to the session's format before it comes.
    if (withAudio && std::strcmp(format_, kAsfFormat) == 0)
      DescribeAudio(audio.channels, audio.bitsPerSample, static_cast<int32_t>(audio.samplesPerSecond));
    return 1;
  }

  int Close() override {
    if (!out_) return kCloseFailed;
    int result = kCloseDone;
    if (encoder_) Flush();
    // Whatever was held back goes out now, with the streams known by then.
    if (!headerWritten_ && videoKnown_) WriteHeader();
    if (headerWritten_) {
      if (av_write_trailer(out_) < 0) result = kCloseFailed;
    } else {
      result = kCloseEmpty;
    }
    if (out_->pb && avio_closep(&out_->pb) < 0) result = kCloseFailed;
    // A file without a frame is no recording; it would only confuse.
    if (result == kCloseEmpty) std::remove(fileName_.c_str());
    avformat_free_context(out_);
    out_ = nullptr;
    if (result == kCloseDone && std::strcmp(format_, kAsfFormat) == 0 && !AddAsfPadding(fileName_)) {
      SysUtils::logMsg("export writer: no room for the seal could be made in the file\n");
      result = kCloseFailed;
    }
    out_ = nullptr;
    stream_ = nullptr;
    audioStream_ = nullptr;
    for (Held& h : held_) av_packet_free(&h.packet);
    held_.clear();
    avcodec_free_context(&encoder_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    return result;
  }

  bool IsOpen() const override { return out_ != nullptr; }

  int WriteVideo(const uint8_t* data, int32_t width, int32_t height, int64_t timeMs, int64_t* written,
                 int32_t size) override {
    if (written) *written = 0;
    if (!out_ || failed_ || !data || size <= 0) return kWriteFailed;
    if (width != width_ || height != height_) return kWriteFailed;
    const int64_t before = avio_tell(out_->pb);
    int result;
    if (decoded_)
      result = EncodePicture(data, size, timeMs);
    else
      result = WriteCoded(data, size, timeMs);
    if (result == kWriteDone && written) {
      const int64_t after = avio_tell(out_->pb);
      *written = after > before ? after - before : 0;
    }
    return result;
  }

  int WriteAudio(const uint8_t* data, int32_t size, int64_t timeMs, int64_t* written) override {
    if (written) *written = 0;
    if (!out_ || failed_ || !data || size <= 0 || !withAudio_) return kWriteFailed;
    if (audioCodec_ == AV_CODEC_ID_NONE) {
      if (!audioDropLogged_) {
        audioDropLogged_ = true;
        SysUtils::logMsg("export writer: audio of an unknown format left out\n");
      }
      return kWriteDone;
    }
    if (headerWritten_ && !audioStream_) {
      // The file was begun without audio: it stays without.
      if (!audioDropLogged_) {
        audioDropLogged_ = true;
        SysUtils::logMsg("export writer: audio after the file was begun without it left out\n");
      }
      return kWriteDone;
    }
    const bool pcm = audioCodec_ != AV_CODEC_ID_AAC;
    const int64_t samples = pcm ? size / audioFrameBytes_ : kAacFrameSamples;
    // Audio times count samples on the video's time base. A packet goes where
    // its sound was recorded unless that is within a little of where the one
    // before ends (the stream stays gapless under the millisecond rounding);
    // it is never placed behind it.
    const int64_t fromTime = av_rescale_rnd(timeMs, audioRate_, 1000, AV_ROUND_DOWN);
    int64_t pts = fromTime;
    if (audioStarted_ && fromTime <= nextAudioPts_ + av_rescale(kAudioSlackMs, audioRate_, 1000)) pts = nextAudioPts_;
    // PCM in AVI carries no times: the samples play one after the other from
    // the file's start, so the time before the sound (or a gap in it) is
    // filled with silence. AAC may start before the first picture: the
    // encoder's delay lies there, and the file's edit list skips it.
    if (pcm) pts = std::max<int64_t>(pts, 0);
    const int64_t from = audioStarted_ ? nextAudioPts_ : 0;
    const int64_t before = avio_tell(out_->pb);
    int result = kWriteDone;
    if (pcm && pts > from) result = WriteSilence(from, pts - from);
    audioStarted_ = true;
    nextAudioPts_ = pts + std::max<int64_t>(samples, 1);
    AVPacket* pkt = av_packet_alloc();
    if (result != kWriteDone || !pkt || av_new_packet(pkt, size) < 0) {
      av_packet_free(&pkt);
      return kWriteFailed;
    }
    std::memcpy(pkt->data, data, static_cast<size_t>(size));
    pkt->pts = pkt->dts = pts;
    pkt->duration = samples;
    pkt->flags |= AV_PKT_FLAG_KEY;
    result = Submit(pkt, true);
    if (result == kWriteDone && written) {
      const int64_t after = avio_tell(out_->pb);
      *written = after > before ? after - before : 0;
    }
    return result;
  }

  // Silence of `count` samples from `pts`, in packets of at most a second;
  // a gap longer than kLongestSilenceMs is left as it is.
  int WriteSilence(int64_t pts, int64_t count) {
    if (count > av_rescale(kLongestSilenceMs, audioRate_, 1000)) return kWriteDone;
    const int64_t step = audioRate_;
    for (int64_t done = 0; done < count; done += step) {
      const int64_t n = std::min(step, count - done);
      AVPacket* pkt = av_packet_alloc();
      if (!pkt || av_new_packet(pkt, static_cast<int>(n * audioFrameBytes_)) < 0) {
        av_packet_free(&pkt);
        return kWriteFailed;
      }
      // Unsigned 8-bit samples are silent at their middle value.
      std::memset(pkt->data, audioCodec_ == AV_CODEC_ID_PCM_U8 ? 0x80 : 0, static_cast<size_t>(pkt->size));
      pkt->pts = pkt->dts = pts + done;
      pkt->duration = n;
      pkt->flags |= AV_PKT_FLAG_KEY;
      const int result = Submit(pkt, true);
      if (result != kWriteDone) return result;
    }
    return kWriteDone;
  }

  // The first format given describes the audio stream; later ones change nothing.
  int SetAudioFormat(int32_t channels, int32_t bitsPerSample, int32_t sampleRate) override {
    if (!out_ || !withAudio_ || audioCodec_ != AV_CODEC_ID_NONE) return 0;
    return DescribeAudio(channels, bitsPerSample, sampleRate) ? 1 : 0;
  }

 private:
  struct Held {
    AVPacket* packet;
    bool audio;
  };

  bool DescribeAudio(int32_t channels, int32_t bitsPerSample, int32_t sampleRate) {
    if (channels <= 0 || channels > 8 || sampleRate <= 0) return false;
    if (std::strcmp(format_, kMovFormat) == 0) {
      audioExtradata_ = AacConfiguration(sampleRate, channels);
      if (audioExtradata_.empty()) return false;
      audioCodec_ = AV_CODEC_ID_AAC;
      audioFrameBytes_ = 1;
    } else if (bitsPerSample == 16 || bitsPerSample == 8) {
      audioExtradata_.clear();
      audioCodec_ = bitsPerSample == 16 ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_PCM_U8;
      audioFrameBytes_ = channels * (bitsPerSample / 8);
      audioBits_ = bitsPerSample;
    } else {
      return false;
    }
    audioRate_ = sampleRate;
    audioChannels_ = channels;
    return true;
  }

  // The streams can be declared once the video is known and the audio is
  // known, not wanted, or waited for long enough.
  bool ReadyForHeader() const {
    if (!videoKnown_) return false;
    if (!withAudio_ || audioCodec_ != AV_CODEC_ID_NONE) return true;
    int32_t videoHeld = 0;
    for (const Held& h : held_) videoHeld += h.audio ? 0 : 1;
    return videoHeld >= heldLimit_;
  }

  bool WriteHeader() {
    stream_ = avformat_new_stream(out_, nullptr);
    if (!stream_) return Fail();
    AVCodecParameters* p = stream_->codecpar;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = codec_;
    p->width = width_;
    p->height = height_;
    p->format = AV_PIX_FMT_YUV420P;
    if (!SetExtradata(p, videoExtradata_)) return Fail();
    stream_->time_base = kMillis;
    stream_->avg_frame_rate = av_d2q(frameRate_, 1000);
    if (withAudio_ && audioCodec_ != AV_CODEC_ID_NONE) {
      audioStream_ = avformat_new_stream(out_, nullptr);
      if (!audioStream_) return Fail();
      AVCodecParameters* a = audioStream_->codecpar;
      a->codec_type = AVMEDIA_TYPE_AUDIO;
      a->codec_id = audioCodec_;
      a->sample_rate = audioRate_;
      av_channel_layout_default(&a->ch_layout, audioChannels_);
      if (audioCodec_ == AV_CODEC_ID_AAC) {
        a->frame_size = static_cast<int>(kAacFrameSamples);
      } else {
        a->bits_per_coded_sample = audioBits_;
        a->block_align = audioFrameBytes_;
        a->bit_rate = static_cast<int64_t>(audioRate_) * audioFrameBytes_ * 8;
      }
      if (!SetExtradata(a, audioExtradata_)) return Fail();
      audioStream_->time_base = AVRational{1, audioRate_};
    }
    if (avformat_write_header(out_, nullptr) < 0) return Fail();
    headerWritten_ = true;
    // The header may have changed the time bases; held packets count in the ones they were made in.
    std::deque<Held> held;
    held.swap(held_);
    int result = kWriteDone;
    for (Held& h : held) {
      if (result == kWriteDone && (!h.audio || audioStream_)) result = Mux(h.packet, h.audio);
      av_packet_free(&h.packet);
    }
    return result == kWriteDone;
  }

  static bool SetExtradata(AVCodecParameters* p, const std::vector<uint8_t>& extradata) {
    if (extradata.empty()) return true;
    p->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!p->extradata) return false;
    std::memcpy(p->extradata, extradata.data(), extradata.size());
    p->extradata_size = static_cast<int>(extradata.size());
    return true;
  }

  bool Fail() {
    failed_ = true;
    return false;
  }

  // Write times never go back, but two frames may share one millisecond.
  int64_t NextPts(int64_t timeMs) {
    const int64_t pts = timeMs > lastPts_ ? timeMs : lastPts_ + 1;
    lastPts_ = pts;
    return pts;
  }

  // Hands an owned packet (times in milliseconds for video, in samples for
  // audio) to the file, or holds it back until the streams are declared.
  int Submit(AVPacket* pkt, bool audio) {
    if (headerWritten_) {
      const int result = (!audio || audioStream_) ? Mux(pkt, audio) : kWriteDone;
      av_packet_free(&pkt);
      return result;
    }
    if (static_cast<int64_t>(held_.size()) >= 4LL * heldLimit_) {
      // Nothing made the streams known in all that time (no key frame).
      av_packet_free(&pkt);
      if (!heldDropLogged_) {
        heldDropLogged_ = true;
        SysUtils::logMsg("export writer: nothing to begin the file with; frames left out\n");
      }
      return kWriteDone;
    }
    held_.push_back({pkt, audio});
    if (ReadyForHeader() && !WriteHeader()) return kWriteFailed;
    return kWriteDone;
  }

  int Mux(AVPacket* pkt, bool audio) {
    AVStream* s = audio ? audioStream_ : stream_;
    av_packet_rescale_ts(pkt, audio ? AVRational{1, audioRate_} : kMillis, s->time_base);
    pkt->stream_index = s->index;
    const int r = audioStream_ ? av_interleaved_write_frame(out_, pkt) : av_write_frame(out_, pkt);
    if (r < 0) {
      failed_ = true;
      return kWriteFailed;
    }
    return kWriteDone;
  }

  int WriteCoded(const uint8_t* data, int32_t size, int64_t timeMs) {
    const bool key = IsKeyFrame(data, size);
    if (!videoKnown_) {
      // The stream's configuration comes with its first key frame; frames
      // before it are kept and written ahead of it.
      if (codec_ == AV_CODEC_ID_H264) {
        videoExtradata_ = H264ParameterSets(data, static_cast<size_t>(size));
        videoKnown_ = !videoExtradata_.empty();
      } else if (codec_ == AV_CODEC_ID_MPEG4) {
        videoExtradata_ = Mpeg4Configuration(data, static_cast<size_t>(size));
        videoKnown_ = !videoExtradata_.empty();
      } else {
        videoKnown_ = true;
      }
    }
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return kWriteFailed;
    if (headerWritten_) {
      // The muxer copies what it keeps; the caller's buffer is not copied here.
      pkt->data = const_cast<uint8_t*>(data);
      pkt->size = size;
    } else if (av_new_packet(pkt, size) < 0) {
      av_packet_free(&pkt);
      return kWriteFailed;
    } else {
      std::memcpy(pkt->data, data, static_cast<size_t>(size));
    }
    pkt->pts = pkt->dts = NextPts(timeMs);
    if (key) pkt->flags |= AV_PKT_FLAG_KEY;
    return Submit(pkt, false);
  }

  bool IsKeyFrame(const uint8_t* d, int32_t size) const {
    if (codec_ == AV_CODEC_ID_MJPEG) return true;
    if (codec_ == AV_CODEC_ID_MPEG4) {
      for (int32_t i = 0; i + 4 < size; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB6) return (d[i + 4] >> 6) == 0;
      return false;
    }
    size_t code = 0;
    size_t pos = NextStartCode(d, static_cast<size_t>(size), 0, &code);
    while (pos < static_cast<size_t>(size)) {
      const size_t nal = pos + code;
      if (nal < static_cast<size_t>(size) && (d[nal] & 0x1F) == 5) return true;
      pos = NextStartCode(d, static_cast<size_t>(size), nal, &code);
    }
    return false;
  }

  bool OpenEncoder() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return false;
    encoder_ = avcodec_alloc_context3(codec);
    if (!encoder_) return false;
    encoder_->width = width_;
    encoder_->height = height_;
    encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder_->time_base = kMillis;
    encoder_->framerate = av_d2q(frameRate_, 1000);
    encoder_->gop_size = 25;
    encoder_->max_b_frames = 0;
    encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_QSCALE;
    encoder_->global_quality = FF_QP2LAMBDA * kDecodedQuality;
    if (avcodec_open2(encoder_, codec, nullptr) < 0) return false;
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!picture_ || !packet_) return false;
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = width_;
    picture_->height = height_;
    if (av_frame_get_buffer(picture_, 0) < 0) return false;
    scaler_ = sws_getContext(width_, height_, AV_PIX_FMT_BGR24, width_, height_, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                             nullptr, nullptr, nullptr);
    if (!scaler_) return false;
    videoExtradata_.assign(encoder_->extradata, encoder_->extradata + encoder_->extradata_size);
    videoKnown_ = true;
    return true;
  }

  int Drain() {
    for (;;) {
      const int r = avcodec_receive_packet(encoder_, packet_);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return kWriteDone;
      if (r < 0) return kWriteFailed;
      AVPacket* pkt = av_packet_alloc();
      if (!pkt) return kWriteFailed;
      av_packet_move_ref(pkt, packet_);
      pkt->pts = pkt->dts = NextPts(pkt->pts);
      const int w = Submit(pkt, false);
      if (w != kWriteDone) return w;
    }
  }

  int EncodePicture(const uint8_t* data, int32_t size, int64_t timeMs) {
    const int64_t stride = static_cast<int64_t>(width_) * 3;
    if (size < stride * height_) return kWriteFailed;
    if (!encoder_ && !OpenEncoder()) {
      failed_ = true;
      return kWriteFailed;
    }
    if (av_frame_make_writable(picture_) < 0) return kWriteFailed;
    // Bottom row first: start at the last row and walk upwards.
    const uint8_t* src[1] = {data + stride * (height_ - 1)};
    const int srcStride[1] = {-static_cast<int>(stride)};
    sws_scale(scaler_, src, srcStride, 0, height_, picture_->data, picture_->linesize);
    picture_->pts = timeMs;
    if (avcodec_send_frame(encoder_, picture_) < 0) return kWriteFailed;
    return Drain();
  }

  void Flush() {
    if (avcodec_send_frame(encoder_, nullptr) >= 0) Drain();
  }

  const char* format_;
  const int32_t heldLimit_;
  std::string fileName_;
  AVFormatContext* out_ = nullptr;
  AVStream* stream_ = nullptr;
  AVCodecID codec_ = AV_CODEC_ID_NONE;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool decoded_ = false;
  double frameRate_ = 30.0;
  int64_t lastPts_ = -1;
  bool headerWritten_ = false;
  bool failed_ = false;
  bool videoKnown_ = false;
  std::vector<uint8_t> videoExtradata_;
  std::deque<Held> held_;
  bool heldDropLogged_ = false;
  bool withAudio_ = false;
  AVCodecID audioCodec_ = AV_CODEC_ID_NONE;
  std::vector<uint8_t> audioExtradata_;
  int32_t audioRate_ = 0;
  int32_t audioChannels_ = 0;
  int32_t audioBits_ = 0;
  int32_t audioFrameBytes_ = 1;
  AVStream* audioStream_ = nullptr;
  int64_t nextAudioPts_ = 0;
  bool audioStarted_ = false;
  bool audioDropLogged_ = false;
  AVCodecContext* encoder_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
};

}  // namespace

std::unique_ptr<IExportFileWriter> CreateExportFileWriter(int32_t kind) {
  const int32_t held = std::max(1, exportSettings().audioWaitFrames);
  switch (kind) {
    case 4:
      return std::unique_ptr<IExportFileWriter>(new LibavFileWriter(kMovFormat, held));
    case 1:
    case 2:
    case 3:
      return std::unique_ptr<IExportFileWriter>(new LibavFileWriter(kAviFormat, held));
    case 0:
      return std::unique_ptr<IExportFileWriter>(new LibavFileWriter(kAsfFormat, held));
    default:
      return nullptr;
  }
}

}  // namespace Streaming
