// Privacy-mask rectangles of the recorder's devices.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PrivacyRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t height = 0;
  int32_t width = 0;
};

struct PrivacySize {
  int32_t height = 0;
  int32_t width = 0;
  bool operator==(const PrivacySize& o) const { return height == o.height && width == o.width; }
  bool operator!=(const PrivacySize& o) const { return !(*this == o); }
};

class PrivacyMask {
 public:
  PrivacyMask() = default;
  explicit PrivacyMask(PrivacySize viewSize);

  void AddRect(const PrivacyRect& rect);
  PrivacySize SetOutputSize(PrivacySize size);
  size_t RectCount() const { return m_rects.size(); }
  PrivacyRect RectAt(size_t index) const { return m_scaled.at(index); }
  PrivacySize ViewSize() const { return m_view; }
  PrivacySize OutputSize() const { return m_output; }

 private:
  PrivacyRect Scale(const PrivacyRect& rect) const;

  PrivacySize m_view;
  PrivacySize m_output;
  std::vector<PrivacyRect> m_rects;
  std::vector<PrivacyRect> m_scaled;
};

class PrivacyMaskMap : public std::map<int32_t, PrivacyMask> {
 public:
  PrivacyMaskMap() = default;
  // Throws on a missing or non-numeric value, or a count over the limit.
  explicit PrivacyMaskMap(const std::string& text);
};

// Reads a privacy-mask text into `map` (emptied first). False on a missing or
// non-numeric value or a count over the limit; the map is then left empty.
bool ParsePrivacyMaskText(const std::string& text, PrivacyMaskMap* map);
