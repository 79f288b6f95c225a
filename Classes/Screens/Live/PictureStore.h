// The live view's newest picture of every channel: the grid picture (RGB),
// the newest I420 frame and a flag telling a new one arrived since the last
// read. Engine threads write, the pages' display ticks read; every channel
// has a lock of its own and nothing queues: a writer overwrites.
//
// Lock order: a page's own lock before a channel lock; no code holds two
// channel locks at once. The channel list itself is only rebuilt by reset(),
// which waits for the channel operations running at that moment.
#pragma once

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "Classes/Utility/RgbImage.h"
#include "Classes/Utility/VideoColour.h"

namespace sb {

// One I420 frame: the Y plane, then the quarter-size U and V planes,
// width * height * 3 / 2 bytes.
struct StoredFrame {
  int32_t width = 0;
  int32_t height = 0;
  QByteArray data;
  VideoColour colour;  // what the picture declares
};

// One read of a channel's picture: whether a new one arrived since the last
// read, whether there is one at all, and its sequence number; the picture
// itself only when its sequence differs from the one the reader showed.
struct PictureRead {
  bool updated = false;
  bool empty = true;
  uint64_t sequence = 0;
  RgbImage picture;
};

// The same for a channel's I420 frame.
struct FrameRead {
  bool updated = false;
  bool empty = true;
  uint64_t sequence = 0;
  std::optional<StoredFrame> frame;
};

class PictureStore {
 public:
  // An empty entry (no picture, no frame, flag false) for each of `channels`.
  void reset(int32_t channels);
  int32_t channelCount() const;

  // Keeps the channel's newest picture and raises its flag.
  void setPicture(int32_t channel, const RgbImage &picture);
  // Keeps the frame's width * height * 3 / 2 bytes and raises the flag; the
  // caller may reuse `bytes` once this returns (the store shares an array
  // that owns just these bytes, and copies any other). A frame with fewer
  // bytes than its size needs is dropped.
  void setFrame(int32_t channel, const QByteArray &bytes, int32_t width, int32_t height,
                VideoColour colour = VideoColour());

  // The newest picture (null when none) and clears the flag.
  RgbImage takePicture(int32_t channel);
  // A copy of the newest frame (none when there is none) and clears the flag.
  std::optional<StoredFrame> takeFrame(int32_t channel);
  // The flag, whether there is a picture and its sequence number, under one
  // lock; the picture is copied out only when its sequence is not `shown`
  // (every picture stored gets a new number, never 0). Clears the flag when
  // there is a picture, as takePicture does.
  PictureRead readPicture(int32_t channel, uint64_t shown);
  // The same for the newest frame.
  FrameRead readFrame(int32_t channel, uint64_t shown);
  bool isUpdated(int32_t channel) const;
  void setUpdated(int32_t channel, bool updated);
  // Picture and frame become empty, the flag false.
  void resetChannel(int32_t channel);

 private:
  struct Channel {
    std::mutex lock;
    RgbImage picture;
    std::optional<StoredFrame> frame;
    bool updated = false;
    uint64_t pictureSequence = 0;
    uint64_t frameSequence = 0;
  };

  // fn(channel entry) under the channel's lock; nothing for a channel
  // outside the list (a report for a camera the list does not know yet).
  template <class F>
  bool withChannel(int32_t channel, F &&fn) const {
    std::shared_lock<std::shared_mutex> list(listLock_);
    if (channel < 0 || static_cast<size_t>(channel) >= channels_.size()) return false;
    Channel &entry = *channels_[static_cast<size_t>(channel)];
    std::lock_guard<std::mutex> lock(entry.lock);
    fn(entry);
    return true;
  }

  std::atomic<uint64_t> nextSequence_{1};
  mutable std::shared_mutex listLock_;
  std::vector<std::unique_ptr<Channel>> channels_;
};

}  // namespace sb
