// The bar buttons' pictures drawn from their file names: every name the
// screens ask for gets a glyph of its own at the size the name gives, grey
// when disabled, on a tinted tile when active, and a name nobody knows gets
// one neutral glyph. A contact sheet of all of them goes to the screenshots.
#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>
#include <functional>
#include <vector>

#include "Classes/Screens/Live/ControlImages.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

using sb::ControlImages;

// Every picture name the screens use. `control` groups the names that mean
// one control (the two playback bars spell some differently); names of
// different controls must look different.
struct Named {
  const char *file;
  // Decides what DifferentControlsLookDifferent expects: entries of one size with the same value
  // must draw identical pictures, others must differ. An ending of "disabled" also tells the grey
  // ink test that the picture is grey in its normal state too.
  const char *control;
};

// Toolbar and navigation bar pictures, in the phone's set; the tablet's set
// is the same names with "48x48".
const std::vector<Named> kSized = {
    {"Back_32x32_nor.png", "back"},
    {"Save_32x32_nor.png", "save"},
    {"Switch_32x32_nor.png", "camera list"},
    {"E01_PTZ_32x32_nor.png", "ptz"},
    {"E02_Snapshot_32x32_nor.png", "snapshot"},
    {"folder_32x32_nor.png", "open recording"},
    {"audio_on_32x32_nor.png", "audio on"},
    {"audio_off_32x32_nor.png", "audio off"},
    {"audio_disable_32x32_nor.png", "audio disabled"},
    {"mic_on_32x32_active.png", "talk on"},
    {"mic_off_32x32_nor.png", "talk off"},
    {"mic_disable_32x32_nor.png", "talk disabled"},
    {"Resolution_H_32x32_nor.png", "high stream"},
    {"Resolution_L_32x32_nor.png", "low stream"},
    {"play_32x32_nor.png", "play"},
    {"play_Playback_32x32_nor.png", "play"},
    {"pause_32x32_nor.png", "pause"},
    {"pause_Playback_32x32_nor.png", "pause"},
    {"Previous_Frame_32x32_nor.png", "previous frame"},
    {"previous_frame_32x32_nor.png", "previous frame"},
    {"Next_Frame_32x32_nor.png", "next frame"},
    {"next_frame_32x32_nor.png", "next frame"},
    {"speed_quarter_32x32_nor.png", "speed 1/4"},
    {"speed_half_32x32_nor.png", "speed 1/2"},
    {"speed_1x_32x32_nor.png", "speed 1"},
    {"speed_2x_32x32_nor.png", "speed 2"},
    {"speed_4x_32x32_nor.png", "speed 4"},
    {"dual_record_1_32x32_nor.png", "record file 1"},
    {"dual_record_2_32x32_nor.png", "record file 2"},
    {"record_file_32x32_nor.png", "record file"},
    {"Arrow_Up_32x32_nor.png", "up"},
    {"Arrow_Down_32x32_nor.png", "down"},
    {"Arrow_Left_32x32_nor.png", "left"},
    {"Arrow_Right_32x32_nor.png", "right"},
    {"Reset_32x32_nor.png", "reset"},
    {"logout_32x32_nor.png", "logout"},
};

// Layout buttons: their names carry their set themselves.
struct Layout {
  const char *file;
  // Kept here because names such as Btn_1X1.png and Btn_3X5.png state no size: the first is
  // expected at 32, the second at 48.
  int side;
  const char *grid;  // across x down
  // The number of separate blobs the picture must show, so the drawn tiles may not touch.
  int tiles;
};
const std::vector<Layout> kLayouts = {
    {"Btn_1X1.png", 32, "1x1", 1},
    {"Btn_1X2.png", 32, "1x2", 2},
    {"Btn_1X3.png", 32, "1x3", 3},
    {"Btn_2X2.png", 32, "2x2", 4},
    {"Btn_2X3.png", 32, "2x3", 6},
    {"Btn_2X3_iPad.png", 48, "2x3", 6},
    {"Btn_3X5.png", 48, "3x5", 15},
    {"D06_1x1_48x48_nor.png", 48, "1x1", 1},
    {"D06_1x2_48x48_nor.png", 48, "1x2", 2},
    {"D06_2x2_48x48_nor.png", 48, "2x2", 4},
    {"D06_5x3_h_48x48_nor.png", 48, "5x3", 15},
};

QString tabletName(const char *phone) { return QString::fromLatin1(phone).replace("32x32", "48x48"); }

// Replaces everything after the last underscore, extension included: mic_on_32x32_active.png with
// "nor" becomes mic_on_32x32_nor.png. The name must end in a state; Btn_1X3.png would lose its
// grid and become Btn_nor.png.
QString withState(const QString &file, const char *state) {
  QString name = file;
  const int at = name.lastIndexOf('_');
  return name.left(at + 1) + QLatin1String(state) + QStringLiteral(".png");
}

// All pictures are brought to one format so that comparing two images compares their pixels.
// ARGB32 is not premultiplied, so a thin edge keeps its full colour and is weaker in alpha alone.
QImage imageOf(const QString &file) {
  return ControlImages::picture(file).toImage().convertToFormat(QImage::Format_ARGB32);
}

int countPixels(const QImage &image, const std::function<bool(QRgb)> &test) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += test(image.pixel(x, y)) ? 1 : 0;
  return n;
}

bool opaque(QRgb p) { return qAlpha(p) > 200; }
// White and grey leave a gap: a pixel whose brightest channel lies from 170 to 215 counts as
// neither.
bool whiteInk(QRgb p) { return opaque(p) && qRed(p) > 215 && qGreen(p) > 215 && qBlue(p) > 215; }
// Grey means dark and nearly without colour: (120, 120, 125) has a spread of 5 and passes, (120,
// 120, 140) has one of 20 and fails.
bool greyInk(QRgb p) {
  return opaque(p) && qMax(qRed(p), qMax(qGreen(p), qBlue(p))) < 170 &&
         qMax(qRed(p), qMax(qGreen(p), qBlue(p))) - qMin(qRed(p), qMin(qGreen(p), qBlue(p))) < 12;
}

// Separate blobs of ink (4-connected, alpha over a half).
int inkBlobs(const QImage &image) {
  const int w = image.width();
  const int h = image.height();
  std::vector<int> seen(size_t(w * h), 0);
  int blobs = 0;
  // A flood fill starts from each ink pixel not yet seen; pixel (x, y) has index y * w + x.
  for (int start = 0; start < w * h; ++start) {
    if (seen[size_t(start)] || qAlpha(image.pixel(start % w, start / w)) <= 128) continue;
    ++blobs;
    std::vector<int> stack{start};
    seen[size_t(start)] = 1;
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int x = at % w;
      const int y = at / w;
      // Diagonal neighbours are left out, so two tiles that meet only at a corner count as two.
      const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
      for (const auto &n : next) {
        // Must come before the index is formed: x + 1 at the right edge would otherwise turn into
        // the first pixel of the next row.
        if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
        const int i = n[1] * w + n[0];
        if (seen[size_t(i)] || qAlpha(image.pixel(n[0], n[1])) <= 128) continue;
        // Marked when pushed, not when popped, so that no pixel enters the stack twice.
        seen[size_t(i)] = 1;
        stack.push_back(i);
      }
    }
  }
  return blobs;
}

struct Drawn {
  QString file;
  QString control;
  int side;
};

// Each kSized name comes twice, at 32 and in its tablet form at 48; layout names come once, with
// their own side. The "layout" prefix keeps their controls apart from the kSized ones.
std::vector<Drawn> everyName() {
  std::vector<Drawn> all;
  for (const Named &n : kSized) {
    all.push_back({QString::fromLatin1(n.file), QString::fromLatin1(n.control), 32});
    all.push_back({tabletName(n.file), QString::fromLatin1(n.control), 48});
  }
  for (const Layout &l : kLayouts)
    all.push_back({QString::fromLatin1(l.file), QStringLiteral("layout %1").arg(QLatin1String(l.grid)), l.side});
  return all;
}

TEST(ControlImages, EveryNameGetsAGlyphOfItsSize) {
  for (const Drawn &d : everyName()) {
    SCOPED_TRACE(d.file.toStdString());
    const QImage image = imageOf(d.file);
    ASSERT_EQ(image.size(), QSize(d.side, d.side));
    const int area = d.side * d.side;
    const int ink = countPixels(image, opaque);
    // A fourteenth of the area is 73 pixels at 32 and 164 at 48.
    EXPECT_GE(ink, area / 14) << "too little ink to read";
    // An active picture is exempt from the upper limit, as its tinted tile counts as ink too.
    if (!d.file.endsWith("_active.png")) {
      EXPECT_LE(ink, area * 3 / 4) << "a blob, not a glyph";
    }
    // The table knows it: not the neutral glyph of an unknown control.
    const QImage neutral = imageOf(QStringLiteral("NoSuchControl_%1x%1_nor.png").arg(d.side));
    EXPECT_NE(image, neutral);
  }
}

TEST(ControlImages, LayoutButtonsShowTheirTiles) {
  for (const Layout &l : kLayouts) {
    SCOPED_TRACE(l.file);
    EXPECT_EQ(inkBlobs(imageOf(QString::fromLatin1(l.file))), l.tiles);
  }
  // "5x3_h" is the landscape one: wider than high.
  const QImage landscape = imageOf(QStringLiteral("D06_5x3_h_48x48_nor.png"));
  const QImage portrait = imageOf(QStringLiteral("Btn_3X5.png"));
  const auto extent = [](const QImage &image) {
    // A null QRect united with another gives the other, so the first opaque pixel sets the box.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (opaque(image.pixel(x, y))) box |= QRect(x, y, 1, 1);
    return box;
  };
  EXPECT_GT(extent(landscape).width(), extent(landscape).height());
  EXPECT_LT(extent(portrait).width(), extent(portrait).height());
}

TEST(ControlImages, DisabledIsGreyInkAndNormalIsWhiteInk) {
  for (const Drawn &d : everyName()) {
    // Only names that end in a size and a state can go through withState. This skips the active
    // ones and layout names without a size, such as Btn_2X3.png, but keeps D06_1x1_48x48_nor.png.
    if (d.file.endsWith("_active.png") || !d.file.contains("x" + QString::number(d.side) + "_")) continue;
    SCOPED_TRACE(d.file.toStdString());
    const QImage normal = imageOf(withState(d.file, "nor"));
    const QImage disabled = imageOf(withState(d.file, "disable"));
    const int ink = countPixels(disabled, opaque);
    EXPECT_EQ(countPixels(disabled, whiteInk), 0);
    EXPECT_GE(countPixels(disabled, greyInk), ink * 9 / 10);
    // The controls whose name says "disable" are grey in every state.
    if (d.control.endsWith("disabled")) {
      EXPECT_EQ(countPixels(normal, whiteInk), 0);
    } else {
      EXPECT_GE(countPixels(normal, whiteInk), countPixels(normal, opaque) / 2);
      EXPECT_NE(normal, disabled);
    }
  }
}

TEST(ControlImages, ActiveSitsOnATintedTile) {
  for (const char *file : {"mic_on_32x32_active.png", "mic_on_48x48_active.png"}) {
    SCOPED_TRACE(file);
    const QImage active = imageOf(QString::fromLatin1(file));
    const int side = active.width();
    // Two pixels in from the left edge at half height, where the tile must show and not the glyph.
    const QRgb edge = active.pixel(2, side / 2);
    EXPECT_TRUE(opaque(edge));
    EXPECT_GT(qBlue(edge), 200);
    EXPECT_LT(qRed(edge), 60);
    EXPECT_GT(countPixels(active, whiteInk), side * side / 20) << "the glyph stays white on the tile";
    // The same control in its normal state must have no such blue anywhere, so the tile belongs to
    // the state and not to the glyph.
    EXPECT_EQ(countPixels(imageOf(withState(QString::fromLatin1(file), "nor")),
                          [](QRgb p) { return opaque(p) && qBlue(p) > 200 && qRed(p) < 60; }),
              0);
  }
}

TEST(ControlImages, DifferentControlsLookDifferent) {
  const std::vector<Drawn> all = everyName();
  for (size_t i = 0; i < all.size(); ++i)
    for (size_t j = i + 1; j < all.size(); ++j) {
      // Pictures of different sizes are unequal anyway, so such a pair would prove nothing.
      if (all[i].side != all[j].side) continue;
      const QImage a = imageOf(all[i].file);
      const QImage b = imageOf(all[j].file);
      if (all[i].control == all[j].control)
        EXPECT_EQ(a, b) << all[i].file.toStdString() << " and " << all[j].file.toStdString() << " are one control";
      else
        EXPECT_NE(a, b) << all[i].file.toStdString() << " looks like " << all[j].file.toStdString();
    }
}

TEST(ControlImages, UnknownNamesGetOneNeutralGlyph) {
  // Nothing of the name shows: two unknown names look the same.
  EXPECT_EQ(imageOf("Btn_32x32_nor.png"), imageOf("Zoom_Out_32x32_nor.png"));
  EXPECT_EQ(imageOf("Zoom_Out_48x48_nor.png").size(), QSize(48, 48));
  EXPECT_EQ(imageOf("lightred.png").size(), QSize(32, 32));
  EXPECT_GT(countPixels(imageOf("Zoom_Out_32x32_nor.png"), opaque), 32 * 32 / 20);
  // Names cut short, without an extension or with an unknown state must still give a picture with
  // ink, so that a button is not left blank.
  for (const char *odd : {"", ".png", "_32x32_.png", "_48x48_nor.png", "Back_32x32_nor", "Back_32x32_weird.png"}) {
    SCOPED_TRACE(odd);
    const QImage image = imageOf(QString::fromLatin1(odd));
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(countPixels(image, opaque), 0);
  }
}

TEST(ControlImages, DrawnOnceAndTurnedForLandscape) {
  const QString file = QStringLiteral("Btn_1X3.png");
  // Copies of one pixmap share a cache key and a fresh drawing gets a new one, so equal keys show
  // that the second call reused the first picture.
  EXPECT_EQ(ControlImages::picture(file).cacheKey(), ControlImages::picture(file).cacheKey());
  EXPECT_EQ(ControlImages::picture(file, true).cacheKey(), ControlImages::picture(file, true).cacheKey());
  // One column of three turned a quarter: three side by side.
  const QImage turned = ControlImages::picture(file, true).toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(inkBlobs(turned), 3);
  // Both forms have three blobs, so it is this comparison that shows the picture was turned.
  EXPECT_NE(turned, imageOf(file));
}

TEST(ControlImages, ContactSheet) {
  // Every name on the bars' black, the tablet's set beside the phone's, then
  // the disabled forms; labelled so a reader can check each glyph.
  std::vector<QString> files;
  for (const Named &n : kSized) {
    files.push_back(QString::fromLatin1(n.file));
    files.push_back(tabletName(n.file));
  }
  for (const Layout &l : kLayouts) files.push_back(QString::fromLatin1(l.file));
  for (const char *file : {"E01_PTZ_32x32_disable.png", "E01_PTZ_48x48_disable.png", "Back_32x32_disable.png",
                           "speed_half_48x48_disable.png", "Unknown_32x32_nor.png", "Unknown_48x48_nor.png"})
    files.push_back(QString::fromLatin1(file));

  // A cell holds a 48 high picture slot from y 4 to 52 and a 16 high label from 54 to 70, which
  // leaves 4 of the 74 free below.
  const int cellW = 176;
  const int cellH = 74;
  // An even number keeps each phone and tablet pair of kSized side by side in one row.
  const int columns = 8;
  // Rounds up: 89 files give (89 + 7) / 8 = 12 rows.
  const int rows = int((files.size() + columns - 1) / columns);
  QImage sheet(columns * cellW, rows * cellH, QImage::Format_RGB32);
  sheet.fill(Qt::black);
  QPainter painter(&sheet);
  QFont font = painter.font();
  font.setPixelSize(10);
  painter.setFont(font);
  painter.setPen(QColor(170, 170, 170));
  for (size_t i = 0; i < files.size(); ++i) {
    const int x = int(i % columns) * cellW;
    const int y = int(i / columns) * cellH;
    const QPixmap picture = ControlImages::picture(files[i]);
    // Centres the picture in its slot: one of 32 pixels sits 72 from the left of the cell and 4 +
    // 8 = 12 from its top.
    painter.drawPixmap(x + (cellW - picture.width()) / 2, y + 4 + (48 - picture.height()) / 2, picture);
    painter.drawText(QRect(x, y + 54, cellW, 16), Qt::AlignCenter, files[i]);
  }
  painter.end();
  // The check below runs on the image that saveScreenshot returns. It cuts the first cell at 52,
  // above the label at 54, so that only the glyph can count.
  const QImage saved = sb::test::saveScreenshot(sheet, QStringLiteral("control_images"));
  // The first cell's back chevron is there on the black.
  EXPECT_GT(countPixels(saved.copy(0, 0, cellW, 52), [](QRgb p) { return qRed(p) > 215; }), 20);
}

}  // namespace
