/*
 * Hands the latest picture and frame of each channel from writers to readers. Access to an entry
 * goes through withChannel(), which holds the list lock shared and the entry's own lock while the
 * lambda runs. Picture and frame share one updated flag, so reading either clears it for both. For
 * a channel outside the list the lambda is not run, so writes are dropped and reads return their
 * defaults.
 */
#include "Classes/Screens/Live/PictureStore.h"

namespace sb {

void PictureStore::reset(int32_t channels) {
  std::vector<std::unique_ptr<Channel>> fresh;
  // The new entries are built before the lock is taken, and the old ones, swapped into `fresh`,
  // are destroyed after it is released, since `list` is destroyed first. nextSequence_ is not
  // restarted, so a number a reader still remembers cannot match a later picture.
  for (int32_t c = 0; c < channels; ++c) fresh.push_back(std::make_unique<Channel>());
  std::unique_lock<std::shared_mutex> list(listLock_);
  channels_.swap(fresh);
}

int32_t PictureStore::channelCount() const {
  std::shared_lock<std::shared_mutex> list(listLock_);
  return static_cast<int32_t>(channels_.size());
}

void PictureStore::setPicture(int32_t channel, const RgbImage &picture) {
  withChannel(channel, [&](Channel &entry) {
    entry.picture = picture;
    entry.pictureSequence = nextSequence_++;
    entry.updated = true;
  });
}

void PictureStore::setFrame(int32_t channel, const QByteArray &bytes, int32_t width, int32_t height,
                            VideoColour colour) {
  if (width <= 0 || height <= 0) return;
  // Computed in 64 bits, since large dimensions would overflow 32. A 640 x 480 frame needs 460800
  // bytes.
  const int64_t size = int64_t(width) * height * 3 / 2;
  if (size > bytes.size()) return;
  // An array that owns its bytes and holds just the frame is shared instead
  // of copied once more: a caller writing into it afterwards gets bytes of
  // its own then. Bytes an array only points at (the caller's buffer, valid
  // during this call) and longer arrays are copied, outside the lock.
  // An array over bytes it does not own reports no capacity.
  const bool ownsBytes = bytes.capacity() >= bytes.size();
  StoredFrame frame;
  frame.width = width;
  frame.height = height;
  frame.colour = colour;
  // The narrowing to int is harmless, as the size was checked against the array's own length.
  frame.data = ownsBytes && size == bytes.size() ? bytes : QByteArray(bytes.constData(), static_cast<int>(size));
  withChannel(channel, [&](Channel &entry) {
    entry.frame = std::move(frame);
    entry.frameSequence = nextSequence_++;
    entry.updated = true;
  });
}

RgbImage PictureStore::takePicture(int32_t channel) {
  RgbImage picture;
  withChannel(channel, [&](Channel &entry) {
    // Without a picture the flag stays as it is, so one raised by a frame is still there for the
    // frame's reader.
    if (entry.picture.isNull()) return;
    picture = entry.picture;
    entry.updated = false;
  });
  return picture;
}

std::optional<StoredFrame> PictureStore::takeFrame(int32_t channel) {
  std::optional<StoredFrame> frame;
  withChannel(channel, [&](Channel &entry) {
    if (!entry.frame) return;
    // Building the array from pointer and length makes a real copy, so the caller's bytes are not
    // shared with the store.
    frame = StoredFrame{entry.frame->width, entry.frame->height,
                        QByteArray(entry.frame->data.constData(), entry.frame->data.size()), entry.frame->colour};
    entry.updated = false;
  });
  return frame;
}

PictureRead PictureStore::readPicture(int32_t channel, uint64_t shown) {
  PictureRead read;
  withChannel(channel, [&](Channel &entry) {
    // Read before it is cleared, and also reported when there is no picture: after only a frame
    // arrived, the result is updated and empty at once.
    read.updated = entry.updated;
    if (entry.picture.isNull()) return;
    read.empty = false;
    read.sequence = entry.pictureSequence;
    // A reader that already shows this picture gets just the number and is spared the copy; the
    // flag is cleared all the same.
    if (read.sequence != shown) read.picture = entry.picture;
    entry.updated = false;
  });
  return read;
}

FrameRead PictureStore::readFrame(int32_t channel, uint64_t shown) {
  FrameRead read;
  withChannel(channel, [&](Channel &entry) {
    read.updated = entry.updated;
    if (!entry.frame) return;
    read.empty = false;
    read.sequence = entry.frameSequence;
    // Compared with the frame's own number, so `shown` must come from an earlier readFrame(), not
    // from readPicture().
    if (read.sequence != shown)
      read.frame =
          StoredFrame{entry.frame->width, entry.frame->height,
                      QByteArray(entry.frame->data.constData(), entry.frame->data.size()), entry.frame->colour};
    entry.updated = false;
  });
  return read;
}

bool PictureStore::isUpdated(int32_t channel) const {
  bool updated = false;
  withChannel(channel, [&](Channel &entry) { updated = entry.updated; });
  return updated;
}

void PictureStore::setUpdated(int32_t channel, bool updated) {
  withChannel(channel, [&](Channel &entry) { entry.updated = updated; });
}

// The stored sequence numbers stay, but readers do not see them: an empty entry is reported with
// sequence 0.
void PictureStore::resetChannel(int32_t channel) {
  withChannel(channel, [&](Channel &entry) {
    entry.picture = RgbImage();
    entry.frame.reset();
    entry.updated = false;
  });
}

}  // namespace sb
