#include "core/account_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/exe_path.h"
#include "relaybird/ini_file.h"
#include "platform/text_encoding.h"

namespace relaybird {

namespace {

constexpr const char* Section = "Paths";

// A file that root or the running user alone may change; anything else
// (another owner, group or others with write) is not taken as the layout.
bool Trusted(const std::string& FileName) {
  struct stat Info {};
  if (lstat(FileName.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) return false;
  return (Info.st_uid == 0 || Info.st_uid == geteuid()) && (Info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string NamedFolder(const char* Key) {
  const std::string FileName = ExecutableDir() + FoldersFileName;
  if (!Trusted(FileName)) return std::string();
  const std::string Folder = Trim(TIniFile(FileName).ReadString(Section, Key, ""));
  // Only a full path: a relative one would depend on the working folder.
  return Folder.starts_with('/') ? IncludeTrailingPathDelimiter(Folder) : std::string();
}

}  // namespace

std::string AccountDataDir() {
  const std::string Named = NamedFolder("DataDir");
  return Named.empty() ? ExecutableDir() : Named;
}

std::string DefaultLogDir() {
  const std::string Named = NamedFolder("LogDir");
  return Named.empty() ? AccountDataDir() + "Log/" : Named;
}

std::string DefaultTempDir() { return AccountDataDir() + "Temp/"; }

}  // namespace relaybird
