// One entry of an event-id translation table: the source ids EventFrom to
// EventFrom + Count (inclusive) translate by a fixed offset onto EventTo and on.
#pragma once

#include <cstdint>

namespace rosdk {

class CEvent_Transfer {
 public:
  // One id: (id, to).
  CEvent_Transfer(int32_t id, int32_t to);
  // A range: (first, last, to).
  CEvent_Transfer(int32_t first, int32_t last, int32_t to);
  virtual ~CEvent_Transfer() = default;
  CEvent_Transfer(const CEvent_Transfer&) = default;
  CEvent_Transfer& operator=(const CEvent_Transfer&) = default;

  // By EventFrom, then by Count. Two entries with one EventFrom must
  // translate it alike; comparing two that do not is a programming error.
  bool operator<(const CEvent_Transfer& OperandR) const;

  bool Covers(int32_t id) const;
  // Meaningful only for an id the entry covers.
  int32_t Translate(int32_t id) const;
  // The last id covered, and the offset source - target, wide enough for any Count.
  int64_t Last() const { return int64_t{EventFrom} + Count; }
  int64_t Offset() const { return int64_t{EventFrom} - EventTo; }

  int32_t EventFrom;
  int32_t EventTo;
  int32_t Count;
};

}  // namespace rosdk
