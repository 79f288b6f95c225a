/*
 * Stores, reads back and compares a view on three nested levels, each with its own field table.
 * The list rows of the view and server tables call the element type's own getPropertyDic,
 * initWithDictionary and comparison, so one call on a view works down through its servers to their
 * cameras. deepCopy does not use the tables and builds the new records itself.
 */
#include "Classes/Records/MyViewInfo.h"

#include "Classes/Records/RecordFields.h"

namespace sb {

namespace {

const RecordFields<MyViewCameraInfo> &cameraFields() {
  static const RecordFields<MyViewCameraInfo> table{
      textField("rsCentralID", &MyViewCameraInfo::rsCentralID),
      textField("rsLocalID", &MyViewCameraInfo::rsLocalID),
      textField("camCentralID", &MyViewCameraInfo::camCentralID),
      textField("camLocalID", &MyViewCameraInfo::camLocalID),
      numberField("cameraOrder", &MyViewCameraInfo::cameraOrder),
      textField("cameraName", &MyViewCameraInfo::cameraName),
  };
  return table;
}

// A null camera pointer is skipped when the list is stored but counts when lists are compared, so
// a server holding one does not equal its own read-back copy.
const RecordFields<MyViewServerInfo> &serverFields() {
  static const RecordFields<MyViewServerInfo> table{
      textField("serverID", &MyViewServerInfo::serverID),
      textField("userName", &MyViewServerInfo::userName),
      recordListField("cameraList", &MyViewServerInfo::cameraList),
  };
  return table;
}

const RecordFields<MyViewInfo> &viewFields() {
  static const RecordFields<MyViewInfo> table{
      textField("viewName", &MyViewInfo::viewName),
      recordListField("serverList", &MyViewInfo::serverList),
      numberField("myViewLayoutType", &MyViewInfo::myViewLayoutType),
  };
  return table;
}

}  // namespace

QStringList MyViewCameraInfo::getKeys() { return cameraFields().keys(); }

QVariantMap MyViewCameraInfo::getPropertyDic() const { return cameraFields().dictionary(*this); }

MyViewCameraInfo MyViewCameraInfo::initWithDictionary(const QVariantMap &dic) {
  return cameraFields().fromDictionary(dic);
}

bool MyViewCameraInfo::operator==(const MyViewCameraInfo &other) const { return cameraFields().equal(*this, other); }

QStringList MyViewServerInfo::getKeys() { return serverFields().keys(); }

QVariantMap MyViewServerInfo::getPropertyDic() const { return serverFields().dictionary(*this); }

MyViewServerInfo MyViewServerInfo::initWithDictionary(const QVariantMap &dic) {
  return serverFields().fromDictionary(dic);
}

bool MyViewServerInfo::operator==(const MyViewServerInfo &other) const { return serverFields().equal(*this, other); }

QStringList MyViewInfo::getKeys() { return viewFields().keys(); }

QVariantMap MyViewInfo::getPropertyDic() const { return viewFields().dictionary(*this); }

MyViewInfo MyViewInfo::initWithDictionary(const QVariantMap &dic) { return viewFields().fromDictionary(dic); }

// View and server members are copied by name, so a new member in either struct needs a line here
// as well as a table row. A new camera member comes along by itself.
std::shared_ptr<MyViewInfo> MyViewInfo::deepCopy() const {
  // Copying the whole struct would copy only the shared pointers, and a camera renamed in one view
  // would then change in the other.
  auto copy = std::make_shared<MyViewInfo>();
  copy->viewName = viewName;
  copy->myViewLayoutType = myViewLayoutType;
  for (const auto &server : serverList) {
    // Null servers, and null cameras below, are dropped, so the copy's lists can be shorter than
    // the originals.
    if (!server) continue;
    auto serverCopy = std::make_shared<MyViewServerInfo>();
    serverCopy->serverID = server->serverID;
    serverCopy->userName = server->userName;
    for (const auto &camera : server->cameraList)
      if (camera) serverCopy->cameraList.push_back(std::make_shared<MyViewCameraInfo>(*camera));
    copy->serverList.push_back(serverCopy);
  }
  return copy;
}

bool MyViewInfo::operator==(const MyViewInfo &other) const { return viewFields().equal(*this, other); }

}  // namespace sb
