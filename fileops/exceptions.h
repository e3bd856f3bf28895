// The exception classes of the file unit; each carries only its message.
#pragma once

#include <stdexcept>
#include <string>

namespace dirtwin::fileops {

// The base of the program's own exceptions; the command wrapper shows its message.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A failed stream or file operation.
class StreamError : public Exception {
 public:
  using Exception::Exception;
};

// A read-only file that a move would have had to copy and delete.
class CannotMoveError : public StreamError {
 public:
  using StreamError::StreamError;
};

}  // namespace dirtwin::fileops
