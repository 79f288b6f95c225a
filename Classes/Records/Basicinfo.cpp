#include "Classes/Records/Basicinfo.h"

#include "Classes/Records/RecordFields.h"

namespace sb {

namespace {

const RecordFields<Basicinfo> &fields() {
  static const RecordFields<Basicinfo> table{
      textField("email", &Basicinfo::email),
      textField("password", &Basicinfo::password),
      boolField("autoLogin", &Basicinfo::autoLogin),
  };
  return table;
}

}  // namespace

QStringList Basicinfo::getKeys() { return fields().keys(); }

QVariantMap Basicinfo::getPropertyDic() const { return fields().dictionary(*this); }

Basicinfo Basicinfo::initWithDictionary(const QVariantMap &dic) { return fields().fromDictionary(dic); }

QStringList Basicinfo::secretKeys() { return {QStringLiteral("password")}; }

bool Basicinfo::operator==(const Basicinfo &other) const { return fields().equal(*this, other); }

}  // namespace sb
