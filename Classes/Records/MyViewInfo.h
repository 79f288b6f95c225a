// A My View: a named camera set put together from cameras of several sites.
// The session bridge renames, reorders and removes cameras of a view it
// holds while the view's owner still holds it, so the parts of a view are
// shared.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <vector>

namespace sb {

// One camera inside a view; the identifiers are decimal texts.
struct MyViewCameraInfo {
  QString rsCentralID;  // the recording server that records the camera
  QString rsLocalID;
  QString camCentralID;
  QString camLocalID;
  int32_t cameraOrder = 0;  // position in the view, counted over all its servers
  QString cameraName;

  static QStringList getKeys();
  QVariantMap getPropertyDic() const;
  static MyViewCameraInfo initWithDictionary(const QVariantMap &dic);

  bool operator==(const MyViewCameraInfo &other) const;
  bool operator!=(const MyViewCameraInfo &other) const { return !(*this == other); }
};

// One server inside a view.
struct MyViewServerInfo {
  QString serverID;  // the serverID of the site it was reached through
  QString userName;  // userName_P2P of a site reached by server ID, else userName
  std::vector<std::shared_ptr<MyViewCameraInfo>> cameraList;

  static QStringList getKeys();
  // The stored form: "cameraList" holds the cameras' dictionaries.
  QVariantMap getPropertyDic() const;
  // "cameraList" is read as a list of camera dictionaries; anything else
  // there gives no cameras.
  static MyViewServerInfo initWithDictionary(const QVariantMap &dic);

  // Same texts and equal cameras in the same order.
  bool operator==(const MyViewServerInfo &other) const;
  bool operator!=(const MyViewServerInfo &other) const { return !(*this == other); }
};

struct MyViewInfo {
  QString viewName;
  std::vector<std::shared_ptr<MyViewServerInfo>> serverList;
  int32_t myViewLayoutType = 0;

  static QStringList getKeys();
  // The stored form: "serverList" holds the servers' dictionaries, each
  // with its cameras' dictionaries.
  QVariantMap getPropertyDic() const;
  static MyViewInfo initWithDictionary(const QVariantMap &dic);

  // A copy that later edits of this view do not reach: new server and
  // camera records holding the same values.
  std::shared_ptr<MyViewInfo> deepCopy() const;

  bool operator==(const MyViewInfo &other) const;
  bool operator!=(const MyViewInfo &other) const { return !(*this == other); }
};

}  // namespace sb
