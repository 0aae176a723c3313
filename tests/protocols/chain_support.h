#pragma once
// What the chain tests share: the program in a folder of its own and the
// chain's database, emptied for a test.
#include <cstddef>
#include <memory>
#include <string>

#include "relaybird/ora_session.h"

namespace relaybird::test {

// The program with its library and the e-mail module in Dir; the program's path.
std::string InstallProgram(const std::string& Dir);

// A session on KOBALTIX_CHAIN with no notice and no outcome left; empty, with
// Reason, when the database cannot be reached.
std::unique_ptr<TOraSession> EmptiedChainDatabase(std::string& Reason);

std::size_t Occurrences(const std::string& Text, const std::string& Part);

}  // namespace relaybird::test
