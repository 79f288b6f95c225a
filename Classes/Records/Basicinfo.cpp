/*
 * Turns the account record into a variant map and back and compares records, all through one field
 * table, so a field missing there is missing from each.
 */
#include "Classes/Records/Basicinfo.h"

#include "Classes/Records/RecordFields.h"

namespace sb {

namespace {

const RecordFields<Basicinfo> &basicinfoFields() {
  static const RecordFields<Basicinfo> table{
      textField("email", &Basicinfo::email),
      textField("password", &Basicinfo::password),
      boolField("autoLogin", &Basicinfo::autoLogin),
  };
  return table;
}

}  // namespace

QStringList Basicinfo::getKeys() { return basicinfoFields().keys(); }

QVariantMap Basicinfo::getPropertyDic() const { return basicinfoFields().dictionary(*this); }

Basicinfo Basicinfo::initWithDictionary(const QVariantMap &dic) { return basicinfoFields().fromDictionary(dic); }

// Kept apart from the table: the string must match the key given there.
QStringList Basicinfo::secretKeys() { return {QStringLiteral("password")}; }

bool Basicinfo::operator==(const Basicinfo &other) const { return basicinfoFields().equal(*this, other); }

}  // namespace sb
