// The failure of an exchange with a recorder: the connection broke or was
// refused, a wait for input ran out, or a reply outgrew its limit or could not
// be used. It carries the status of the failing step (an APR status, or one of
// the codes below); request functions answer it with their own result code.
// Only this type stands for a transport failure: anything else thrown during a
// request (out of memory, a broken invariant) is not a lost connection.
#pragma once

#include "sysutils/CodedError.h"

enum : int {
  kRpWaitTimedOut = 1,
  kRpReplyOverLimit = -7001,
  kRpReplyUnusable = -7002,
};

class RpTransportError : public SysUtils::CodedError {
 public:
  using CodedError::CodedError;
  const char* what() const noexcept override { return "text protocol transport failure"; }
  int status() const noexcept { return code(); }
};
