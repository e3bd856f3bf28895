// For the test mains: the host's settings, trash, desktop folders and printers out of reach.
#pragma once

#include <string>

namespace dirtwin::testing {

// Points HOME and the XDG base folders at a fresh folder of this process (removed when it
// ends), so nothing a test runs reads or writes the user's own; points the printing system at a
// socket in it where no server listens unless a test starts one (TestPrintServer), so no test
// sees or prints to the host's printers. The programs the tests start inherit all of it.
void MakeHermeticEnvironment();

// The folder made for this process; empty before MakeHermeticEnvironment.
const std::string& HermeticRoot();

}  // namespace dirtwin::testing
