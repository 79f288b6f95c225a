/*
 * Paints the logo into a pixmap when the page loads and shows it centred on black, without loading
 * an image file.
 */
#include "Classes/Screens/Sites/LogoPage.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace sb {

namespace {

constexpr int kLogoWidth = 320;
constexpr int kLogoHeight = 120;

// The logo as drawn: the name in white on the client's dark blue.
QPixmap logoPicture() {
  // The picture has a fixed size; the label centres it and does not scale it, so a larger window
  // just shows more black around it.
  QPixmap picture(kLogoWidth, kLogoHeight);
  picture.fill(QColor(16, 40, 80));
  QPainter painter(&picture);
  QFont font(QStringLiteral("Georgia"));
  font.setPixelSize(48);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Sentrova"));
  return picture;
}

}  // namespace

LogoPage::LogoPage(QWidget *parent) : Screen(parent) {}

void LogoPage::viewDidLoad() {
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *image = new QLabel;
  image->setPixmap(logoPicture());
  image->setAlignment(Qt::AlignCenter);
  layout->addWidget(image);
  // The layout owns the label's place; the page keeps the pointer for imageview().
  setImageview(image);
}

void LogoPage::setImageview(QLabel *imageview) { imageview_ = imageview; }

void LogoPage::resizeEvent(QResizeEvent *event) {
  Screen::resizeEvent(event);
  // A resize can come before viewDidLoad() has made the layout, hence the null check.
  if (layout()) layout()->invalidate();
}

}  // namespace sb
