/*
 * Checks a pool that lends byte buffers to images and takes each back when the last image sharing
 * it goes. Pictures are made by passing the pool to the conversion function, and the spare count
 * shows what has come back. Most pictures are filled with one value, so a buffer reused too early
 * shows up as a wrong byte. The last test does the same across two threads.
 */
#include "Classes/Utility/PicturePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Classes/Utility/PictureConversion.h"

namespace {

// RGB24 bytes of a w * h picture, every byte `value`.
std::vector<uint8_t> flatRgb(int w, int h, uint8_t value) { return std::vector<uint8_t>(size_t(w * h * 3), value); }

// Goes by the image's own row size and height, so a buffer that does not fit the stated shape is
// noticed too.
bool allBytesAre(const sb::RgbImage &image, uint8_t value) {
  const uint8_t *bits = image.bits();
  return std::all_of(bits, bits + size_t(image.bytesPerLine()) * size_t(image.height()),
                     [&](uint8_t b) { return b == value; });
}

TEST(PicturePool, ABufferReturnsOnlyWhenItsLastImageGoes) {
  sb::PicturePool pool;
  const std::vector<uint8_t> first = flatRgb(4, 2, 1);
  sb::RgbImage image = sb::imageFromAVPicture(first.data(), 4, 2, pool);
  ASSERT_FALSE(image.isNull());
  // Kept only to compare addresses later; it does not hold the buffer.
  const uint8_t *bits = image.bits();
  sb::RgbImage copy = image;
  image = sb::RgbImage();
  EXPECT_EQ(pool.spareCount(), 0u) << "a copy still holds the bytes";
  copy = sb::RgbImage();
  EXPECT_EQ(pool.spareCount(), 1u);
  const std::vector<uint8_t> second = flatRgb(4, 2, 2);
  const sb::RgbImage next = sb::imageFromAVPicture(second.data(), 4, 2, pool);
  EXPECT_EQ(next.bits(), bits) << "the freed buffer is reused";
  EXPECT_TRUE(allBytesAre(next, 2));
  EXPECT_EQ(pool.spareCount(), 0u);
}

TEST(PicturePool, AHeldImageNeverChanges) {
  sb::PicturePool pool;
  const std::vector<uint8_t> kept = flatRgb(8, 8, 7);
  const sb::RgbImage held = sb::imageFromAVPicture(kept.data(), 8, 8, pool);
  // The values start at 10, so an overwrite of the held picture could not leave its 7s in place.
  // Each `passing` image goes at the end of its round and frees its buffer for the next.
  for (uint8_t v = 10; v < 30; ++v) {
    const std::vector<uint8_t> rgb = flatRgb(8, 8, v);
    const sb::RgbImage passing = sb::imageFromAVPicture(rgb.data(), 8, 8, pool);
    EXPECT_NE(passing.bits(), held.bits());
    EXPECT_TRUE(allBytesAre(passing, v));
  }
  EXPECT_TRUE(allBytesAre(held, 7));
  EXPECT_EQ(pool.spareCount(), 1u) << "one buffer goes round while the held one stays out";
}

TEST(PicturePool, ANewSizeTakesAFreshBufferOfThatSize) {
  struct Case {
    const char *name;
    int w, h;
  };
  // The pool's spare buffer is for 4x8, or 96 bytes. 8x4 takes 96 bytes too, so that case fails if
  // the old width and height come along with the bytes.
  const Case cases[] = {{"smaller", 2, 2}, {"larger", 16, 9}, {"same_bytes_other_shape", 8, 4}};
  for (const Case &c : cases) {
    sb::PicturePool pool;
    const std::vector<uint8_t> old = flatRgb(4, 8, 1);
    // The returned image is dropped at the end of this statement, which puts its buffer into the
    // pool as a spare.
    sb::imageFromAVPicture(old.data(), 4, 8, pool);
    ASSERT_EQ(pool.spareCount(), 1u) << c.name;
    const std::vector<uint8_t> rgb = flatRgb(c.w, c.h, 9);
    const sb::RgbImage image = sb::imageFromAVPicture(rgb.data(), c.w, c.h, pool);
    EXPECT_EQ(image.width(), c.w) << c.name;
    EXPECT_EQ(image.height(), c.h) << c.name;
    EXPECT_TRUE(allBytesAre(image, 9)) << c.name;
  }
}

TEST(PicturePool, KeepsNoMoreSpareBuffersThanAsked) {
  sb::PicturePool pool(2);
  const std::vector<uint8_t> rgb = flatRgb(4, 4, 3);
  std::vector<sb::RgbImage> out;
  // Five images alive at once need five buffers, so clearing them offers the pool more than the
  // two it may keep.
  for (int i = 0; i < 5; ++i) out.push_back(sb::imageFromAVPicture(rgb.data(), 4, 4, pool));
  out.clear();
  EXPECT_EQ(pool.spareCount(), 2u);
}

TEST(PicturePool, ImagesOutliveThePool) {
  sb::RgbImage image;
  {
    sb::PicturePool pool;
    const std::vector<uint8_t> rgb = flatRgb(4, 4, 5);
    image = sb::imageFromAVPicture(rgb.data(), 4, 4, pool);
  }
  // The image must keep its buffer alive by itself once the pool is gone.
  EXPECT_TRUE(allBytesAre(image, 5));
  image = sb::RgbImage();  // the buffer finds no pool to go back to
}

TEST(PicturePool, RefusesWhatItCannotHold) {
  sb::PicturePool pool;
  const std::vector<uint8_t> rgb = flatRgb(2, 2, 1);
  EXPECT_TRUE(sb::imageFromAVPicture(nullptr, 2, 2, pool).isNull());
  EXPECT_TRUE(sb::imageFromAVPicture(rgb.data(), 0, 2, pool).isNull());
  // The picture would take 3 * 2^60 bytes, far beyond what an int can count.
  EXPECT_TRUE(sb::imageFromAVPicture(rgb.data(), 1 << 30, 1 << 30, pool).isNull());
  EXPECT_EQ(pool.spareCount(), 0u);
}

// A stream's thread hands pictures over while a reader keeps the newest
// few, as the store and the tiles do: no picture a reader holds ever
// changes under it.
TEST(PicturePool, PicturesHandedAcrossThreadsStayWhole) {
  constexpr int kW = 32, kH = 24, kPictures = 2000;
  sb::PicturePool pool;
  // Guards both `slot` and `finished`; the images' bytes are read outside it.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::pair<uint8_t, sb::RgbImage>> slot;
  bool finished = false;
  std::atomic<int> torn{0};

  std::thread reader([&] {
    std::deque<std::pair<uint8_t, sb::RgbImage>> held;
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return !slot.empty() || finished; });
        // Tested instead of `finished`, so pictures still waiting when the stream ends are read
        // before the reader leaves.
        if (slot.empty()) break;
        held.push_back(std::move(slot.front()));
        slot.pop_front();
      }
      // All held pictures are checked again each round, not just the new one, since a buffer
      // reused too early would damage an older one.
      for (const auto &picture : held)
        if (!allBytesAre(picture.second, picture.first)) ++torn;
      if (held.size() > 2) held.pop_front();
    }
    for (const auto &picture : held)
      if (!allBytesAre(picture.second, picture.first)) ++torn;
  });
  std::thread stream([&] {
    std::vector<uint8_t> rgb(size_t(kW * kH * 3));
    for (int i = 0; i < kPictures; ++i) {
      // Wraps after 255, so picture 256 is filled with 0 again; pictures close to each other still
      // differ.
      const uint8_t value = uint8_t(i);
      // The same source buffer is refilled for each picture, so an image that merely pointed to it
      // would change as well.
      std::fill(rgb.begin(), rgb.end(), value);
      sb::RgbImage image = sb::imageFromAVPicture(rgb.data(), kW, kH, pool);
      {
        std::lock_guard<std::mutex> guard(lock);
        // The newest wins, as in the store: an unread picture is let go.
        if (slot.size() > 1) slot.pop_front();
        slot.emplace_back(value, std::move(image));
      }
      changed.notify_one();
    }
    {
      // Set under the lock so the change cannot fall between the reader's check and its sleep,
      // where the wake-up would be lost.
      std::lock_guard<std::mutex> guard(lock);
      finished = true;
    }
    changed.notify_one();
  });
  stream.join();
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  // By now the reader has let go of its pictures and the slot is empty, so the buffers are back
  // and the limit on spares applies.
  EXPECT_LE(pool.spareCount(), sb::PicturePool::kDefaultSpare);
}

}  // namespace
