// Base of the engine's exceptions that carry an integer code of their own
// layer (a transport status, a header reader's code): each layer declares its
// type in a line or two, and whoever catches one reads the code the same way.
#pragma once

#include <exception>

namespace SysUtils {

class CodedError : public std::exception {
 public:
  explicit CodedError(int code) noexcept : m_code(code) {}
  int code() const noexcept { return m_code; }

 private:
  int m_code;
};

}  // namespace SysUtils
