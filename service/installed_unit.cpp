/*
 * Works out which account the service was installed for: first from the User= lines of the
 * installed unit file, then from the owner of the settings file, read with lstat so that a link is
 * judged by its own owner and not by its target's.
 */
#include "service/installed_unit.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/text_encoding.h"
#include "service/unit_file.h"

namespace relaybird {

std::optional<std::string> InstalledUnitUser() {
  std::ifstream Unit(UnitFileName());
  if (!Unit) return std::nullopt;
  std::string User = "root";
  std::string Line;
  // systemd takes the last assignment of a key.
  while (std::getline(Unit, Line)) {
    const std::string Text = Trim(Line);
    if (Text.starts_with("User=")) User = Trim(Text.substr(5));
  }
  // An empty User= value counts as root, like a unit with no User= line at all.
  return User.empty() ? "root" : User;
}

std::optional<std::string> InstalledServiceAccount(const std::string& SettingsFile) {
  if (auto User = InstalledUnitUser()) return User;
  struct stat Info {};
  if (lstat(SettingsFile.c_str(), &Info) != 0 || Info.st_uid == 0 || Info.st_uid == geteuid()) return std::nullopt;
  const passwd* Owner = getpwuid(Info.st_uid);
  return Owner ? std::optional<std::string>(Owner->pw_name) : std::to_string(Info.st_uid);
}

}  // namespace relaybird
