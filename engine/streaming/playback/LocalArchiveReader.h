// A local recording set on disk, read as a reader of the local store. The
// set is a folder laid out as
//   <archive>/<device>/<channel>/<block files>
// Every sub-folder of the archive is a device and every sub-folder of a
// device one of its channels; the folder names are the names shown. A block
// file holds one block of frame entries (LocalPlaybackHandle.h) and is named
// "<order>.<codec>", the codec being the block's four-character video code
// ("H264", "ROM4", "MXPG", "ROMJ"); a channel's blocks are read in name order,
// so names of one length (the first frame's time in decimal, say) keep time
// order. Other files are no blocks and are passed over.
//
// Devices are numbered from 1 in name order, and so are the channels of a
// device: a channel's id holds its device's number in the upper 32 bits and
// its own number in the lower. A reading request names a channel by these
// two halves.
//
// Nothing outside the archive's folder is read: an entry whose real path
// (links followed) leaves the folder is passed over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/streaming/playback/LocalRecordingStore.h"

namespace Streaming {

// A block file larger than this is not read (the handle allocates it whole).
constexpr uint64_t kLocalBlockFileLimit = 64ull << 20;

class LocalArchiveReader : public LocalRecordingReader {
 public:
  // Lists the devices and channels of the folder (UTF-8) at once; a folder
  // that cannot be read has none.
  explicit LocalArchiveReader(const std::string& folder);

  struct Channel {
    uint64_t id = 0;
    std::string deviceName;
    std::string channelName;
    std::string path;
  };
  const std::vector<Channel>& Channels() const { return channels_; }

  // A cursor over the channel's block files as they are now; null for a
  // channel the archive does not have. The key is not used: the reader is
  // one archive.
  void* Open(const OpenRequest& request, int mode) override;
  void Close(void* handle) override;
  // A block file that cannot be read (gone, too large, unreadable) fails the
  // read once and is passed over by the next.
  bool ReadBlock(void* handle, uint8_t* buffer, uint32_t capacity, int32_t* needed, uint32_t* length,
                 uint32_t* codec) override;

 private:
  std::string root_;  // the folder's real path; empty when it cannot be read
  std::vector<Channel> channels_;
};

}  // namespace Streaming
