/*
 * Opens a file for appending through OpenRegularFile, which reports a refusal as a reason text,
 * and wraps the handle so that writes, an exclusive non-blocking lock and an explicit close each
 * raise std::system_error on failure. The constructor raises TRefusal carrying that reason, while
 * later failures carry errno and the file name. Close marks the handle closed before calling
 * close, so the destructor never closes it a second time.
 */
#include "diagnostics/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <system_error>

#include "platform/file_modes.h"

namespace relaybird {

namespace {

[[noreturn]] void RaiseFileError(const std::string& What, const std::string& FileName) {
  throw std::system_error(errno, std::generic_category(), What + " \"" + FileName + "\"");
}

// A system error whose text is the refusal's own reason, which already
// tells what the error code would.
class TRefusal : public std::system_error {
 public:
  TRefusal(int Code, std::string Text) : std::system_error(Code, std::generic_category()), FText(std::move(Text)) {}
  const char* what() const noexcept override { return FText.c_str(); }

 private:
  std::string FText;
};

[[noreturn]] void RaiseRefusal(const std::string& FileName, const std::string& Reason) {
  throw TRefusal(errno, "Cannot open file \"" + FileName + "\": " + Reason);
}

}  // namespace

TAppendFile::TAppendFile(const std::string& FileName, TOpenMode Mode) : FFileName(FileName) {
  std::string Reason;
  FHandle = OpenRegularFile(FFileName, O_WRONLY | O_APPEND, Mode == TOpenMode::CreateMissing ? LogFileMode : 0, Reason);
  if (FHandle < 0) RaiseRefusal(FFileName, Reason);
}

TAppendFile::~TAppendFile() {
  if (FHandle >= 0) ::close(FHandle);
}

void TAppendFile::LockAgainstWriters() {
  // LOCK_NB turns a lock held by another writer into an immediate error instead of a wait.
  if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) RaiseFileError("Cannot lock file", FFileName);
}

void TAppendFile::Write(std::string_view Bytes) {
  while (!Bytes.empty()) {
    // A short write leaves the rest of Bytes for the next pass, and EINTR retries the same range.
    const ssize_t Written = ::write(FHandle, Bytes.data(), Bytes.size());
    if (Written < 0) {
      if (errno == EINTR) continue;
      RaiseFileError("Cannot write to file", FFileName);
    }
    Bytes.remove_prefix(static_cast<std::size_t>(Written));
  }
}

void TAppendFile::Close() {
  const int Handle = FHandle;
  FHandle = -1;
  if (::close(Handle) != 0) RaiseFileError("Cannot close file", FFileName);
}

}  // namespace relaybird
