/*
 * Stores, reads back and compares an event through one table with a row per field. A member
 * without a row there would be neither stored, restored nor compared.
 */
#include "Classes/Records/Eventinfo.h"

#include "Classes/Records/RecordFields.h"

namespace sb {

namespace {

const RecordFields<Eventinfo> &eventinfoFields() {
  // Built on the first call and reused afterwards; the row order is the order getKeys returns.
  static const RecordFields<Eventinfo> table{
      textField("eventType", &Eventinfo::eventType),   textField("serverID", &Eventinfo::serverID),
      textField("cameraID", &Eventinfo::cameraID),     textField("username", &Eventinfo::username),
      dateField("eventDate", &Eventinfo::eventDate),   textField("eventMsg", &Eventinfo::eventMsg),
      numberField("isNotRead", &Eventinfo::isNotRead),
  };
  return table;
}

}  // namespace

QStringList Eventinfo::getKeys() { return eventinfoFields().keys(); }

QVariantMap Eventinfo::getPropertyDic() const { return eventinfoFields().dictionary(*this); }

// An empty dictionary gives the defaults, so isNotRead is then 1.
Eventinfo Eventinfo::initWithDictionary(const QVariantMap &dic) { return eventinfoFields().fromDictionary(dic); }

bool Eventinfo::operator==(const Eventinfo &other) const { return eventinfoFields().equal(*this, other); }

}  // namespace sb
