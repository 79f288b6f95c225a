#include "Classes/Records/Eventinfo.h"

#include "Classes/Records/RecordFields.h"

namespace sb {

namespace {

const RecordFields<Eventinfo> &fields() {
  static const RecordFields<Eventinfo> table{
      textField("eventType", &Eventinfo::eventType),   textField("serverID", &Eventinfo::serverID),
      textField("cameraID", &Eventinfo::cameraID),     textField("username", &Eventinfo::username),
      dateField("eventDate", &Eventinfo::eventDate),   textField("eventMsg", &Eventinfo::eventMsg),
      numberField("isNotRead", &Eventinfo::isNotRead),
  };
  return table;
}

}  // namespace

QStringList Eventinfo::getKeys() { return fields().keys(); }

QVariantMap Eventinfo::getPropertyDic() const { return fields().dictionary(*this); }

Eventinfo Eventinfo::initWithDictionary(const QVariantMap &dic) { return fields().fromDictionary(dic); }

bool Eventinfo::operator==(const Eventinfo &other) const { return fields().equal(*this, other); }

}  // namespace sb
