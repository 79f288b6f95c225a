#include "Classes/Records/MyViewInfo.h"

#include <QVariantList>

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

const RecordFields<MyViewServerInfo> &serverFields() {
  static const RecordFields<MyViewServerInfo> table{
      textField("serverID", &MyViewServerInfo::serverID),
      textField("userName", &MyViewServerInfo::userName),
  };
  return table;
}

const RecordFields<MyViewInfo> &viewFields() {
  static const RecordFields<MyViewInfo> table{
      textField("viewName", &MyViewInfo::viewName),
      numberField("myViewLayoutType", &MyViewInfo::myViewLayoutType),
  };
  return table;
}

const QString kCameraList = QStringLiteral("cameraList");
const QString kServerList = QStringLiteral("serverList");

// Dictionaries of a stored list, built into records; elements that are no
// dictionaries are skipped.
template <class Record>
std::vector<std::shared_ptr<Record>> recordsOf(const QVariant &list) {
  std::vector<std::shared_ptr<Record>> records;
  if (list.type() != QVariant::List) return records;
  for (const QVariant &element : list.toList()) {
    if (element.type() != QVariant::Map) continue;
    records.push_back(std::make_shared<Record>(Record::initWithDictionary(element.toMap())));
  }
  return records;
}

template <class Record>
QVariantList dictionariesOf(const std::vector<std::shared_ptr<Record>> &records) {
  QVariantList list;
  for (const auto &record : records)
    if (record) list << record->getPropertyDic();
  return list;
}

template <class Record>
bool sameRecords(const std::vector<std::shared_ptr<Record>> &a, const std::vector<std::shared_ptr<Record>> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i] || !b[i]) {
      if (a[i] != b[i]) return false;
    } else if (*a[i] != *b[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

QStringList MyViewCameraInfo::getKeys() { return cameraFields().keys(); }

QVariantMap MyViewCameraInfo::getPropertyDic() const { return cameraFields().dictionary(*this); }

MyViewCameraInfo MyViewCameraInfo::initWithDictionary(const QVariantMap &dic) {
  MyViewCameraInfo record;
  cameraFields().assign(&record, dic);
  return record;
}

bool MyViewCameraInfo::operator==(const MyViewCameraInfo &other) const { return cameraFields().equal(*this, other); }

QStringList MyViewServerInfo::getKeys() {
  return {QStringLiteral("serverID"), QStringLiteral("userName"), kCameraList};
}

QVariantMap MyViewServerInfo::getPropertyDic() const {
  QVariantMap dic = serverFields().dictionary(*this);
  dic.insert(kCameraList, dictionariesOf(cameraList));
  return dic;
}

MyViewServerInfo MyViewServerInfo::initWithDictionary(const QVariantMap &dic) {
  MyViewServerInfo record;
  serverFields().assign(&record, dic);
  record.cameraList = recordsOf<MyViewCameraInfo>(dic.value(kCameraList));
  return record;
}

bool MyViewServerInfo::operator==(const MyViewServerInfo &other) const {
  return serverFields().equal(*this, other) && sameRecords(cameraList, other.cameraList);
}

QStringList MyViewInfo::getKeys() {
  return {QStringLiteral("viewName"), kServerList, QStringLiteral("myViewLayoutType")};
}

QVariantMap MyViewInfo::getPropertyDic() const {
  QVariantMap dic = viewFields().dictionary(*this);
  dic.insert(kServerList, dictionariesOf(serverList));
  return dic;
}

MyViewInfo MyViewInfo::initWithDictionary(const QVariantMap &dic) {
  MyViewInfo record;
  viewFields().assign(&record, dic);
  record.serverList = recordsOf<MyViewServerInfo>(dic.value(kServerList));
  return record;
}

std::shared_ptr<MyViewInfo> MyViewInfo::deepCopy() const {
  auto copy = std::make_shared<MyViewInfo>();
  copy->viewName = viewName;
  copy->myViewLayoutType = myViewLayoutType;
  for (const auto &server : serverList) {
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

bool MyViewInfo::operator==(const MyViewInfo &other) const {
  return viewFields().equal(*this, other) && sameRecords(serverList, other.serverList);
}

}  // namespace sb
