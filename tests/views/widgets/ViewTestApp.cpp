/*
 * Makes and checks the pictures the view tests compare. A test frame is generated by ffmpeg, read
 * back as raw planes and repacked into the client's layout, while the other functions put a widget
 * on screen, save what it shows and measure how far two pixels differ. Saving and waiting are
 * passed on to the shared widget test support, and no state is kept between calls.
 */
#include "ViewTestApp.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdlib>

#include "support/TestMedia.h"

namespace viewtest {

std::vector<uint8_t> ffmpegFrame(const std::string &source, int width, int height, const std::string &filter) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // A source with options of its own takes the size as one more.
  const std::string input = source + (source.find('=') == std::string::npos ? "=" : ":") + "size=" + size;
  std::string name = "views-" + source + "-" + size + (filter.empty() ? "" : "-" + filter) + ".yuv";
  for (char &ch : name)
    if (ch == '=' || ch == ':') ch = '_';
  const std::string path = TestMedia::makeWithFfmpeg(name, "-f lavfi -i " + input + ":rate=1 " +
                                                               (filter.empty() ? "" : "-vf " + filter + " ") +
                                                               "-frames:v 1 -pix_fmt yuv420p -f rawvideo {out}");
  const std::vector<uint8_t> raw = TestMedia::readFile(path);
  // ffmpeg rounds the chroma planes up; the client's frames round them down.
  const size_t w = size_t(width), h = size_t(height);
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // Any byte count other than one whole frame ends here, so the copies below cannot read past raw.
  if (raw.size() != w * h + 2 * cw * ch) return {};
  std::vector<uint8_t> frame(w * h * 3 / 2);
  std::copy(raw.begin(), raw.begin() + long(w * h), frame.begin());
  // At 175x121 U starts at 21175 and V at 21175 * 5 / 4 = 26468. U's 87 * 60 = 5220 bytes end at
  // 26395, so the 73 bytes between stay zero.
  const size_t planeOffsets[2] = {w * h, w * h * 5 / 4};
  for (int plane = 0; plane < 2; ++plane) {
    const uint8_t *from = raw.data() + w * h + size_t(plane) * cw * ch;
    for (size_t r = 0; r < h / 2; ++r)
      std::copy(from + r * cw, from + r * cw + w / 2, frame.begin() + long(planeOffsets[plane] + r * (w / 2)));
  }
  return frame;
}

void saveScreenshot(const QImage &image, const std::string &name) {
  sb::test::saveScreenshot(image, QString::fromStdString(name));
}

bool showAndWait(QWidget *widget, QSize size) {
  widget->resize(size);
  return sb::test::showAndWait(widget);
}

int channelDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace viewtest
