/*
 * Turns property-list bytes into Qt values and back, with libplist doing the parsing and the
 * formatting. parse() first scans the raw bytes for nesting, one scan for binary data and another
 * for XML, and only then lets libplist build its node tree, which toVariant copies into Qt values.
 * In the other direction fromVariant builds a node tree that toXml and toBinary serialize, and
 * write() saves the XML. Each node tree belongs to the call that made it and is freed when that
 * call returns.
 */
#include "Classes/Platform/PlistStore.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>
#include <memory>

namespace sb {

namespace {

// libplist counts dates from 2001-01-01 00:00:00 UTC.
const QDateTime &plistEpoch() {
  static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  return epoch;
}

// plist_free releases a node with all its children, so only the root of a tree may be held in a
// PlistPtr; a node got from a dict or an array still belongs to that container.
struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Recurses through the tree and assigns `out` only just before returning true, so a failure at any
// depth fails the whole conversion and leaves the caller's value alone. Refusing a null node is
// also how parse() notices that libplist built nothing.
bool toVariant(plist_t node, int depth, QVariant *out) {
  if (!node || depth > PlistStore::kMaxDepth) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      QVariantMap map;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return false;
      bool ok = true;
      // libplist allocates each key for the caller, while the value stays the dict's own. After a
      // failed conversion the loop therefore still runs to the null key that ends it, freeing keys
      // without converting anything more.
      for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (!key) break;
        QVariant converted;
        if (ok && !toVariant(value, depth + 1, &converted)) ok = false;
        if (ok) map.insert(QString::fromUtf8(key), converted);
        free(key);
      }
      free(it);
      if (!ok) return false;
      *out = map;
      return true;
    }
    case PLIST_ARRAY: {
      QVariantList list;
      const uint32_t size = plist_array_get_size(node);
      for (uint32_t i = 0; i < size; ++i) {
        QVariant converted;
        if (!toVariant(plist_array_get_item(node, i), depth + 1, &converted)) return false;
        list << converted;
      }
      *out = list;
      return true;
    }
    case PLIST_STRING: {
      char *text = nullptr;
      plist_get_string_val(node, &text);
      *out = QString::fromUtf8(text ? text : "");
      free(text);
      return true;
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // The integers of our lists are signed 64-bit values.
      *out = qint64(value);
      return true;
    }
    case PLIST_UID: {
      uint64_t value = 0;
      plist_get_uid_val(node, &value);
      *out = qint64(value);
      return true;
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      *out = value;
      return true;
    }
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      *out = value != 0;
      return true;
    }
    case PLIST_DATA: {
      // QByteArray copies the bytes, so the buffer can be freed at once. The length is capped
      // before it is narrowed to int.
      char *bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      *out = QByteArray(bytes ? bytes : "", int(std::min<uint64_t>(length, uint64_t(PlistStore::kMaxFileBytes))));
      free(bytes);
      return true;
    }
    case PLIST_DATE: {
      // Seconds and microseconds are joined into milliseconds: 86400 s and 500000 us give 86400500
      // ms, which is 2001-01-02 00:00:00.500 UTC. Anything finer than a millisecond is dropped.
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      *out = plistEpoch().addMSecs(qint64(sec) * 1000 + usec / 1000);
      return true;
    }
    default:
      return false;
  }
}

// Returns a new node that the caller owns until it is attached to a container, which then frees it
// with itself. Null stands for an invalid date, a kind not handled below or a value deeper than
// kMaxDepth, so the loops test each child before attaching it.
plist_t fromVariant(const QVariant &value, const QStringList &keyOrder, int depth) {
  if (depth > PlistStore::kMaxDepth) return nullptr;
  switch (int(value.type())) {
    case QVariant::Map: {
      const QVariantMap map = value.toMap();
      plist_t dict = plist_new_dict();
      // Listed keys that the map has come first, each once, then the rest in the map's sorted
      // order: for a map with a, b and c, the order "c, x, c" gives c, a, b. The same key order is
      // passed down to every nested dict.
      QStringList keys;
      for (const QString &key : keyOrder)
        if (map.contains(key) && !keys.contains(key)) keys << key;
      for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (!keys.contains(it.key())) keys << it.key();
      for (const QString &key : keys) {
        if (plist_t child = fromVariant(map.value(key), keyOrder, depth + 1))
          plist_dict_set_item(dict, key.toUtf8().constData(), child);
      }
      return dict;
    }
    case QVariant::List:
    case QVariant::StringList: {
      plist_t array = plist_new_array();
      for (const QVariant &element : value.toList())
        if (plist_t child = fromVariant(element, keyOrder, depth + 1)) plist_array_append_item(array, child);
      return array;
    }
    case QVariant::String:
      return plist_new_string(value.toString().toUtf8().constData());
    case QVariant::Bool:
      return plist_new_bool(value.toBool() ? 1 : 0);
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
      // A negative number travels as its 64-bit pattern: -1 becomes 2^64 - 1 here, and the qint64
      // cast in toVariant makes it -1 again.
      return plist_new_uint(uint64_t(value.toLongLong()));
    case QVariant::Double:
      return plist_new_real(value.toDouble());
    case QVariant::ByteArray: {
      const QByteArray bytes = value.toByteArray();
      return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QVariant::DateTime: {
      const QDateTime date = value.toDateTime();
      if (!date.isValid()) return nullptr;
      // For a date 1.5 s before the epoch, ms is -1500: sec becomes -(2499 / 1000) = -2 and the
      // remainder (-1500 + 2000) * 1000 = 500000 us. Plain division would give -1 s and -500000
      // us.
      const qint64 ms = plistEpoch().msecsTo(date);
      // Whole seconds toward minus infinity, so the microseconds stay positive.
      const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
      return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    default:
      return nullptr;
  }
}

// libplist's readers recurse once per level of nesting: a file nested deep
// enough would end the process. These scans find the nesting before it
// parses; a list they cannot follow is refused.
bool xmlNestingWithin(const QByteArray &data, int limit) {
  int depth = 0;
  const char *p = data.constData();
  const char *end = p + data.size();
  while ((p = static_cast<const char *>(memchr(p, '<', size_t(end - p)))) != nullptr) {
    const char *close = static_cast<const char *>(memchr(p, '>', size_t(end - p)));
    if (!close) break;
    const QByteArray tag = QByteArray::fromRawData(p + 1, int(close - p - 1)).trimmed();
    const bool closing = tag.startsWith('/');
    // Cutting at the first space keeps attributes out of the name comparison.
    const QByteArray name = (closing ? tag.mid(1) : tag).split(' ').value(0);
    // A self-closing element holds nothing, so it does not count as a level. An array inside a
    // dict brings the depth to 2, and their closing tags take it back to 0.
    if ((name == "array" || name == "dict") && !tag.endsWith('/')) {
      depth += closing ? -1 : 1;
      if (depth > limit) return false;
    }
    p = close + 1;
  }
  return true;
}

uint64_t bigEndian(const uchar *p, int size) {
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | p[i];
  return value;
}

// Containers name their children by object number, and the offset table turns a number into a byte
// position. One object can thus be reached along several paths, or from inside itself, so the
// depth has to be found by walking the references.
bool binaryNestingWithin(const QByteArray &data, int limit) {
  const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
  const uint64_t size = uint64_t(data.size());
  if (size < 8 + 32) return false;
  const uchar *trailer = bytes + size - 32;
  const int offsetSize = trailer[6], refSize = trailer[7];
  const uint64_t objects = bigEndian(trailer + 8, 8), top = bigEndian(trailer + 16, 8),
                 table = bigEndian(trailer + 24, 8);
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objects == 0 || objects > size ||
      top >= objects || table >= size || (size - 32 - table) / uint64_t(offsetSize) < objects)
    return false;
  const auto offsetOf = [&](uint64_t object) {
    return bigEndian(bytes + table + object * uint64_t(offsetSize), offsetSize);
  };
  // Container children: refs that follow the marker (and a longer count).
  const auto children = [&](uint64_t object, std::vector<uint64_t> *out) {
    const uint64_t at = offsetOf(object);
    if (at >= table) return false;
    const uchar marker = bytes[at];
    const int kind = marker >> 4;
    if (kind != 0xA && kind != 0xC && kind != 0xD) return true;
    // The low four bits hold the count, or 15 when an integer object with the real count follows.
    // Marker 0xD3 is a dict of 3 pairs, so 6 refs; the bytes DF 10 14 give a width of 1 and a
    // count of 20, so 40 refs starting at at + 3.
    uint64_t count = marker & 0x0F, pos = at + 1;
    if (count == 0x0F) {
      if (pos >= table || (bytes[pos] >> 4) != 0x1) return false;
      const int width = 1 << (bytes[pos] & 0x0F);
      if (width > 8 || pos + 1 + uint64_t(width) > table) return false;
      count = bigEndian(bytes + pos + 1, width);
      pos += 1 + uint64_t(width);
    }
    const uint64_t refs = kind == 0xD ? count * 2 : count;
    // Dividing the room left avoids a product that could overflow. The count is tested by itself
    // as well, because doubling a huge one for a dict could wrap to a small number.
    if (count > size || refs > (table - pos) / uint64_t(refSize)) return false;
    for (uint64_t i = 0; i < refs; ++i) {
      const uint64_t ref = bigEndian(bytes + pos + i * uint64_t(refSize), refSize);
      if (ref >= objects) return false;
      out->push_back(ref);
    }
    return true;
  };
  // Depth-first with an explicit stack; an object met again on its own path
  // is a loop.
  std::vector<uchar> onPath(size_t(objects), 0);
  std::vector<std::pair<uint64_t, std::vector<uint64_t>>> path;
  std::vector<uint64_t> first;
  if (!children(top, &first)) return false;
  path.emplace_back(top, std::move(first));
  onPath[size_t(top)] = 1;
  uint64_t visits = 0;
  while (!path.empty()) {
    // Shared containers are walked again for each path that leads to them, which can multiply
    // quickly without any loop, so the total number of steps is bounded by the file's size.
    if (++visits > 4 * size) return false;
    auto &frame = path.back();
    // With its children done, the object leaves the path and may be met again elsewhere without
    // counting as a loop.
    if (frame.second.empty()) {
      onPath[size_t(frame.first)] = 0;
      path.pop_back();
      continue;
    }
    // The number is copied out before the path grows: emplace_back may move the frames, and
    // `frame` would then dangle.
    const uint64_t next = frame.second.back();
    frame.second.pop_back();
    if (onPath[size_t(next)]) return false;
    std::vector<uint64_t> grand;
    if (!children(next, &grand)) return false;
    if (grand.empty()) continue;
    // With a limit of 32, the path may hold 32 filled containers. Values in the innermost one are
    // then at depth 32, the deepest that toVariant still takes.
    if (int(path.size()) >= limit) return false;
    onPath[size_t(next)] = 1;
    path.emplace_back(next, std::move(grand));
  }
  return true;
}

}  // namespace

bool PlistStore::parse(const QByteArray &data, QVariant *root) {
  // The size limit also ensures that the length fits the uint32_t passed to libplist.
  if (data.isEmpty() || data.size() > kMaxFileBytes) return false;
  const bool binary = data.startsWith("bplist00");
  if (binary ? !binaryNestingWithin(data, kMaxDepth) : !xmlNestingWithin(data, kMaxDepth)) return false;
  plist_t node = nullptr;
  plist_from_memory(data.constData(), uint32_t(data.size()), &node);
  const PlistPtr owned(node);
  QVariant converted;
  if (!toVariant(node, 0, &converted)) return false;
  *root = converted;
  return true;
}

bool PlistStore::read(const QString &path, QVariant *root) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) return false;
  // Asking for one byte more than the limit lets parse() refuse a file that grew after its size
  // was checked, instead of parsing a truncated one.
  return parse(file.read(kMaxFileBytes + 1), root);
}

QByteArray PlistStore::toXml(const QVariant &root, const QStringList &keyOrder) {
  const PlistPtr node(fromVariant(root, keyOrder, 0));
  if (!node) return QByteArray();
  char *xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node.get(), &xml, &length);
  QByteArray text(xml ? xml : "", xml ? int(length) : 0);
  // The text has been copied into the QByteArray by now; the buffer is libplist's and goes back
  // through its own function.
  plist_to_xml_free(xml);
  return text;
}

QByteArray PlistStore::toBinary(const QVariant &root, const QStringList &keyOrder) {
  const PlistPtr node(fromVariant(root, keyOrder, 0));
  if (!node) return QByteArray();
  char *bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(node.get(), &bin, &length);
  QByteArray bytes(bin ? bin : "", bin ? int(length) : 0);
  plist_to_bin_free(bin);
  return bytes;
}

bool PlistStore::write(const QString &path, const QVariant &root, const QStringList &keyOrder) {
  const QByteArray xml = toXml(root, keyOrder);
  // Checked before the folder is made, so a root that cannot be stored leaves the disk as it was.
  if (xml.isEmpty()) return false;
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) return false;
  QSaveFile file(info.absoluteFilePath());
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(xml) != xml.size()) {
    // Cancelling discards the temporary file, so a partly written list never takes the place of
    // the one at `path`.
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace sb
