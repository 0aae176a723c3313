/*
 * Loads the failure registry from its state file and saves it back. ReadStateFile accepts only a
 * regular file of bounded size, opened without following a link. LoadRegistry turns every failure
 * into a warning for the caller. SaveRegistry hands the whole state to RewriteFileLocked, which
 * replaces the file's contents. Both pass SettingsFileName to the registry, which ties the state
 * to the installation.
 */
#include "registry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/account_folders.h"
#include "platform/locked_rewrite.h"
#include "relaybird/settings.h"

namespace relaybird::mail {

namespace {

// Far more than the letters a registry holds; a larger file is no state.
constexpr off_t MostStateBytes = 64 * 1024 * 1024;

class TDescriptor {
 public:
  explicit TDescriptor(int Fd) : FFd(Fd) {}
  ~TDescriptor() {
    // A descriptor below zero is a failed open and is not closed.
    if (FFd >= 0) close(FFd);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

// The bytes of a regular file, never through a link or from a pipe; false
// with Reason otherwise, and for a missing file with an empty Reason.
bool ReadStateFile(const std::string& FileName, std::string& Bytes, std::string& Reason) {
  // O_NOFOLLOW makes the open fail on a symbolic link. O_NONBLOCK keeps a FIFO put in the file's
  // place from blocking the open.
  const TDescriptor File(open(FileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (File.Get() < 0) {
    // ENOENT leaves Reason empty, which LoadRegistry takes as a fresh start and not as an error.
    if (errno != ENOENT) Reason = std::strerror(errno);
    return false;
  }
  struct stat Status {};
  // The size is checked once, at fstat. A file over 64 MiB is refused before anything is read.
  if (fstat(File.Get(), &Status) != 0 || !S_ISREG(Status.st_mode) || Status.st_size > MostStateBytes) {
    Reason = "not a regular file of a state's size";
    return false;
  }
  char Buffer[65536];
  while (true) {
    const ssize_t Count = read(File.Get(), Buffer, sizeof Buffer);
    // A read cut short by a signal is tried again instead of failing the load.
    if (Count < 0 && errno == EINTR) continue;
    if (Count < 0) {
      Reason = std::strerror(errno);
      return false;
    }
    if (Count == 0) return true;
    Bytes.append(Buffer, static_cast<std::size_t>(Count));
  }
}

}  // namespace

std::string RegistryFileName() { return AccountDataDir() + "Relaybird_MAIL.state"; }

std::string LoadRegistry(TFailureRegistry& Registry, const std::string& FileName) {
  std::string Bytes;
  std::string Problem;
  if (!ReadStateFile(FileName, Bytes, Problem)) {
    // An empty return tells the caller there is nothing to log.
    return Problem.empty() ? "" : "The state file " + FileName + " cannot be read: " + Problem;
  }
  // When Restore fails, the registry stays as it was and Problem names the reason.
  if (Registry.Restore(Bytes, SettingsFileName, Problem)) return "";
  return "The state file " + FileName + " is not used (" + Problem +
         "): the counts of failed letters start afresh";
}

bool SaveRegistry(const TFailureRegistry& Registry, const std::string& FileName, std::string& Reason) {
  // The state is built once, before the rewrite; the callback then replaces the whole file with
  // it.
  const std::string State = Registry.State(SettingsFileName);
  return RewriteFileLocked(
      FileName, true,
      [&State](std::string& Bytes) {
        Bytes = State;
        return true;
      },
      &Reason);
}

}  // namespace relaybird::mail
