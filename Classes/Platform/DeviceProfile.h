// The device the screens lay themselves out for. The phone's screens come in
// 320×480 and 320×568 points, the tablet's in 768×1024; the desktop client
// starts as the tablet unless the setting "deviceProfile" (user defaults, or
// the SENTROVA_DEVICE_PROFILE environment variable, which wins) names
// another: "phone", "phone568" or "tablet". Rotating swaps width and height;
// a profile is landscape when it is wider than high.
#pragma once

#include <QObject>
#include <QSize>
#include <QString>

namespace sb {

class DeviceProfile : public QObject {
  Q_OBJECT

 public:
  enum class Kind { Phone, PhoneTall, Tablet };

  // The one instance (made on first use, on the main thread).
  static DeviceProfile *instance();

  // The kind a setting's text names; `fallback` for any other text.
  static Kind kindFromName(const QString &name, Kind fallback = Kind::Tablet);
  static QString nameOfKind(Kind kind);
  // The portrait size of a kind, in points.
  static QSize portraitSize(Kind kind);

  Kind kind() const { return kind_; }
  bool isTablet() const { return kind_ == Kind::Tablet; }
  // Portrait or landscape size as it is now.
  QSize size() const;
  bool isLandscape() const { return size().width() > size().height(); }
  // What the screens hand their pages: 1 portrait, 4 landscape.
  int orientationCode() const { return isLandscape() ? 4 : 1; }

  // Switches kind (keeping the orientation) or orientation; each emits
  // changed() when something changed.
  void setKind(Kind kind);
  void setLandscape(bool landscape);
  void rotate() { setLandscape(!isLandscape()); }

 Q_SIGNALS:
  void changed();

 private:
  explicit DeviceProfile(Kind kind) : kind_(kind) {}

  Kind kind_;
  bool landscape_ = false;
};

}  // namespace sb
