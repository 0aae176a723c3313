#pragma once
// relaybird /SCRAMBLE: the stored form of a password, for writing a settings
// file by hand.
#include <iosfwd>

namespace relaybird {

// Reads one line from In (without echo when standard input is a terminal)
// and prints its scrambled form to Out. An empty password, or one with a
// character the stored form cannot hold, is explained on Err. The exit status.
int RunScramble(std::istream& In, std::ostream& Out, std::ostream& Err);

}  // namespace relaybird
