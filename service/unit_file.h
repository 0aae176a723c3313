#pragma once
// The systemd unit of the service: RelaybirdSrv.service in the unit
// directory, /etc/systemd/system unless RELAYBIRD_UNIT_DIR names another.
#include <string>
#include <vector>

namespace relaybird {

struct TUnitOptions {
  std::string ExecStart;  // the executable's full path
  std::string User;       // empty: the manager's default account
  std::string Description;
  // Folders the service writes: its own, the log and temporary folders.
  std::vector<std::string> WritablePaths;
};

std::string UnitDirectory();
std::string UnitFileName();
std::string UnitText(const TUnitOptions& Options);
// Text as the value of a setting: "%" kept from being read as a specifier,
// and no line break or other control character, which would let a text (a
// language file's, the settings') add lines of its own to root's unit.
std::string UnitValue(const std::string& Text);
// What of the service's program and folders lies in /tmp or /var/tmp,
// which the service, with a /tmp of its own, never sees (the program, the
// settings folder: it cannot start) or loses at each stop (its logs): one
// line each. A temporary folder there is meant to be the service's alone.
std::vector<std::string> LostToPrivateTmp(const std::string& Program, const std::string& DataDir,
                                          const std::string& LogDir);
// The user part of "<host>\<user>"; the whole text without a backslash.
std::string AccountUser(const std::string& Account);
// True where systemd is the running service manager.
bool SystemdRunning();

}  // namespace relaybird
