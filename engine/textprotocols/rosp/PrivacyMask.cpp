/*
 * Parses privacy mask texts into one mask per device and scales the rectangles to an output size.
 * Parsing adds each rectangle in view coordinates; the mask keeps that original beside a scaled
 * copy, and a change of output size rebuilds the copies. Both ways into the parser share the same
 * code and differ only in how they report a bad text.
 */
#include "engine/textprotocols/rosp/PrivacyMask.h"

#include <cstdlib>
#include <limits>

#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

const char kMaskDeviceCountKey[] = "PrivacyMask_DeviceCount:";
const char kMaskDeviceIdKey[] = "PrivacyMask%04d_DeviceID:";
const char kViewSizeXKey[] = "PrivacyMask%04d_ViewSizeX:";
const char kViewSizeYKey[] = "PrivacyMask%04d_ViewSizeY:";
const char kRectCountKey[] = "PrivacyMask%04d_RectSizeInRgn:";
const char kRectLeftKey[] = "PrivacyMask%04d_RgnRect%04d_Left:";
const char kRectTopKey[] = "PrivacyMask%04d_RgnRect%04d_Top:";
const char kRectRightKey[] = "PrivacyMask%04d_RgnRect%04d_Right:";
const char kRectBottomKey[] = "PrivacyMask%04d_RgnRect%04d_Bottom:";

int32_t ClampToInt32(double value) {
  // The negated comparison also catches NaN, which compares false with everything and ends up as
  // the minimum.
  if (!(value > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

int32_t AbsDiff(int32_t a, int32_t b) {
  // Subtracts in 64 bits, since the distance between two 32-bit values can need 33: from
  // -2147483648 to 2147483647 it is 4294967295, which is then held at 2147483647.
  int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
  if (d < 0) d = -d;
  return d > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(d);
}

// Throws at the first bad value and may leave devices already stored in the map, so cleaning up is
// left to the caller.
void ParseInto(const std::string& text, PrivacyMaskMap& map) {
  const uint32_t limit = TextProtocols::settings().maxTextCount;
  std::string key;
  uint64_t count = FindUInt64(text, kMaskDeviceCountKey);
  if (count > limit) throw exceptionBadValue("privacy mask count");
  for (int i = 0; i < static_cast<int>(count); ++i) {
    int32_t deviceId = FindInt(text, FormatString(&key, kMaskDeviceIdKey, i));
    PrivacySize view;
    view.width = static_cast<int32_t>(FindUInt64(text, FormatString(&key, kViewSizeXKey, i)));
    view.height = static_cast<int32_t>(FindUInt64(text, FormatString(&key, kViewSizeYKey, i)));
    PrivacyMask mask(view);
    uint64_t rects = FindUInt64(text, FormatString(&key, kRectCountKey, i));
    if (rects > limit) throw exceptionBadValue("privacy rectangle count");
    for (int j = 0; j < static_cast<int>(rects); ++j) {
      int32_t left = FindInt(text, FormatString(&key, kRectLeftKey, i, j));
      int32_t top = FindInt(text, FormatString(&key, kRectTopKey, i, j));
      int32_t right = FindInt(text, FormatString(&key, kRectRightKey, i, j));
      int32_t bottom = FindInt(text, FormatString(&key, kRectBottomKey, i, j));
      PrivacyRect rect;
      rect.left = left;
      rect.top = top;
      // The text gives edges while the record keeps sizes: left 20 and right 50 give a width of
      // 30.
      rect.width = AbsDiff(left, right);
      rect.height = AbsDiff(top, bottom);
      mask.AddRect(rect);
    }
    // Stored only once all its rectangles are read. A device id that occurs twice keeps the later
    // mask.
    map[deviceId] = mask;
  }
}

}  // namespace

PrivacyMask::PrivacyMask(PrivacySize viewSize) : m_view(viewSize), m_output(viewSize) {}

PrivacyRect PrivacyMask::Scale(const PrivacyRect& rect) const {
  // A zero view size cannot be scaled from: the rectangle stays as received
  // and the painter clips it to the picture.
  if (m_output == m_view || m_view.width == 0 || m_view.height == 0) return rect;
  // A view 640 wide shown at 1280 gives a factor of 2, so left 20 becomes 40. Fractions are cut
  // toward zero.
  const double sx = static_cast<double>(m_output.width) / m_view.width;
  const double sy = static_cast<double>(m_output.height) / m_view.height;
  PrivacyRect out;
  out.left = ClampToInt32(rect.left * sx);
  out.top = ClampToInt32(rect.top * sy);
  out.width = ClampToInt32(rect.width * sx);
  out.height = ClampToInt32(rect.height * sy);
  return out;
}

// Both lists grow together, so an index means the same rectangle in each.
void PrivacyMask::AddRect(const PrivacyRect& rect) {
  m_rects.push_back(rect);
  m_scaled.push_back(Scale(rect));
}

PrivacySize PrivacyMask::SetOutputSize(PrivacySize size) {
  if (size != m_output) {
    m_output = size;
    m_scaled.clear();
    // Scales from the received rectangles and not from the last scaled ones, so rounding does not
    // add up over repeated size changes.
    for (const PrivacyRect& r : m_rects) m_scaled.push_back(Scale(r));
  }
  return m_output;
}

PrivacyMaskMap::PrivacyMaskMap(const std::string& text) { ParseInto(text, *this); }

bool ParsePrivacyMaskText(const std::string& text, PrivacyMaskMap* map) {
  map->clear();
  try {
    ParseInto(text, *map);
    return true;
  } catch (const RpReplyError&) {
    // Removes the devices read before the error, so the caller never sees half a text.
    map->clear();
    return false;
  }
}
