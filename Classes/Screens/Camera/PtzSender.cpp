/*
 * Passes posted camera commands to a RequestLine, whose worker hands them one at a time to the
 * send function.
 */
#include "Classes/Screens/Camera/PtzSender.h"

#include <utility>

namespace sb {

PtzSender::PtzSender(Send send)
    : line_([send = std::move(send)](PtzCommandQueue::Command &command) { send(command); }) {}

PtzSender::~PtzSender() = default;

void PtzSender::post(PtzCommandQueue::Command command) { line_.post(std::move(command)); }

bool PtzSender::isBusy() const { return line_.isBusy(); }

}  // namespace sb
