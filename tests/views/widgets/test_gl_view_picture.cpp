// The GL video view's picture: colours against the CPU converter, the fitted
// quad with its bars, zoom and pan, the placeholder, and the frame copies.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <memory>

#include "Classes/Rules/VideoGeometry.h"
#include "Classes/Screens/Views/MyGLView.h"
#include "ViewTestApp.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace sb {
namespace {

using viewtest::channelDistance;

class GLViewPicture : public ::testing::Test {
 protected:
  // A view of `viewSize` showing `frame`, as the screens feed it.
  std::unique_ptr<MyGLView> showFrame(const std::vector<uint8_t> &frame, int w, int h, QSize viewSize,
                                      VideoContentMode mode = VideoContentMode::ScaleToFill,
                                      VideoColour colour = VideoColour()) {
    auto view = std::make_unique<MyGLView>(w, h);
    view->setContentMode(mode);
    // The checks here are EXPECT because gtest's ASSERT macros return without a value and so
    // cannot be used in a function that returns the view. The widget is shown first, as the GL
    // readiness check after it needs a view that has been on screen.
    EXPECT_TRUE(viewtest::showAndWait(view.get(), viewSize));
    EXPECT_TRUE(view->isGLReady());
    // The buffer is cleared, filled and then drawn, so the picture on screen comes from this
    // frame. RenderToHardware comes last because it draws what setFrameBuf has stored.
    view->clearFrameBuffer();
    view->setFrameBuf(frame.data(), w, h, colour);
    view->RenderToHardware();
    return view;
  }

  // Reads the GL framebuffer alone, without child widgets laid over it. RGB32 has no alpha, so the
  // pixels can be compared directly with those of reference().
  static QImage shown(MyGLView &view) { return view.grabFramebuffer().convertToFormat(QImage::Format_RGB32); }
};

// libswscale's conversion of a frame with the given range and matrix, to
// full-range RGB.
QImage reference(const std::vector<uint8_t> &frame, int w, int h, VideoColour colour = VideoColour()) {
  // SWS_POINT takes the nearest chroma sample instead of blending neighbours. Next to a chroma
  // edge the result therefore differs from the GL view's filtered one, and flatChroma() leaves
  // those pixels out of the comparison.
  SwsContext *context = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGB24,
                                       SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  // A null image tells the caller that no converter could be made. The colour test checks for it
  // before it reads pixels.
  if (!context) return QImage();
  const int space = colour.matrix == VideoColourMatrix::BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  // The source range follows the declared colour and the output range is fixed to full (the 1
  // after the second table). Brightness 0 and 1 << 16 for contrast and saturation, which is 1.0 in
  // 16.16 fixed point, leave the picture unadjusted. A matrix other than BT709 is converted as
  // BT.601.
  sws_setColorspaceDetails(context, sws_getCoefficients(space), colour.range == VideoColourRange::Full ? 1 : 0,
                           sws_getCoefficients(space), 1, 0, 1 << 16, 1 << 16);
  // libswscale rounds odd chroma sizes up where the client's frames round
  // them down: its planes repeat the last column and row, as the view's
  // clamped textures do.
  const I420Layout layout = I420Layout::of(w, h);
  // A frame 353 wide holds 176 chroma columns where libswscale reads 177, so column 176 is filled
  // from column 175. At 175x121 the planes grow from 87x60 to 88x61 in the same way.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> chroma[2];
  const size_t offsets[2] = {layout.uOffset, layout.vOffset};
  for (int i = 0; i < 2; ++i) {
    chroma[i].resize(size_t(cw) * size_t(ch));
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x)
        chroma[i][size_t(y) * size_t(cw) + size_t(x)] =
            frame[offsets[i] + size_t(std::min(y, layout.chromaHeight - 1)) * size_t(layout.chromaWidth) +
                  size_t(std::min(x, layout.chromaWidth - 1))];
  }
  const uint8_t *const planes[4] = {frame.data() + layout.yOffset, chroma[0].data(), chroma[1].data(), nullptr};
  const int strides[4] = {w, cw, cw, 0};
  // The output rows are packed without padding, 3 bytes a pixel. The stride given to sws_scale and
  // the index in the loop below must both keep to that.
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  uint8_t *const out[4] = {rgb.data(), nullptr, nullptr, nullptr};
  const int outStrides[4] = {w * 3, 0, 0, 0};
  sws_scale(context, planes, strides, 0, h, out, outStrides);
  sws_freeContext(context);
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t *p = rgb.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
      image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    }
  return image;
}

// Whether the chroma around pixel (x, y) is the same in every direction, so
// that the GL view's filtered chroma equals the CPU converter's nearest one.
bool flatChroma(const std::vector<uint8_t> &frame, int w, int h, int x, int y) {
  const I420Layout layout = I420Layout::of(w, h);
  // The last column of an odd width has no chroma sample of its own: in a frame 353 wide, x = 352
  // gives 176 and is held to 175.
  const int cx = std::min(x / 2, layout.chromaWidth - 1), cy = std::min(y / 2, layout.chromaHeight - 1);
  for (size_t plane : {layout.uOffset, layout.vOffset}) {
    const uint8_t centre = frame[plane + size_t(cy) * size_t(layout.chromaWidth) + size_t(cx)];
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        // Neighbours outside the plane are clamped to its edge, so a border sample is compared
        // with itself there and border pixels are not ruled out for lying at the border.
        const int nx = std::clamp(cx + dx, 0, layout.chromaWidth - 1);
        const int ny = std::clamp(cy + dy, 0, layout.chromaHeight - 1);
        if (frame[plane + size_t(ny) * size_t(layout.chromaWidth) + size_t(nx)] != centre) return false;
      }
  }
  return true;
}

// The colour goes to both the GL view and the reference, while the filter shapes the bytes the two
// are given. The two fields must describe the same range and matrix for the saved screenshot to
// show the right colours.
struct ColourCase {
  const char *name;
  const char *source;
  int width, height;
  const char *filter;  // how ffmpeg makes the picture's levels and matrix
  VideoColour colour;  // what the picture declares
};

constexpr VideoColour kFull601{VideoColourRange::Full, VideoColourMatrix::BT601};
constexpr VideoColour kLimited709{VideoColourRange::Limited, VideoColourMatrix::BT709};
constexpr VideoColour kFull709{VideoColourRange::Full, VideoColourMatrix::BT709};

// The view has the size of the frame, so one view pixel stands for one frame pixel and the images
// can be compared by position. The sizes 353x240 and 175x121 bring in odd widths and an odd
// height, where the chroma rounding matters.
TEST_F(GLViewPicture, MatchesLibswscaleWithTheDeclaredColourWithinTwo) {
  const ColourCase cases[] = {
      {"smptebars-352x240", "smptebars", 352, 240, "", VideoColour()},
      {"testsrc-353x240", "testsrc", 353, 240, "", VideoColour()},
      {"smptebars-175x121", "smptebars", 175, 121, "", VideoColour()},
      {"red-64x48", "color=c=red", 64, 48, "", VideoColour()},
      {"testsrc-full601", "testsrc", 320, 240, "scale=out_range=full:out_color_matrix=bt601", kFull601},
      {"testsrc-limited709", "testsrc", 320, 240, "scale=out_range=limited:out_color_matrix=bt709", kLimited709},
      {"testsrc-full709", "testsrc", 320, 240, "scale=out_range=full:out_color_matrix=bt709", kFull709},
  };
  for (const ColourCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> frame = viewtest::ffmpegFrame(c.source, c.width, c.height, c.filter);
    // A failed ffmpeg run gives an empty vector, and the view must not be handed its data pointer
    // with a real size.
    ASSERT_FALSE(frame.empty());
    auto view = showFrame(frame, c.width, c.height, QSize(c.width, c.height), VideoContentMode::ScaleToFill, c.colour);
    const QImage gl = shown(*view);
    viewtest::saveScreenshot(gl, std::string("glview-") + c.name);
    ASSERT_EQ(gl.size(), QSize(c.width, c.height));
    const QImage expected = reference(frame, c.width, c.height, c.colour);
    ASSERT_FALSE(expected.isNull());
    int compared = 0, worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        if (!flatChroma(frame, c.width, c.height, x, y)) continue;
        ++compared;
        const int d = channelDistance(gl.pixel(x, y), expected.pixel(x, y));
        // The commas keep the three assignments in one statement, so the position is updated only
        // together with a new worst value.
        if (d > worst) worst = d, worstX = x, worstY = y;
      }
    EXPECT_LE(worst, 2) << "at " << worstX << "," << worstY;
    // Without this the test could pass with nearly every pixel skipped. At 352x240 more than 28160
    // pixels must have been compared.
    EXPECT_GT(compared, c.width * c.height / 3);
  }
}

TEST_F(GLViewPicture, LimitedRangeRedAndBlackStayFull) {
  // A limited-range stream's pure red and black are shown as such, not pale.
  const std::vector<uint8_t> red = viewtest::ffmpegFrame("color=c=red", 64, 48);
  const std::vector<uint8_t> black = viewtest::ffmpegFrame("color=c=black", 64, 48);
  ASSERT_FALSE(red.empty());
  ASSERT_FALSE(black.empty());
  auto view = showFrame(red, 64, 48, QSize(64, 48));
  QImage gl = shown(*view);
  // Limited-range black has luma 16. Shown without widening the range it would be about 16 off in
  // each channel, well beyond the tolerances here.
  EXPECT_LE(channelDistance(gl.pixel(32, 24), qRgb(255, 0, 0)), 4) << std::hex << gl.pixel(32, 24);
  // The second frame goes into the same view without a clear in between, so the new picture has to
  // replace the red one.
  view->setFrameBuf(black.data(), 64, 48);
  view->RenderToHardware();
  gl = shown(*view);
  EXPECT_LE(channelDistance(gl.pixel(32, 24), qRgb(0, 0, 0)), 2) << std::hex << gl.pixel(32, 24);
}

// The picture field is the rectangle the fitted frame should cover inside the view. For 320x240 in
// 640x360 the smaller scale is 360 / 240 = 1.5, giving 480x360 with (640 - 480) / 2 = 80 left on
// either side. For 320x180 in 480x360 it is 480 / 320 = 1.5, giving 480x270 with 45 above and
// below.
struct BarCase {
  const char *name;
  int frameWidth, frameHeight;
  QSize view;
  QRect picture;
};

TEST_F(GLViewPicture, AspectFitLeavesBlackBars) {
  const BarCase cases[] = {
      {"4x3-on-16x9", 320, 240, QSize(640, 360), QRect(80, 0, 480, 360)},
      {"16x9-on-4x3", 320, 180, QSize(480, 360), QRect(0, 45, 480, 270)},
  };
  for (const BarCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> frame = viewtest::ffmpegFrame("smptebars", c.frameWidth, c.frameHeight);
    ASSERT_FALSE(frame.empty());
    auto view = showFrame(frame, c.frameWidth, c.frameHeight, c.view, VideoContentMode::ScaleAspectFit);
    const QImage gl = shown(*view);
    viewtest::saveScreenshot(gl, std::string("glview-bars-") + c.name);
    // The picture is judged from 2 pixels inside its rectangle and the bars from 1 pixel outside
    // it. The pixels between are left alone, as the edge may fall within them.
    const QRect inner = c.picture.adjusted(2, 2, -2, -2);
    for (int y = 0; y < gl.height(); y += 3)
      for (int x = 0; x < gl.width(); x += 3) {
        const QPoint p(x, y);
        if (c.picture.adjusted(-1, -1, 1, 1).contains(p)) continue;
        // ASSERT stops at the first bad pixel, so a misplaced picture gives one message instead of
        // thousands.
        ASSERT_LE(channelDistance(gl.pixel(p), qRgb(0, 0, 0)), 2) << "bar at " << x << "," << y;
      }
    // The top of the bars is all colour (no black) from edge to edge.
    const int row = inner.top() + inner.height() / 6;
    for (int x = inner.left(); x <= inner.right(); ++x)
      ASSERT_GT(qGray(gl.pixel(x, row)), 20) << "picture at " << x << "," << row;
  }
}

TEST_F(GLViewPicture, FrameWithoutDataOnlyRefitsTheQuad) {
  const std::vector<uint8_t> wide = viewtest::ffmpegFrame("smptebars", 320, 180);
  const std::vector<uint8_t> narrow = viewtest::ffmpegFrame("smptebars", 320, 240);
  auto view = showFrame(wide, 320, 180, QSize(640, 360), VideoContentMode::ScaleAspectFit);
  EXPECT_FLOAT_EQ(view->quad().x, 1.0f);
  // Null data changes the size and the fit without bringing a picture. A 4:3 frame in the 640x360
  // view is 480 wide, and 480 / 640 gives the 0.75 expected for the quad.
  view->setFrameBuf(nullptr, 320, 240);
  EXPECT_EQ(view->frameWidth(), 320);
  EXPECT_EQ(view->frameHeight(), 240);
  EXPECT_FLOAT_EQ(view->quad().x, 0.75f);
  EXPECT_FLOAT_EQ(view->quad().y, 1.0f);
  view->setFrameBuf(narrow.data(), 320, 240);
  view->RenderToHardware();
  const QImage gl = shown(*view);
  // The bars are 80 pixels wide, so x = 40 lies in the left bar and x = 100 in the picture.
  EXPECT_LE(channelDistance(gl.pixel(40, 100), qRgb(0, 0, 0)), 2);
  EXPECT_GT(qGray(gl.pixel(100, 100)), 20);
  // Sizes that hold no frame change nothing.
  view->setFrameBuf(narrow.data(), 0, 240);
  // Had the zero or the negative width been taken over, frameWidth() would no longer be 320.
  view->setFrameBuf(narrow.data(), -320, 240);
  EXPECT_EQ(view->frameWidth(), 320);
}

TEST_F(GLViewPicture, ZoomAndPanShowTheRightPart) {
  const int w = 352, h = 240;
  const std::vector<uint8_t> frame = viewtest::ffmpegFrame("smptebars", w, h);
  auto view = showFrame(frame, w, h, QSize(w, h));
  const QImage cpu = reference(frame, w, h);
  view->pinchHandler(2.0, GesturePhase::Changed);
  view->pinchHandler(2.0, GesturePhase::Ended);
  view->RenderToHardware();
  QImage gl = shown(*view);
  viewtest::saveScreenshot(gl, "glview-zoom2");
  // Zoom 2 about the middle: view column x shows frame column w / 4 + x / 2
  // (probed in the middle of bars, away from their edges).
  const int row = 40;
  // The columns 74, 174 and 276 show the frame columns 125, 175 and 226, and view row 40 shows
  // frame row 20 + 60 = 80. The seven bars are about 50 columns wide, so these points lie near the
  // middle of the third, fourth and fifth.
  for (int x : {74, 174, 276})
    EXPECT_LE(channelDistance(gl.pixel(x, row), cpu.pixel(w / 4 + x / 2, row / 2 + h / 4)), 2) << x;

  // Dragged right as far as it goes: the picture's left edge meets the view's.
  view->enablePanSwipe();
  view->panHandler(QPointF(0, 0), GesturePhase::Began);
  for (int i = 1; i <= 80; ++i) view->panHandler(QPointF(i * 3, 0), GesturePhase::Changed);
  // At zoom 2 the offset stops at 0.5, which moves the picture by half the view, 176 pixels or 88
  // frame columns. That cancels the w / 4 of the unpanned view, so column x now shows frame column
  // x / 2.
  EXPECT_FLOAT_EQ(view->zoom().offsetX(), 0.5f);
  view->RenderToHardware();
  gl = shown(*view);
  viewtest::saveScreenshot(gl, "glview-zoom2-panned");
  for (int x : {50, 150, 250}) EXPECT_LE(channelDistance(gl.pixel(x, row), cpu.pixel(x / 2, row / 2 + h / 4)), 2) << x;
}

TEST_F(GLViewPicture, PlaceholderUntilTheNextPicture) {
  const std::vector<uint8_t> frame = viewtest::ffmpegFrame("smptebars", 320, 240);
  auto view = showFrame(frame, 320, 240, QSize(320, 240), VideoContentMode::ScaleAspectFit);
  view->setDefaultPic();
  QTest::qWait(20);
  EXPECT_TRUE(view->isShowingDefaultPic());
  // grab() draws the widget with its children, where shown() would read the GL picture alone. The
  // placeholder must look the same here and in getImageOnView().
  const QImage withPlaceholder = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  viewtest::saveScreenshot(withPlaceholder, "glview-placeholder");
  const QImage picture = view->getImageOnView();
  EXPECT_EQ(picture.size(), QSize(320, 240));
  EXPECT_LE(channelDistance(withPlaceholder.pixel(10, 10), picture.pixel(10, 10)), 2);
  EXPECT_LE(channelDistance(withPlaceholder.pixel(10, 10), qRgb(48, 48, 48)), 2);

  // No new setFrameBuf comes before this call: the view has kept its last frame under the
  // placeholder, and drawing it again takes the placeholder away.
  view->RenderToHardware();
  EXPECT_FALSE(view->isShowingDefaultPic());
  const QImage video = view->getImageOnView().convertToFormat(QImage::Format_RGB32);
  const QImage cpu = reference(frame, 320, 240);
  EXPECT_LE(channelDistance(video.pixel(10, 10), cpu.pixel(10, 10)), 2);
}

TEST_F(GLViewPicture, ClearedViewIsBlack) {
  const std::vector<uint8_t> frame = viewtest::ffmpegFrame("smptebars", 320, 240);
  auto view = showFrame(frame, 320, 240, QSize(320, 240));
  view->clearFrameBuffer();
  view->RenderToHardware();
  const QImage gl = shown(*view);
  for (const QPoint &p : {QPoint(5, 5), QPoint(160, 120), QPoint(300, 230)})
    EXPECT_LE(channelDistance(gl.pixel(p), qRgb(0, 0, 0)), 0);
}

// The copy functions are static and take plain bytes, so this test needs neither the fixture nor a
// view on screen.
TEST(GLViewFrameCopies, CopiesKeepThePlanes) {
  const int w = 353, h = 240;
  std::vector<uint8_t> frame(size_t(w) * h * 3 / 2);
  // Neighbouring bytes differ by 7 or 8 modulo 256 and the row number is mixed in, so a copy that
  // starts one byte or one row off does not match.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7 + i / 353);
  const I420Layout layout = I420Layout::of(w, h);

  const auto buf = MyGLView::CopyFullFrameToVideoFrameBuf(frame.data(), w, h);
  ASSERT_TRUE(buf);
  EXPECT_EQ(buf->width, 353u);
  EXPECT_EQ(buf->height, 240u);
  // The single buffer is compared whole, including bytes that belong to no plane. At 353x240 U
  // takes 176 * 120 = 21120 bytes from 84720 and ends at 105840, while V starts at 105900, which
  // leaves 60 bytes between.
  EXPECT_EQ(buf->data, frame);

  const auto planes = MyGLView::CopyFullFrameToVideoFrame(frame.data(), w, h);
  ASSERT_TRUE(planes);
  EXPECT_EQ(planes->luma, std::vector<uint8_t>(frame.begin(), frame.begin() + w * h));
  const size_t chroma = size_t(layout.chromaWidth) * size_t(layout.chromaHeight);
  // The separate planes hold the chroma samples without those spare bytes, with U in chromaB and V
  // in chromaR.
  EXPECT_EQ(planes->chromaB,
            std::vector<uint8_t>(frame.begin() + long(layout.uOffset), frame.begin() + long(layout.uOffset + chroma)));
  EXPECT_EQ(planes->chromaR,
            std::vector<uint8_t>(frame.begin() + long(layout.vOffset), frame.begin() + long(layout.vOffset + chroma)));

  // Null data or a zero width gives an empty result instead of a frame.
  EXPECT_FALSE(MyGLView::CopyFullFrameToVideoFrameBuf(nullptr, w, h));
  EXPECT_FALSE(MyGLView::CopyFullFrameToVideoFrame(frame.data(), 0, h));
}

}  // namespace
}  // namespace sb
