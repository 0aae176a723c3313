#pragma once
// What the harnesses share: a broken expectation stops the run like a crash,
// with the failed condition printed, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(Condition)                                                                \
  do {                                                                                       \
    if (!(Condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, #Condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

namespace relaybird::fuzz {

// A folder of this process's own for harnesses whose parser reads a file;
// made once, under /dev/shm when it exists.
std::string ScratchDir();

}  // namespace relaybird::fuzz
