// A screen that plays recorded video: an arriving event pauses it while it
// plays, so the user does not miss the alert.
#pragma once

namespace sb {

class PlaybackPauseTarget {
 public:
  virtual ~PlaybackPauseTarget() = default;
  // Whether recorded video plays now.
  virtual bool isPlayingBack() const = 0;
  virtual void pbControlPause() = 0;
};

}  // namespace sb
