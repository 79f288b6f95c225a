// The PTZ commands of one camera screen that wait for the recorder, in the
// order the user gave them. A recorder that is slow to answer must not make
// the camera replay a drag long after the finger has lifted, nor leave it
// moving: a move still waiting gives way to the next move of the same camera
// given right after it, and a stop is never dropped, so every move that is
// sent is followed by a stop.
//
//   PtzCommandQueue queue;
//   queue.push({PtzCommandQueue::Kind::Move, channel, "TiltUp"});
//   queue.push({PtzCommandQueue::Kind::Stop, channel, "TiltUpStop"});
//   while (auto next = queue.take()) send(*next);
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace sb {

class PtzCommandQueue {
 public:
  enum class Kind {
    Move,    // a movement that goes on until its stop
    Stop,    // ends the movement in progress
    Once,    // a command complete in itself (home)
    Preset,  // go to the preset at `preset` in the camera's list
  };
  struct Command {
    Kind kind = Kind::Once;
    int32_t channel = -1;
    QString op;           // the operation name (not for a preset)
    int32_t preset = -1;  // the preset's place (a preset only)
  };

  // The kind of an operation name the screens send: names that end in
  // "Stop" stop, "Home" is complete in itself, every other name moves.
  static Kind kindOf(const QString &op);

  // Queues `command`; a move replaces a move of the same camera that waits
  // last in the queue.
  void push(Command command);
  // The oldest command waiting, taken out of the queue; none when empty.
  std::optional<Command> take();
  bool empty() const { return waiting_.empty(); }
  std::size_t size() const { return waiting_.size(); }

 private:
  std::deque<Command> waiting_;
};

}  // namespace sb
