// What a ROPP client knows of the player handed to it: the client stops and
// deletes it with itself. Declared beside the client so that the client
// needs nothing of the player.
#pragma once

class IRemoteFilePlayer {
 public:
  virtual ~IRemoteFilePlayer() = default;
  virtual void Stop() = 0;
};
