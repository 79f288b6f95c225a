// Stand-in MxPEG codec plug-in over libavcodec's MxPEG decoder. Full
// pictures come out as planar 4:2:0 in the order Y, V, U, as the decoder
// filter expects of the plug-in.
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "engine/media/MxpegCodec.h"

namespace {

enum PluginResult : int32_t { PLUGIN_OK = 0, PLUGIN_NOT_OPEN = -1, PLUGIN_BAD_INPUT = -2, PLUGIN_NO_PICTURE = -3 };

// One decoding session: initialise() opens it, each decode() takes one packet, finish() or the
// destructor closes it. The picture handed out lies in picture_, so its pointer holds until the
// next picture is converted or the object is deleted; a caller that needs it longer must copy it.
class MxpegCodec : public rodex::IMxpegCodec {
 public:
  ~MxpegCodec() override { release(); }

  // Releasing first lets an open session be started afresh. Every failure ends with context_ null,
  // which is what makes decode() answer PLUGIN_NOT_OPEN.
  int32_t initialise() override {
    release();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MXPEG);
    if (!codec) return PLUGIN_NOT_OPEN;
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!context_ || !frame_ || !packet_) {
      release();
      return PLUGIN_NOT_OPEN;
    }
    context_->thread_count = 1;
    if (avcodec_open2(context_, codec, nullptr) < 0) {
      release();
      return PLUGIN_NOT_OPEN;
    }
    return PLUGIN_OK;
  }

  int32_t finish() override {
    release();
    return PLUGIN_OK;
  }

  int32_t decode(const uint8_t* data, int32_t size, rodex::MxpegDecodeResult* result) override {
    if (!context_) return PLUGIN_NOT_OPEN;
    if (!data || size <= 0 || !result) return PLUGIN_BAD_INPUT;
    // libavcodec reads past the end of a packet; give it zeroed padding.
    input_.assign(data, data + size);
    // The padding is in the buffer but not in packet_->size, which must stay the true length of
    // the data.
    input_.resize(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet_->data = input_.data();
    packet_->size = size;
    const int sent = avcodec_send_packet(context_, packet_);
    if (sent < 0) return PLUGIN_BAD_INPUT;
    av_frame_unref(frame_);
    if (avcodec_receive_frame(context_, frame_) < 0) return PLUGIN_NO_PICTURE;
    // One picture is returned per packet. Any further ones are taken out and dropped, since a
    // decoder with output left over may refuse the next packet.
    AVFrame* drop = av_frame_alloc();
    while (drop && avcodec_receive_frame(context_, drop) == 0) av_frame_unref(drop);
    av_frame_free(&drop);
    if (!toYvu(frame_)) return PLUGIN_NO_PICTURE;
    result->picture = picture_.data();
    result->size = static_cast<int32_t>(picture_.size());
    result->width = frame_->width;
    result->height = frame_->height;
    return PLUGIN_OK;
  }

 private:
  bool toYvu(const AVFrame* f) {
    const int w = f->width, h = f->height;
    if (w <= 0 || h <= 0) return false;
    // Rounded up so that odd sizes keep their last column and row: 5x3 has 3x2 chroma planes,
    // which makes 15 + 2 * 6 = 27 bytes.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t luma = static_cast<size_t>(w) * h;
    const size_t chroma = static_cast<size_t>(cw) * ch;
    picture_.resize(luma + 2 * chroma);
    uint8_t* y = picture_.data();
    uint8_t* v = y + luma;
    uint8_t* u = v + chroma;
    const AVPixelFormat format = static_cast<AVPixelFormat>(f->format);
    if (format == AV_PIX_FMT_YUV420P) {
      av_image_copy_plane(y, w, f->data[0], f->linesize[0], w, h);
      // libavcodec keeps U in plane 1 and V in plane 2; the swap to V first comes from where u and
      // v point.
      av_image_copy_plane(u, cw, f->data[1], f->linesize[1], cw, ch);
      av_image_copy_plane(v, cw, f->data[2], f->linesize[2], cw, ch);
      return true;
    }
    // JPEG pictures are full range; the decoder filter's frames are
    // limited-range 4:2:0, so anything else goes through libswscale.
    scaler_ =
        sws_getCachedContext(scaler_, w, h, format, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The context is reused while size and format stay the same, and replaced when either changes.
    if (!scaler_) return false;
    uint8_t* dst[4] = {y, u, v, nullptr};
    const int dstStride[4] = {w, cw, cw, 0};
    sws_scale(scaler_, f->data, f->linesize, 0, h, dst, dstStride);
    return true;
  }

  // Works on a half-built session and twice in a row: the libavcodec and libavutil calls null
  // their pointers, while scaler_ has to be nulled by hand.
  void release() {
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    sws_freeContext(scaler_);
    scaler_ = nullptr;
  }

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> picture_;
};

}  // namespace

// The caller owns the codec and gives it back through ReleaseMxPEGCodec, so that new and delete
// run in the same module.
extern "C" __attribute__((visibility("default"))) rodex::IMxpegCodec* CreateMxPEGCodec() { return new MxpegCodec; }

extern "C" __attribute__((visibility("default"))) void ReleaseMxPEGCodec(rodex::IMxpegCodec* codec) { delete codec; }
