/*
 * Reads dotted text into numbers and compares versions by position. Construction and assignment
 * both go through Parse, which lowers count to the parts read when it fails.
 */
#include "engine/devices/support/CVersion.h"

#include <algorithm>
#include <sstream>

CVersion::CVersion(const std::string &text, int count) : count(count) { Parse(text); }

CVersion &CVersion::operator=(const CVersion &other) {
  // Taken before anything changes, so assigning a version to itself is the
  // same as parsing its own text again.
  const std::string text = other.ToString();
  // Must come before Parse, which reads up to count parts.
  count = other.count;
  Parse(text);
  return *this;
}

void CVersion::Parse(const std::string &text) {
  numbers.clear();
  valid = true;
  std::istringstream in(text);
  // With "2.1" and count 4, the separator stays blank after the 1, so the loop ends with two
  // numbers, valid false and count 2.
  for (int i = 0; i < count; ++i) {
    int part = 0;
    if (!(in >> part) || part < 0) {
      valid = false;
      break;
    }
    numbers.push_back(part);
    // Stays a blank when nothing follows the number.
    char separator = ' ';
    in >> separator;
    if (separator != '.' && i != count - 1) {
      valid = false;
      break;
    }
  }
  if (!valid) count = static_cast<int>(numbers.size());
}

std::string CVersion::ToString() const {
  std::string text;
  const int parts = std::min<int>(count, static_cast<int>(numbers.size()));
  for (int i = 0; i < parts; ++i) {
    if (i) text += '.';
    text += std::to_string(numbers[i]);
  }
  return text;
}

int CVersion::Compare(const CVersion &other) const {
  const int positions = std::min(
      {static_cast<int>(numbers.size()), static_cast<int>(other.numbers.size()), std::min(count, other.count)});
  for (int i = 0; i < positions; ++i) {
    if (numbers[i] != other.numbers[i]) return numbers[i] > other.numbers[i] ? 1 : -1;
  }
  return 0;
}

bool CVersion::operator>(const CVersion &other) const { return Compare(other) > 0; }

bool CVersion::operator<(const CVersion &other) const { return Compare(other) < 0; }

bool CVersion::operator>=(const CVersion &other) const { return *this > other || !(*this < other); }
