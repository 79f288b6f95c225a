#include "engine/streaming/export/ExportFileWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sysutils/Log.h"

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

// One container file through libavformat: MOV for video exports, AVI or
// ASF for the pictures of a metadata export.
class LibavFileWriter : public IExportFileWriter {
 public:
  explicit LibavFileWriter(const char* format) : format_(format) {}
  ~LibavFileWriter() override { Close(); }

  int Open(const char* fileName, int32_t width, int32_t height, bool decoded, bool /*withAudio*/,
           const ExportAudioFormat& /*audio*/, double frameRate, int32_t fourCC) override {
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
    return 1;
  }

  int Close() override {
    if (!out_) return kCloseFailed;
    int result = kCloseDone;
    if (encoder_) Flush();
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
    stream_ = nullptr;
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

  // The files carry video only; audio is refused.
  int WriteAudio(const uint8_t*, int32_t, int64_t, int64_t* written) override {
    if (written) *written = 0;
    return kWriteFailed;
  }
  int SetAudioFormat(int32_t, int32_t, int32_t) override { return 0; }

 private:
  bool AddStream(const std::vector<uint8_t>& extradata) {
    stream_ = avformat_new_stream(out_, nullptr);
    if (!stream_) return false;
    AVCodecParameters* p = stream_->codecpar;
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = codec_;
    p->width = width_;
    p->height = height_;
    p->format = AV_PIX_FMT_YUV420P;
    if (!extradata.empty()) {
      p->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!p->extradata) return false;
      std::memcpy(p->extradata, extradata.data(), extradata.size());
      p->extradata_size = static_cast<int>(extradata.size());
    }
    stream_->time_base = kMillis;
    stream_->avg_frame_rate = av_d2q(frameRate_, 1000);
    if (avformat_write_header(out_, nullptr) < 0) {
      failed_ = true;
      return false;
    }
    headerWritten_ = true;
    return true;
  }

  // Write times never go back, but two frames may share one millisecond.
  int64_t NextPts(int64_t timeMs) {
    const int64_t pts = timeMs > lastPts_ ? timeMs : lastPts_ + 1;
    lastPts_ = pts;
    return pts;
  }

  int WritePacket(AVPacket* pkt) {
    av_packet_rescale_ts(pkt, kMillis, stream_->time_base);
    pkt->stream_index = stream_->index;
    if (av_write_frame(out_, pkt) < 0) {
      failed_ = true;
      return kWriteFailed;
    }
    return kWriteDone;
  }

  int WriteCoded(const uint8_t* data, int32_t size, int64_t timeMs) {
    const bool key = IsKeyFrame(data, size);
    if (!headerWritten_) {
      // The file's header needs the stream's configuration, which only a key
      // frame carries; frames before it could not be decoded anyway.
      std::vector<uint8_t> extradata;
      if (codec_ == AV_CODEC_ID_H264) {
        extradata = H264ParameterSets(data, static_cast<size_t>(size));
        if (extradata.empty()) return kWriteDone;
      } else if (codec_ == AV_CODEC_ID_MPEG4) {
        extradata = Mpeg4Configuration(data, static_cast<size_t>(size));
        if (extradata.empty()) return kWriteDone;
      }
      if (!AddStream(extradata)) return kWriteFailed;
    }
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return kWriteFailed;
    // The muxer copies what it keeps; the caller's buffer is not copied here.
    pkt->data = const_cast<uint8_t*>(data);
    pkt->size = size;
    pkt->pts = pkt->dts = NextPts(timeMs);
    if (key) pkt->flags |= AV_PKT_FLAG_KEY;
    const int result = WritePacket(pkt);
    av_packet_free(&pkt);
    return result;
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
    std::vector<uint8_t> extradata(encoder_->extradata, encoder_->extradata + encoder_->extradata_size);
    return AddStream(extradata);
  }

  int Drain() {
    for (;;) {
      const int r = avcodec_receive_packet(encoder_, packet_);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return kWriteDone;
      if (r < 0) return kWriteFailed;
      packet_->pts = packet_->dts = NextPts(packet_->pts);
      const int w = WritePacket(packet_);
      av_packet_unref(packet_);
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
    if (avcodec_send_frame(encoder_, nullptr) >= 0 && headerWritten_) Drain();
  }

  const char* format_;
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
  AVCodecContext* encoder_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
};

}  // namespace

std::unique_ptr<IExportFileWriter> CreateExportFileWriter(int32_t kind) {
  switch (kind) {
    case 4: return std::unique_ptr<IExportFileWriter>(new LibavFileWriter(kMovFormat));
    case 1:
    case 2:
    case 3: return std::unique_ptr<IExportFileWriter>(new LibavFileWriter(kAviFormat));
    case 0: return std::unique_ptr<IExportFileWriter>(new LibavFileWriter(kAsfFormat));
    default: return nullptr;
  }
}

}  // namespace Streaming
