/*
 * Turns a picture's file name into a drawn pixmap and keeps the result for later calls. The name
 * takes two separate paths: one finds the side in pixels, the other strips it down to a control
 * and a state, and the control then selects a table row holding a glyph and its numbers. The glyph
 * is painted in 24-unit coordinates on a transparent layer, which is then laid over an optional
 * tinted tile. The helpers share no state but the painter, whose pen colour serves as the ink for
 * strokes and fills alike.
 */
#include "Classes/Screens/Live/ControlImages.h"

#include <QCoreApplication>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QTransform>
#include <QtMath>

namespace sb {

namespace {

constexpr int kTabletSide = 48;
constexpr int kPhoneSide = 32;
// Every glyph is drawn on a 24-unit square scaled to the picture's side, so
// the two sets are the same drawing and strokes stay in proportion.
constexpr qreal kUnits = 24.0;
// In glyph units, so it grows with the picture: 2 units are 4 pixels on a 48-pixel side and about
// 2.7 on a 32-pixel one.
constexpr qreal kStroke = 2.0;

// Each value has its case in drawGlyph; the row's numbers and text mean something only to the
// glyphs that read them there.
enum class Glyph {
  Neutral,
  Back,
  Save,
  CameraList,
  Ptz,
  Snapshot,
  Folder,
  Speaker,
  Mic,
  Letter,
  Play,
  Pause,
  StepFrame,
  Speed,
  Fraction,
  RecordFile,
  Arrow,
  Reset,
  Logout,
  Grid,
};

// How a speaker or microphone is marked.
enum Mark { kPlain = 0, kWaves = 1, kMuted = 2, kSlashed = 3 };

// One control: its name as the file names give it (matched without regard
// to case: the single camera's playback bar and the event playback bar spell
// the same controls differently), the glyph and the glyph's numbers.
struct GlyphRow {
  const char *control;
  Glyph glyph;
  int a;  // grid columns, speed, numerator, record file, arrow quarter turns, mark, step direction
  int b;  // grid rows, denominator
  const char *text;
  bool dim;  // drawn in the disabled grey whatever the state says
};

// Searched from the top and the first match wins, so two names that differ only in case would hide
// the later row. The names stand without size, state, "_iPad" or ".png", which parse removes
// before the lookup.
const GlyphRow kGlyphs[] = {
    {"Back", Glyph::Back, 0, 0, nullptr, false},
    {"Save", Glyph::Save, 0, 0, nullptr, false},
    {"Switch", Glyph::CameraList, 0, 0, nullptr, false},
    {"E01_PTZ", Glyph::Ptz, 0, 0, nullptr, false},
    {"E02_Snapshot", Glyph::Snapshot, 0, 0, nullptr, false},
    {"folder", Glyph::Folder, 0, 0, nullptr, false},
    {"audio_on", Glyph::Speaker, kWaves, 0, nullptr, false},
    {"audio_off", Glyph::Speaker, kMuted, 0, nullptr, false},
    {"audio_disable", Glyph::Speaker, kSlashed, 0, nullptr, true},
    {"mic_on", Glyph::Mic, kPlain, 0, nullptr, false},
    {"mic_off", Glyph::Mic, kSlashed, 0, nullptr, false},
    {"mic_disable", Glyph::Mic, kSlashed, 0, nullptr, true},
    {"Resolution_H", Glyph::Letter, 0, 0, "H", false},
    {"Resolution_L", Glyph::Letter, 0, 0, "L", false},
    {"play", Glyph::Play, 0, 0, nullptr, false},
    {"play_Playback", Glyph::Play, 0, 0, nullptr, false},
    {"pause", Glyph::Pause, 0, 0, nullptr, false},
    {"pause_Playback", Glyph::Pause, 0, 0, nullptr, false},
    {"Previous_Frame", Glyph::StepFrame, -1, 0, nullptr, false},
    {"Next_Frame", Glyph::StepFrame, 1, 0, nullptr, false},
    {"speed_quarter", Glyph::Fraction, 1, 4, nullptr, false},
    {"speed_half", Glyph::Fraction, 1, 2, nullptr, false},
    {"speed_1x", Glyph::Speed, 1, 0, nullptr, false},
    {"speed_2x", Glyph::Speed, 2, 0, nullptr, false},
    {"speed_4x", Glyph::Speed, 4, 0, nullptr, false},
    {"dual_record_1", Glyph::RecordFile, 1, 0, nullptr, false},
    {"dual_record_2", Glyph::RecordFile, 2, 0, nullptr, false},
    {"record_file", Glyph::RecordFile, 0, 0, nullptr, false},
    {"Arrow_Up", Glyph::Arrow, 0, 0, nullptr, false},
    {"Arrow_Right", Glyph::Arrow, 1, 0, nullptr, false},
    {"Arrow_Down", Glyph::Arrow, 2, 0, nullptr, false},
    {"Arrow_Left", Glyph::Arrow, 3, 0, nullptr, false},
    {"Reset", Glyph::Reset, 0, 0, nullptr, false},
    {"logout", Glyph::Logout, 0, 0, nullptr, false},
    // Layout buttons: columns across, then rows down ("5x3_h" is the
    // landscape 3X5, five across).
    {"Btn_1X1", Glyph::Grid, 1, 1, nullptr, false},
    {"Btn_1X2", Glyph::Grid, 1, 2, nullptr, false},
    {"Btn_1X3", Glyph::Grid, 1, 3, nullptr, false},
    {"Btn_2X2", Glyph::Grid, 2, 2, nullptr, false},
    {"Btn_2X3", Glyph::Grid, 2, 3, nullptr, false},
    {"Btn_3X5", Glyph::Grid, 3, 5, nullptr, false},
    {"D06_1x1", Glyph::Grid, 1, 1, nullptr, false},
    {"D06_1x2", Glyph::Grid, 1, 2, nullptr, false},
    {"D06_2x2", Glyph::Grid, 2, 2, nullptr, false},
    {"D06_5x3_h", Glyph::Grid, 5, 3, nullptr, false},
};

const GlyphRow kNeutral = {"", Glyph::Neutral, 0, 0, nullptr, false};

enum class State { Normal, Disabled, Active };

struct Parsed {
  QString control;
  State state = State::Normal;
};

// "E01_PTZ_32x32_disable.png" → "E01_PTZ", disabled; "Btn_2X3_iPad.png" →
// "Btn_2X3", normal.
Parsed parse(const QString &fileName) {
  Parsed parsed;
  QString stem = fileName;
  if (stem.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) stem.chop(4);
  // Both markers are seven characters long, which is where the 7 below comes from. In
  // "Back_48x48_active.png" the marker is at 4, so the state is read from 11 and the control is
  // cut to "Back".
  for (const char *size : {"_32x32_", "_48x48_"}) {
    const int at = stem.lastIndexOf(QLatin1String(size));
    if (at < 0) continue;
    const QString state = stem.mid(at + 7);
    // Any other word, "nor" included, leaves the state Normal. The comparison heeds case, unlike
    // the lookup of the control.
    if (state == QLatin1String("disable")) parsed.state = State::Disabled;
    if (state == QLatin1String("active")) parsed.state = State::Active;
    stem.truncate(at);
    break;
  }
  // Reached with or without a size marker. A name without one keeps the Normal state, since the
  // state is only read behind a marker.
  if (stem.endsWith(QLatin1String("_iPad"))) stem.chop(5);
  parsed.control = stem;
  return parsed;
}

// Returns a reference into constant tables that live as long as the program, so callers may keep
// it. A name without a row gets the neutral frame instead of an error.
const GlyphRow &rowOf(const QString &control) {
  for (const GlyphRow &row : kGlyphs)
    if (control.compare(QLatin1String(row.control), Qt::CaseInsensitive) == 0) return row;
  return kNeutral;
}

const QColor kWhiteInk(255, 255, 255);
const QColor kGreyInk(120, 120, 120);
const QColor kActiveTint(0, 122, 255);

// Text as a filled path, fitted into `box` (kept in proportion, centred).
void fillText(QPainter &p, const QString &text, const QRectF &box) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  // The size only sets the precision of the outline, because the path is scaled to the box
  // afterwards.
  font.setPixelSize(100);
  font.setBold(true);
  QPainterPath path;
  path.addText(0, 0, font, text);
  const QRectF bounds = path.boundingRect();
  // Empty text has an empty outline; leaving here avoids dividing by a zero width or height below.
  if (bounds.isEmpty()) return;
  // The smaller ratio wins so that neither side overflows. An outline of 50 by 100 in a box of 10
  // by 16 gives 0.2 and 0.16, so it is drawn 8 by 16.
  const qreal scale = qMin(box.width() / bounds.width(), box.height() / bounds.height());
  QTransform fit;
  // The calls apply to the points in reverse order: the text's centre moves to the origin, is
  // scaled there, and then moves to the centre of the box.
  fit.translate(box.center().x(), box.center().y());
  fit.scale(scale, scale);
  fit.translate(-bounds.center().x(), -bounds.center().y());
  p.fillPath(fit.map(path), p.pen().color());
}

// Wipes a band along `line` so a stroke drawn over a filled shape stays
// readable, then draws the stroke.
void slash(QPainter &p, const QLineF &line) {
  const QPen ink = p.pen();
  p.save();
  // Clear mode erases to transparency, so this works only on a layer of its own. The band is 4.4
  // units wide and the stroke 2, which leaves a gap of 1.2 on either side.
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.setPen(QPen(Qt::black, kStroke * 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(line);
  p.restore();
  p.setPen(ink);
  p.drawLine(line);
}

// Sound waves to the right of (x, 12).
void waves(QPainter &p, qreal x) {
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree from three o'clock, so each arc spans 45
  // degrees below to 45 above the horizontal. From x = 11 they reach 15 and 19.
  for (const qreal r : {4.0, 8.0}) p.drawArc(QRectF(x - r, 12 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
}

void drawSpeaker(QPainter &p, int mark) {
  QPainterPath body;
  body.moveTo(2, 9);
  body.lineTo(6, 9);
  body.lineTo(11, 4.5);
  body.lineTo(11, 19.5);
  body.lineTo(6, 15);
  body.lineTo(2, 15);
  body.closeSubpath();
  p.fillPath(body, p.pen().color());
  if (mark == kWaves) waves(p, 11);
  if (mark == kMuted) {
    p.drawLine(QLineF(15, 9, 21, 15));
    p.drawLine(QLineF(21, 9, 15, 15));
  }
  // Comes last, as the band has to cut through the body already painted.
  if (mark == kSlashed) slash(p, QLineF(3, 3, 21, 21));
}

// Only kSlashed changes the drawing; every other mark gives the plain microphone.
void drawMic(QPainter &p, int mark) {
  p.setBrush(p.pen().color());
  p.drawRoundedRect(QRectF(9, 2.5, 6, 11), 3, 3);
  p.setBrush(Qt::NoBrush);
  // The lower half of an ellipse, whose lowest point is at y = 17, just where the stem below
  // begins.
  p.drawArc(QRectF(5.5, 5, 13, 12), 180 * 16, 180 * 16);
  p.drawLine(QLineF(12, 17, 12, 21));
  p.drawLine(QLineF(8, 21, 16, 21));
  if (mark == kSlashed) slash(p, QLineF(4, 3, 20, 21));
}

// Fills a triangle whose base is one and a half times its length. The direction may have any
// length but zero, since it is divided by its norm. For tip (22, 12), direction (1, 0) and length
// 5 the base corners are (17, 15.75) and (17, 8.25).
void drawArrowHead(QPainter &p, QPointF tip, QPointF direction, qreal length) {
  const qreal norm = qSqrt(direction.x() * direction.x() + direction.y() * direction.y());
  const QPointF d = direction / norm;
  const QPointF n(-d.y(), d.x());
  const QPointF base = tip - d * length;
  QPainterPath head;
  head.moveTo(tip);
  head.lineTo(base + n * length * 0.75);
  head.lineTo(base - n * length * 0.75);
  head.closeSubpath();
  p.fillPath(head, p.pen().color());
}

void drawFilm(QPainter &p, int file) {
  const QColor ink = p.pen().color();
  QPainterPath strip;
  strip.addRoundedRect(QRectF(2, 3, 20, 18), 2, 2);
  p.fillPath(strip, ink);
  p.save();
  // The holes and the window are erased from the solid strip, so the colour passed to fillRect has
  // no effect. The restore brings back normal painting before the window is filled.
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  for (int hole = 0; hole < 4; ++hole) {
    const qreal y = 5 + hole * 4;
    p.fillRect(QRectF(3.5, y, 2, 2), Qt::black);
    p.fillRect(QRectF(18.5, y, 2, 2), Qt::black);
  }
  p.fillRect(QRectF(7, 4.5, 10, 15), Qt::black);
  p.restore();
  // Zero stands for no particular file; a positive number is written into the window.
  if (file > 0) {
    fillText(p, QString::number(file), QRectF(8.5, 6.5, 7, 11));
  } else {
    // Either of the two files: two frames one above the other.
    p.fillRect(QRectF(8.5, 6, 7, 5.2), ink);
    p.fillRect(QRectF(8.5, 12.8, 7, 5.2), ink);
  }
}

void drawGrid(QPainter &p, int columns, int rows) {
  // Keeps the divisions below from a zero count.
  if (columns < 1 || rows < 1) return;
  // Only more columns than rows gives the wide box; a square grid takes the tall one.
  const QRectF box = columns > rows ? QRectF(2, 4, 20, 16) : QRectF(4, 2, 16, 20);
  const qreal gap = 1.2;
  // The gaps come off first and the rest is shared out. Five columns by three rows in the 20 by 16
  // box give tiles of 3.04 by about 4.53 units.
  const qreal w = (box.width() - gap * (columns - 1)) / columns;
  const qreal h = (box.height() - gap * (rows - 1)) / rows;
  const QColor ink = p.pen().color();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      QPainterPath tile;
      tile.addRoundedRect(QRectF(box.x() + c * (w + gap), box.y() + r * (h + gap), w, h), 0.8, 0.8);
      p.fillPath(tile, ink);
    }
}

// Expects a painter scaled to 24 units, with the ink as its pen and no brush. Several cases leave
// the pen or brush changed, so a painter must be set up anew before it draws a second glyph.
void drawGlyph(QPainter &p, const GlyphRow &row) {
  const QColor ink = p.pen().color();
  switch (row.glyph) {
    case Glyph::Neutral:
      p.drawRoundedRect(QRectF(5, 5, 14, 14), 3, 3);
      p.setBrush(ink);
      p.drawEllipse(QPointF(12, 12), 1.6, 1.6);
      break;
    case Glyph::Back: {
      QPen pen = p.pen();
      pen.setWidthF(kStroke * 1.3);
      p.setPen(pen);
      p.drawPolyline(QPolygonF({QPointF(15.5, 4.5), QPointF(8, 12), QPointF(15.5, 19.5)}));
      break;
    }
    case Glyph::Save: {
      QPainterPath disk;
      disk.moveTo(4, 4);
      disk.lineTo(17, 4);
      disk.lineTo(20, 7);
      disk.lineTo(20, 20);
      disk.lineTo(4, 20);
      disk.closeSubpath();
      p.drawPath(disk);
      p.fillRect(QRectF(8, 4, 7, 5), ink);
      p.drawRect(QRectF(7.5, 13, 9, 7));
      break;
    }
    case Glyph::CameraList:
      for (int line = 0; line < 3; ++line) {
        const qreal y = 6 + line * 6;
        p.fillRect(QRectF(2.5, y - 2, 5, 4), ink);
        p.drawLine(QLineF(11, y, 21.5, y));
      }
      break;
    case Glyph::Ptz: {
      p.setBrush(ink);
      // Without an outline the triangles keep their exact size. The pen is then rebuilt from the
      // saved ink, because the ring is a stroke.
      p.setPen(Qt::NoPen);
      p.drawPolygon(QPolygonF({QPointF(12, 1.5), QPointF(7.5, 6.5), QPointF(16.5, 6.5)}));
      p.drawPolygon(QPolygonF({QPointF(12, 22.5), QPointF(7.5, 17.5), QPointF(16.5, 17.5)}));
      p.drawPolygon(QPolygonF({QPointF(1.5, 12), QPointF(6.5, 7.5), QPointF(6.5, 16.5)}));
      p.drawPolygon(QPolygonF({QPointF(22.5, 12), QPointF(17.5, 7.5), QPointF(17.5, 16.5)}));
      p.setPen(QPen(ink, kStroke));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
      break;
    }
    case Glyph::Snapshot: {
      p.drawRoundedRect(QRectF(2, 7, 20, 13), 2, 2);
      p.setBrush(ink);
      p.drawPolygon(QPolygonF({QPointF(8, 7), QPointF(9.5, 4), QPointF(14.5, 4), QPointF(16, 7)}));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(12, 13.5), 3.6, 3.6);
      p.fillRect(QRectF(17.5, 9, 2, 1.6), ink);
      break;
    }
    case Glyph::Folder: {
      QPainterPath folder;
      folder.moveTo(2, 19.5);
      folder.lineTo(2, 4.5);
      folder.lineTo(9, 4.5);
      folder.lineTo(11, 7);
      folder.lineTo(22, 7);
      folder.lineTo(22, 19.5);
      folder.closeSubpath();
      p.drawPath(folder);
      p.fillRect(QRectF(2, 9.5, 20, 10), ink);
      break;
    }
    case Glyph::Speaker:
      drawSpeaker(p, row.a);
      break;
    case Glyph::Mic:
      drawMic(p, row.a);
      break;
    case Glyph::Letter: {
      QPen pen = p.pen();
      pen.setWidthF(kStroke * 0.9);
      p.setPen(pen);
      p.drawRoundedRect(QRectF(2, 3.5, 20, 17), 3, 3);
      // A row without text would show the frame alone, as fillText draws nothing for an empty
      // string.
      fillText(p, QString::fromLatin1(row.text), QRectF(6, 7, 12, 10));
      break;
    }
    case Glyph::Play: {
      QPainterPath play;
      play.moveTo(7, 4);
      play.lineTo(20, 12);
      play.lineTo(7, 20);
      play.closeSubpath();
      p.setBrush(ink);
      p.drawPath(play);
      break;
    }
    case Glyph::Pause:
      p.fillRect(QRectF(6, 4, 4, 16), ink);
      p.fillRect(QRectF(14, 4, 4, 16), ink);
      break;
    case Glyph::StepFrame: {
      // A bar at the side the step goes to, and a triangle pointing there.
      p.save();
      // The shape is drawn for a step back and mirrored for a step forward: x becomes 24 - x, so
      // the bar at 4 to 7 lands at 17 to 20. Passing true combines this with the painter's scale
      // instead of replacing it.
      if (row.a > 0) p.setTransform(QTransform(-1, 0, 0, 1, kUnits, 0), true);
      p.fillRect(QRectF(4, 5, 3, 14), ink);
      p.setBrush(ink);
      p.drawPolygon(QPolygonF({QPointF(19.5, 5), QPointF(9.5, 12), QPointF(19.5, 19)}));
      p.restore();
      break;
    }
    case Glyph::Speed:
      fillText(p, QString::number(row.a), QRectF(3, 4, 10, 16));
      fillText(p, QStringLiteral("x"), QRectF(14, 11, 7, 8.5));
      break;
    case Glyph::Fraction:
      // A built fraction reads better at this size than the font's "¼".
      fillText(p, QString::number(row.a), QRectF(1, 2, 6, 9.5));
      fillText(p, QString::number(row.b), QRectF(8.5, 12.5, 7, 9.5));
      p.drawLine(QLineF(4.5, 21, 12, 3));
      fillText(p, QStringLiteral("x"), QRectF(16.5, 14, 6.5, 7.5));
      break;
    case Glyph::RecordFile:
      drawFilm(p, row.a);
      break;
    case Glyph::Arrow: {
      // Over the video, not a bar: a dark rim keeps it visible on bright pictures.
      QPainterPath arrow;
      arrow.moveTo(12, 2.5);
      arrow.lineTo(21, 12);
      arrow.lineTo(15.5, 12);
      arrow.lineTo(15.5, 21.5);
      arrow.lineTo(8.5, 21.5);
      arrow.lineTo(8.5, 12);
      arrow.lineTo(3, 12);
      arrow.closeSubpath();
      QTransform turn;
      // Turns the upward arrow about the centre of the square. The y axis points down, so positive
      // angles go clockwise: one quarter turn takes the tip from (12, 2.5) to (21.5, 12).
      turn.translate(12, 12);
      turn.rotate(90.0 * row.a);
      turn.translate(-12, -12);
      const QPainterPath turned = turn.map(arrow);
      p.setPen(QPen(QColor(0, 0, 0, 160), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(ink);
      p.drawPath(turned);
      break;
    }
    case Glyph::Reset: {
      const QRectF ring(4.5, 4.5, 15, 15);
      // The arc runs counter-clockwise from just left of the top round to three o'clock, leaving
      // 100 degrees open for the head.
      const qreal start = 100;
      const qreal sweep = 260;
      p.drawArc(ring, int(start * 16), int(sweep * 16));
      // The head carries on along the ring where the arc stops.
      const qreal end = qDegreesToRadians(start + sweep);
      // Sines are negated because y grows downwards. At 360 degrees the arc stops at (19.5, 12)
      // heading up, so the head has its tip at (19.5, 8.5) and its base at y = 14.5.
      const QPointF at(12 + 7.5 * qCos(end), 12 - 7.5 * qSin(end));
      const QPointF along(-qSin(end), -qCos(end));
      drawArrowHead(p, at + along * 3.5, along, 6);
      break;
    }
    case Glyph::Logout:
      p.drawPolyline(QPolygonF({QPointF(12, 4), QPointF(4, 4), QPointF(4, 20), QPointF(12, 20)}));
      p.drawLine(QLineF(9, 12, 18, 12));
      drawArrowHead(p, QPointF(22, 12), QPointF(1, 0), 5);
      break;
    case Glyph::Grid:
      drawGrid(p, row.a, row.b);
      break;
  }
}

QPixmap draw(const QString &fileName) {
  const int side = ControlImages::sideOf(fileName);
  const Parsed parsed = parse(fileName);
  const GlyphRow &row = rowOf(parsed.control);

  // The glyph goes on a layer of its own first: the cut-outs (film holes,
  // the band under a slash) must show what is behind the picture, not wipe
  // an active tile.
  QImage layer(side, side, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    // The braces end this painter before the layer is read as an image further down.
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / kUnits, side / kUnits);
    // A dim row stays grey under every state, even on the active tile, whose tint depends on the
    // state alone.
    const bool grey = row.dim || parsed.state == State::Disabled;
    p.setPen(QPen(grey ? kGreyInk : kWhiteInk, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    drawGlyph(p, row);
  }

  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  if (parsed.state == State::Active) {
    QPainterPath tile;
    // The half-unit inset keeps the smoothed edge inside the pixmap; the corner radius is 8 on the
    // large side.
    tile.addRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), side / 6.0, side / 6.0);
    painter.fillPath(tile, kActiveTint);
  }
  painter.drawImage(0, 0, layer);
  return pixmap;
}

}  // namespace

// The state is passed through unchecked. The size markers need both underscores, as sideOf and
// parse search for them in that form.
QString ControlImages::controlName(const QString &control, DeviceKind kind, const QString &state) {
  return control + (kind == DeviceKind::Tablet ? QStringLiteral("_48x48_") : QStringLiteral("_32x32_")) + state +
         QStringLiteral(".png");
}

QString ControlImages::forDevice(const QString &phoneName, bool tablet) {
  if (!tablet) return phoneName;
  QString name = phoneName;
  // A name without "32x32" comes back unchanged.
  return name.replace(QLatin1String("32x32"), QLatin1String("48x48"));
}

int ControlImages::sideOf(const QString &fileName) {
  // Tested first, so the phone marker wins even if "iPad" occurs too. "Btn_2X2.png" matches
  // nothing and is 32, while "Btn_3X5.png" is 48 by its exact name.
  if (fileName.contains(QStringLiteral("_32x32_"))) return kPhoneSide;
  if (fileName.contains(QStringLiteral("_48x48_")) || fileName.contains(QStringLiteral("iPad")) ||
      fileName == QStringLiteral("Btn_3X5.png"))
    return kTabletSide;
  return kPhoneSide;
}

QPixmap ControlImages::picture(const QString &fileName, bool rotated) {
  // QPixmap belongs to the GUI thread, and the cache has no lock.
  Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
  static QHash<QString, QPixmap> drawn;
  // The turned picture has its own entry, so both forms of a name can be cached side by side.
  // Entries are not removed, so the cache grows with the number of distinct names.
  const QString key = rotated ? fileName + QStringLiteral("#270") : fileName;
  auto at = drawn.find(key);
  if (at != drawn.end()) return *at;
  QPixmap pixmap = draw(fileName);
  // A quarter turn three times: 3π/2.
  if (rotated) pixmap = pixmap.transformed(QTransform().rotate(270));
  return *drawn.insert(key, pixmap);
}

}  // namespace sb
