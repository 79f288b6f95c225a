// The stored keys of a record as a table: one row per field, naming its key
// and how its value goes into and out of a dictionary. Texts are stored as
// text and numbers as integers; a stored value of another kind is converted
// (a port stored as a number reads as its decimal text), and one that does
// not convert leaves the field's default.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace sb {

template <class Record>
struct RecordField {
  QString key;
  std::function<QVariant(const Record &)> get;          // an invalid variant: the key is left out
  std::function<void(Record *, const QVariant &)> set;  // only for a key that is present
  std::function<bool(const Record &, const Record &)> equal;
};

template <class Record>
RecordField<Record> textField(const char *key, QString Record::*member) {
  return {QString::fromLatin1(key), [member](const Record &r) { return QVariant(r.*member); },
          [member](Record *r, const QVariant &v) {
            // Containers have no text form; they leave the default.
            if (v.canConvert<QString>()) r->*member = v.toString();
          },
          [member](const Record &a, const Record &b) { return a.*member == b.*member; }};
}

template <class Record, class Number>
RecordField<Record> numberField(const char *key, Number Record::*member) {
  static_assert(std::is_integral_v<Number>, "numbers are stored as integers");
  return {QString::fromLatin1(key), [member](const Record &r) { return QVariant(qlonglong(r.*member)); },
          [member](Record *r, const QVariant &v) {
            bool ok = false;
            const qlonglong value = v.toLongLong(&ok);
            if (ok) r->*member = Number(value);
          },
          [member](const Record &a, const Record &b) { return a.*member == b.*member; }};
}

template <class Record>
RecordField<Record> boolField(const char *key, bool Record::*member) {
  return {QString::fromLatin1(key), [member](const Record &r) { return QVariant(r.*member); },
          [member](Record *r, const QVariant &v) {
            if (v.canConvert<bool>()) r->*member = v.toBool();
          },
          [member](const Record &a, const Record &b) { return a.*member == b.*member; }};
}

// A date that is absent stays out of the dictionary.
template <class Record>
RecordField<Record> dateField(const char *key, QDateTime Record::*member) {
  return {QString::fromLatin1(key),
          [member](const Record &r) { return (r.*member).isValid() ? QVariant((r.*member).toUTC()) : QVariant(); },
          [member](Record *r, const QVariant &v) {
            if (v.type() == QVariant::DateTime && v.toDateTime().isValid()) r->*member = v.toDateTime();
          },
          [member](const Record &a, const Record &b) { return a.*member == b.*member; }};
}

// A list of records stored as a list of their dictionaries. Elements that
// are no dictionaries are skipped, as is a stored value that is no list.
template <class Record, class Element>
RecordField<Record> recordListField(const char *key, std::vector<std::shared_ptr<Element>> Record::*member) {
  return {QString::fromLatin1(key),
          [member](const Record &r) {
            QVariantList list;
            for (const auto &element : r.*member)
              if (element) list << element->getPropertyDic();
            return QVariant(list);
          },
          [member](Record *r, const QVariant &v) {
            std::vector<std::shared_ptr<Element>> elements;
            if (v.type() == QVariant::List) {
              for (const QVariant &element : v.toList())
                if (element.type() == QVariant::Map)
                  elements.push_back(std::make_shared<Element>(Element::initWithDictionary(element.toMap())));
            }
            r->*member = std::move(elements);
          },
          [member](const Record &a, const Record &b) {
            const auto &x = a.*member;
            const auto &y = b.*member;
            if (x.size() != y.size()) return false;
            for (size_t i = 0; i < x.size(); ++i) {
              if (!x[i] || !y[i]) {
                if (x[i] != y[i]) return false;
              } else if (*x[i] != *y[i]) {
                return false;
              }
            }
            return true;
          }};
}

template <class Record>
class RecordFields {
 public:
  RecordFields(std::initializer_list<RecordField<Record>> rows) : rows_(rows) {}

  QStringList keys() const {
    QStringList list;
    for (const auto &row : rows_) list << row.key;
    return list;
  }
  QVariantMap dictionary(const Record &record) const {
    QVariantMap dic;
    for (const auto &row : rows_) {
      const QVariant value = row.get(record);
      if (value.isValid()) dic.insert(row.key, value);
    }
    return dic;
  }
  void assign(Record *record, const QVariantMap &dic) const {
    for (const auto &row : rows_) {
      const auto found = dic.constFind(row.key);
      if (found != dic.constEnd()) row.set(record, *found);
    }
  }
  // A record with the defaults, and the fields the dictionary holds.
  Record fromDictionary(const QVariantMap &dic) const {
    Record record;
    assign(&record, dic);
    return record;
  }
  bool equal(const Record &a, const Record &b) const {
    for (const auto &row : rows_)
      if (!row.equal(a, b)) return false;
    return true;
  }

 private:
  std::vector<RecordField<Record>> rows_;
};

}  // namespace sb
