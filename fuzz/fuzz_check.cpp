/*
 * Makes one scratch folder per process on the first call, under /dev/shm when it is writable and
 * /tmp otherwise, and removes it with its contents at exit.
 */
#include "fuzz_check.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace relaybird::fuzz {

namespace {

std::string MadeDir;

void RemoveScratchDir() {
  std::error_code Ignored;
  std::filesystem::remove_all(MadeDir, Ignored);
}

}  // namespace

std::string ScratchDir() {
  if (MadeDir.empty()) {
    std::string Template = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    Template += "/relaybird-fuzz-XXXXXX";
    if (!mkdtemp(Template.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    MadeDir = Template;
    std::atexit(RemoveScratchDir);
  }
  return MadeDir + "/";
}

}  // namespace relaybird::fuzz
