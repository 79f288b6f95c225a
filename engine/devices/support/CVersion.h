// A protocol version written as dotted numbers ("2.1.4.0"), compared part by
// part as numbers, so 10.0.0.0 is newer than 9.9.9.9.
#pragma once

#include <deque>
#include <string>

// The protocol versions the engine knows. The first three are the first
// generation's; the dispatcher offers the second generation's five, in this
// order, when it opens an event session, and the management agent requires
// the newest. Never destroyed: the library's threads may still compare
// with them while the program exits.
inline const std::string &VERSION_1_0_0_0 = *new std::string("1.0.0.0");
inline const std::string &VERSION_1_0_0_3 = *new std::string("1.0.0.3");
inline const std::string &VERSION_1_0_0_4 = *new std::string("1.0.0.4");
inline const std::string &VERSION_2_0_0_0 = *new std::string("2.0.0.0");
inline const std::string &VERSION_2_1_0_0 = *new std::string("2.1.0.0");
inline const std::string &VERSION_2_1_2_0 = *new std::string("2.1.2.0");
inline const std::string &VERSION_2_1_3_0 = *new std::string("2.1.3.0");
inline const std::string &VERSION_2_1_4_0 = *new std::string("2.1.4.0");

class CVersion {
 public:
  // Every caller expects four parts.
  static constexpr int kDefaultPartCount = 4;

  // Empty text: a version that is not valid and has no parts.
  explicit CVersion(const std::string &text = std::string(), int count = kDefaultPartCount);
  CVersion(const CVersion &other) = default;
  virtual ~CVersion() = default;

  // Copies by text: the copy takes the source's part count and parses the
  // source's dotted text again, so a partly read version becomes a valid one
  // of fewer parts.
  CVersion &operator=(const CVersion &other);

  // True when the last parse read every expected part.
  bool IsValid() const { return valid; }
  // The parts read, dot-separated; empty for a version without parts.
  std::string ToString() const;
  // Expected parts; after a failed parse, the parts actually read.
  int GetCount() const { return count; }
  const std::deque<int> &GetNumbers() const { return numbers; }

  // The first position where the two differ decides; positions beyond the
  // shorter of the two part counts are not looked at.
  bool operator>(const CVersion &other) const;
  bool operator<(const CVersion &other) const;
  bool operator>=(const CVersion &other) const;

 private:
  void Parse(const std::string &text);
  // -1, 0 or 1 at the first differing position.
  int Compare(const CVersion &other) const;

  std::deque<int> numbers;
  bool valid = false;
  int count = 0;
};
