// Test helper: a print server of the tests' own, for the tests that need a printer.
//
// A private cupsd on the socket that the hermetic environment points the printing system at,
// with its own configuration, spool and logs in a temporary folder and one printer, kPrinter: a
// PDF printer (A4 and Letter) whose every job arrives as a PDF file in a folder of the test's.
// The host's print server, printers and spool are never touched. Where cupsd is not installed or
// cannot run here, skip_reason() says why and the test skips.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace dirtwin::testing {

class Child;

class TestPrintServer {
 public:
  static constexpr char kPrinter[] = "Dirtwin32_Test_PDF";
  static constexpr char kPrinterInfo[] = "Dirtwin32 test printer";
  static constexpr char kPrinterLocation[] = "The test's own folder";

  // Starts the server and waits until it answers.
  TestPrintServer();
  // Stops it again.
  ~TestPrintServer();
  TestPrintServer(const TestPrintServer&) = delete;
  TestPrintServer& operator=(const TestPrintServer&) = delete;

  // Empty when the server runs, else why it does not.
  const std::string& skip_reason() const { return skip_reason_; }

  // The paths of the documents printed so far, oldest first, once at least count have arrived
  // or the limit has passed.
  std::vector<std::string> WaitForJobs(size_t count, std::chrono::milliseconds limit);

 private:
  bool Answers() const;
  std::string LogTail() const;

  std::string socket_;
  TempTree dir_;
  std::unique_ptr<Child> server_;
  std::string skip_reason_;
};

}  // namespace dirtwin::testing
