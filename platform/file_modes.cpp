#include "platform/file_modes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exe_path.h"

namespace relaybird {

namespace {

// Another process creating or removing the file between our two opens sends
// us round again; this many rounds means something is badly wrong.
constexpr int MaxOpenRounds = 100;

}  // namespace

int OpenCreatingWithMode(const std::string& Path, int Flags, mode_t NewFileMode) {
  for (int Round = 0; Round < MaxOpenRounds; ++Round) {
    const int Existing = ::open(Path.c_str(), Flags);
    if (Existing >= 0 || errno != ENOENT) return Existing;
    const int Created = ::open(Path.c_str(), Flags | O_CREAT | O_EXCL, NewFileMode);
    if (Created < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (::fchmod(Created, NewFileMode) != 0) {
      const int Error = errno;
      ::close(Created);
      errno = Error;
      return -1;
    }
    return Created;
  }
  errno = EAGAIN;
  return -1;
}

bool ForceDirectoriesWithMode(const std::string& Path, mode_t Mode) {
  const std::string Dir = ExcludeTrailingPathDelimiters(Path);
  if (Dir.empty()) return !Path.empty();
  if (DirectoryExists(Dir)) return true;
  const std::string Parent = ExcludeTrailingPathDelimiters(ExtractFilePath(Dir));
  if (!Parent.empty() && !ForceDirectoriesWithMode(Parent, Mode)) return false;
  if (::mkdir(Dir.c_str(), Mode) == 0) {
    // Through a descriptor: a link put in its place is not followed.
    const int Fd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Fd >= 0) {
      ::fchmod(Fd, Mode);
      ::close(Fd);
    }
  }
  return DirectoryExists(Dir);
}

}  // namespace relaybird
