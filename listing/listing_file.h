// The listing text file: every open, write and close checked, a failure thrown as InOutError.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "listing/listing_output.h"

namespace dirtwin::listing {

// The message of an input/output error for a system error number.
std::string InOutErrorText(int error_number);

// A failed open, write or close of the listing file; what() is the message the user sees.
class InOutError : public std::exception {
 public:
  explicit InOutError(int error_number);
  const char* what() const noexcept override { return message_.c_str(); }
  int error_number() const { return error_number_; }

 private:
  int error_number_;
  std::string message_;
};

// The listing file, created anew (an existing file is emptied). A read-only existing file is
// refused as "File access denied" whoever runs the program, and keeps its contents.
class ListingFile : public ListingOutput {
 public:
  explicit ListingFile(const std::string& path);
  ~ListingFile() override;
  ListingFile(const ListingFile&) = delete;
  ListingFile& operator=(const ListingFile&) = delete;

  void Write(std::string_view text) override;
  void SetStyle(FontStyle) override {}  // plain text carries no styles
  // Writes out what is buffered and closes the file; throws on failure.
  void Close();

 private:
  void Flush();
  [[noreturn]] void Fail(int error_number);

  base::UniqueFd fd_;
  bool failed_ = false;
  std::string buffer_;
};

}  // namespace dirtwin::listing
