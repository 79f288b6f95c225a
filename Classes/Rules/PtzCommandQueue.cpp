#include "Classes/Rules/PtzCommandQueue.h"

#include <utility>

namespace sb {

PtzCommandQueue::Kind PtzCommandQueue::kindOf(const QString &op) {
  if (op.endsWith(QLatin1String("Stop"))) return Kind::Stop;
  if (op == QLatin1String("Home")) return Kind::Once;
  return Kind::Move;
}

void PtzCommandQueue::push(Command command) {
  // Only the tail: a move before a stop, a home or a preset was followed by
  // them, and they must find the camera where that move left it.
  if (command.kind == Kind::Move && !waiting_.empty()) {
    Command &last = waiting_.back();
    if (last.kind == Kind::Move && last.channel == command.channel) {
      last = std::move(command);
      return;
    }
  }
  waiting_.push_back(std::move(command));
}

std::optional<PtzCommandQueue::Command> PtzCommandQueue::take() {
  if (waiting_.empty()) return std::nullopt;
  Command next = std::move(waiting_.front());
  waiting_.pop_front();
  return next;
}

}  // namespace sb
