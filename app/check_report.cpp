#include "app/check_report.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/account_folders.h"
#include "core/file_helpers.h"
#include "core/settings_file.h"
#include "db/connection_list.h"
#include "db/connection_test.h"
#include "i18n/lang_manager.h"
#include "modules/module.h"
#include "modules/module_manager.h"
#include "platform/exe_path.h"
#include "platform/file_modes.h"
#include "platform/text_encoding.h"
#include "relaybird/catalogue.h"
#include "relaybird/ini_file.h"
#include "relaybird/settings.h"
#include "relaybird/text_format.h"
#include "service/installed_unit.h"
#include "service/unit_file.h"

namespace relaybird {

namespace {

enum class TVerdict { Ok, Info, Warning, Failed };

class TReport {
 public:
  explicit TReport(std::ostream& Out) : FOut(Out) {}

  void Line(TVerdict Verdict, const std::string& Text) {
    static const char* const Markers[] = {"ok    ", "info  ", "warn  ", "FAIL  "};
    if (Verdict == TVerdict::Failed) ++FFailures;
    FOut << Markers[static_cast<int>(Verdict)] << Text << '\n';
  }
  int Failures() const { return FFailures; }

 private:
  std::ostream& FOut;
  int FFailures = 0;
};

std::string Join(const std::vector<std::string>& Words) {
  std::string Text;
  for (const std::string& Word : Words) Text += (Text.empty() ? "" : ", ") + Word;
  return Text;
}

std::string UserName() {
  const passwd* Entry = getpwuid(geteuid());
  return Entry ? Entry->pw_name : std::to_string(geteuid());
}

// True when the file can be read. A settings file that others can read shows
// them the scrambled passwords, which anyone can unscramble.
bool CheckSettingsFile(TReport& Report) {
  const std::string& Name = SettingsFileName;
  struct stat Status {};
  if (lstat(Name.c_str(), &Status) != 0) {
    const std::string Reason = std::strerror(errno);
    Report.Line(TVerdict::Failed, "Settings file " + Name + " cannot be found: " + Reason);
    return false;
  }
  std::string Reason;
  const int Fd = OpenRegularFile(Name, O_RDONLY, 0, Reason);
  if (Fd < 0) {
    Report.Line(TVerdict::Failed, "Settings file " + Name + " cannot be read: " + Reason);
    return false;
  }
  close(Fd);
  Report.Line(TVerdict::Ok, "Settings file " + Name + " read");
  if ((Status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    char Mode[8];
    std::snprintf(Mode, sizeof Mode, "%04o", static_cast<unsigned>(Status.st_mode & 07777));
    Report.Line(TVerdict::Warning, "Settings file " + Name + " can be read by group or others (mode " + Mode +
                                       "): it holds passwords; chmod 600 " + Name);
  }
  return true;
}

// The path without trailing delimiters; "/" stays.
std::string FolderPath(const std::string& Path) {
  const std::string Folder = ExcludeTrailingPathDelimiters(Path);
  return Folder.empty() ? "/" : Folder;
}

// The nearest entry of Folder that exists: where a missing folder would be
// created. Blocked names the entry that cannot be looked into (Permission
// denied), which is not the same as missing.
std::string ExistingAncestor(std::string Folder, std::string& Blocked) {
  struct stat Status {};
  while (Folder != "/" && stat(Folder.c_str(), &Status) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      Blocked = std::strerror(errno);
      return Folder;
    }
    Folder = FolderPath(ExtractFilePath(Folder));
  }
  return Folder;
}

// Caption is the catalogue text with %s for the folder.
void CheckFolder(TReport& Report, const std::string& Caption, const std::string& Path) {
  const std::string Line = Format(Caption, Path) + ": ";
  std::string Blocked;
  const std::string Existing = ExistingAncestor(FolderPath(Path), Blocked);
  const bool Missing = Existing != FolderPath(Path);
  if (!Blocked.empty()) {
    Report.Line(TVerdict::Failed, Line + (Missing ? Existing + " cannot be reached: " : "cannot be reached: ") + Blocked);
  } else if (!DirectoryExists(Existing)) {
    Report.Line(TVerdict::Failed, Line + (Missing ? Existing + " is not a folder" : "not a folder"));
  } else if (access(Existing.c_str(), W_OK | X_OK) != 0) {
    const std::string Reason = std::strerror(errno);
    Report.Line(TVerdict::Failed,
                Line + (Missing ? "missing, and " + Existing + " is not writable: " : "not writable: ") + Reason);
  } else {
    Report.Line(TVerdict::Ok, Line + (Missing ? "missing, created when the service starts" : "writable"));
  }
}

void CheckSettings(TReport& Report) {
  const bool Readable = CheckSettingsFile(Report);
  std::vector<std::string> Defaulted;
  const TServiceSettings Settings = ReadServiceSettings(Defaulted);
  if (Readable && !Defaulted.empty()) {
    Report.Line(TVerdict::Info,
                "Keys missing from section \"Service\", their defaults are used: " + Join(Defaulted));
  }
  // A blank folder setting means the executable's folder, as for the service.
  const std::string LogDir = Trim(ExcludeTrailingPathDelimiters(Settings.AccessLogPath)).empty()
                                 ? AccountDataDir()
                                 : IncludeTrailingPathDelimiter(Settings.AccessLogPath);
  const std::string TempDir =
      Trim(Settings.TempDir).empty() ? DefaultTempDir() : IncludeTrailingPathDelimiter(Settings.TempDir);
  CheckFolder(Report, "Data folder %s (error log, module state)", AccountDataDir());
  CheckFolder(Report, cstSettingsLogDir, LogDir);
  CheckFolder(Report, cstSettingsTempDir, TempDir);
}

std::string DescribeConnection(int Index, const TConnectionSettings& Settings) {
  std::string Home = FormatOracleHome(Settings.OraHome);
  if (Home.empty()) Home = "[" + std::to_string(Settings.OraHome) + "], which is not installed";
  return Format("[#%d] %s", Index, Settings.OraServer) + " (user " + Settings.OraUser + ", schema " +
         Settings.OraSchema + ", client home " + Home + ")";
}

void CheckConnections(TReport& Report) {
  TConnectionList Connections(false);
  Connections.LoadConnections();
  if (Connections.Count() == 0) {
    Report.Line(TVerdict::Failed, "No connection in section \"Connection\"");
    return;
  }
  for (int I = 0; I < Connections.Count(); ++I) {
    const TConnectionSettings& Settings = *Connections.Items(I);
    std::string ErrorText;
    const bool Works = TestConnection(Settings, ErrorText);
    Report.Line(Works ? TVerdict::Ok : TVerdict::Failed,
                "Connection " + DescribeConnection(I, Settings) + ": " + (Works ? cstConfigConnectTrue : ErrorText));
  }
}

std::vector<std::string> ModuleFiles() {
  const std::string List = FindFiles(TModuleManager::ProtocolsDir(), TModuleManager::ModuleMask);
  std::vector<std::string> Files;
  std::size_t Start = 0;
  while (Start < List.size()) {
    const std::size_t End = std::min(List.find("\r\n", Start), List.size());
    Files.push_back(List.substr(Start, End - Start));
    Start = End + 2;
  }
  return Files;
}

// What the modules switched on said of their services.
struct TModuleVerdicts {
  int SwitchedOn = 0;
  // Modules whose every service said it can deliver.
  int Delivering = 0;
  // Modules that offer no check: whether they deliver is not known.
  std::vector<std::string> Unchecked;
};

// The module's own findings for each of its services, its lines as theirs.
// True when none of them keeps a service from delivering; nullopt when the
// module offers no check.
std::optional<bool> CheckModuleServices(TReport& Report, TModule& Module) {
  std::optional<bool> Delivers;
  for (const std::string& Service : Module.Services()) {
    std::optional<std::string> Findings;
    try {
      Findings = Module.CheckService(Service);
    } catch (const std::exception& Error) {
      Findings = std::string("FAIL ") + Error.what() + "\n";
    }
    if (Findings && !Delivers) Delivers = true;
    std::size_t Start = 0;
    while (Findings && Start < Findings->size()) {
      const std::size_t End = std::min(Findings->find('\n', Start), Findings->size());
      const std::string Finding = Findings->substr(Start, End - Start);
      Start = End + 1;
      const std::size_t Blank = Finding.find(' ');
      const std::string Word = Finding.substr(0, Blank);
      const std::string Text = Blank == std::string::npos ? std::string() : Finding.substr(Blank + 1);
      const bool Known = Word == "ok" || Word == "info" || Word == "warn" || Word == "FAIL";
      const TVerdict Verdict = Word == "ok"     ? TVerdict::Ok
                               : Word == "warn" ? TVerdict::Warning
                               : Word == "FAIL" ? TVerdict::Failed
                                                : TVerdict::Info;
      if (Verdict == TVerdict::Failed) Delivers = false;
      Report.Line(Verdict, "Module service " + Service + ": " + (Known ? Text : Finding));
    }
  }
  return Delivers;
}

// Loads each library as the service would, but reads its on/off state
// without writing a missing key.
TModuleVerdicts CheckModules(TReport& Report) {
  const TIniFile Settings(SettingsFileName);
  TModuleVerdicts Verdicts;
  std::vector<std::string> OffKeys;
  for (const std::string& File : ModuleFiles()) {
    TModule Module(File);
    if (!Module.Load()) {
      Report.Line(TVerdict::Failed, "Module library " + File + " refused: " + Module.LoadError());
      continue;
    }
    const bool On = !Module.ID().empty() && Settings.ReadBool("Protocols", Module.ID(), false);
    Report.Line(TVerdict::Ok, "Module \"" + Module.Name() + "\" (" + Module.ID() + "), " + File + ": " +
                                  (On ? cstLoadedStr : cstStopStr));
    if (!On) {
      if (!Module.ID().empty()) OffKeys.push_back(Module.ID());
      continue;
    }
    ++Verdicts.SwitchedOn;
    const std::optional<bool> Delivers = CheckModuleServices(Report, Module);
    if (!Delivers) {
      Verdicts.Unchecked.push_back(Module.ID());
    } else if (*Delivers) {
      ++Verdicts.Delivering;
    }
  }
  if (Verdicts.SwitchedOn == 0) {
    std::string Keys;
    for (const std::string& Key : OffKeys) Keys += (Keys.empty() ? "" : " or ") + Key + "=1";
    Report.Line(TVerdict::Failed, cstServiceNonModules +
                                      (Keys.empty() ? std::string() : ": set [Protocols] " + Keys + " in " +
                                                                          SettingsFileName));
  }
  return Verdicts;
}

void CheckService(TReport& Report, TServiceControl& ServiceControl) {
  static const char* const States[] = {"running", "paused", "stopped", "in an unknown state", "not installed"};
  const TServiceStateCode Code = ServiceControl.QueryServiceState(ServiceSysName);
  Report.Line(TVerdict::Info, std::string("Service ") + ServiceSysName + ": " + States[Code]);
  if (InstalledUnitUser() == "root") {
    Report.Line(TVerdict::Warning, "The unit " + UnitFileName() +
                                       " runs the service as root: whoever takes the service takes the machine; "
                                       "name an account of its own in WinAccount and run relaybird /install "
                                       "/changeaccount");
  }
}

// The metrics endpoint has no authentication: beyond this machine anyone
// who reaches the port reads it.
void CheckMetricsAddress(TReport& Report) {
  const std::string Address = Trim(TIniFile(SettingsFileName).ReadString("Service", "MetricsAddress", ""));
  if (Address.empty() || Address.starts_with("127.") || Address.starts_with("[::1]:")) return;
  Report.Line(TVerdict::Warning, "MetricsAddress " + Address +
                                     " serves the metrics beyond this machine, without authentication; "
                                     "127.0.0.1 keeps them local");
}

// Who may write Path, when that is anybody but root and the running user.
std::string OtherWriters(const std::string& Path, bool StickyIsEnough) {
  struct stat Status {};
  if (stat(Path.c_str(), &Status) != 0) return std::string();
  if (Status.st_uid != 0 && Status.st_uid != geteuid()) {
    const passwd* Owner = getpwuid(Status.st_uid);
    return "it belongs to " + (Owner ? std::string(Owner->pw_name) : "user id " + std::to_string(Status.st_uid));
  }
  if ((Status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (StickyIsEnough && (Status.st_mode & S_ISVTX))) return "";
  char Mode[8];
  std::snprintf(Mode, sizeof Mode, "%04o", static_cast<unsigned>(Status.st_mode & 07777));
  return std::string("its group or others may write it (mode ") + Mode + ")";
}

// The program loads its libraries (its RUNPATH is its own folder), its
// modules, its language files and Qt's plugins from its folder: whoever may
// put a file there runs code as the user who starts the program.
void CheckProgramFolder(TReport& Report) {
  const std::string Program = FolderPath(ExecutableDir());
  std::vector<std::pair<std::string, bool>> Folders = {
      {Program, false}, {FolderPath(TModuleManager::ProtocolsDir()), false}, {FolderPath(TLangManager::LangsDir()), false}};
  // A folder on the way could be renamed and replaced unless its sticky bit
  // keeps others' hands off.
  for (std::string Up = FolderPath(ExtractFilePath(Program)); ; Up = FolderPath(ExtractFilePath(Up))) {
    Folders.emplace_back(Up, true);
    if (Up == "/") break;
  }
  bool Clean = true;
  for (const auto& [Folder, StickyIsEnough] : Folders) {
    const std::string Others = OtherWriters(Folder, StickyIsEnough);
    if (Others.empty()) continue;
    Clean = false;
    Report.Line(TVerdict::Failed, "The program folder " + Folder + " is not root's alone: " + Others +
                                      ", and what is put there runs as the user who starts the program; "
                                      "chown -R root:root and chmod -R go-w it");
  }
  if (Clean) Report.Line(TVerdict::Ok, "Program folder " + Program + ": no other account can write it");
}

int CheckAs(std::ostream& Out, TServiceControl& ServiceControl, const std::string& Note) {
  TReport Report(Out);
  TModuleVerdicts Modules;
  try {
    Report.Line(TVerdict::Info, "Checked as user " + UserName() + Note);
    CheckProgramFolder(Report);
    CheckSettings(Report);
    CheckMetricsAddress(Report);
    CheckConnections(Report);
    Modules = CheckModules(Report);
    CheckService(Report, ServiceControl);
  } catch (const std::exception& Error) {
    Report.Line(TVerdict::Failed, std::string("The check stopped: ") + Error.what());
  }
  if (Report.Failures() == 0) {
    // Only a module that says it can deliver makes the service work.
    if (Modules.Delivering > 0) {
      Report.Line(TVerdict::Ok, "Everything the service needs works");
    } else {
      Report.Line(TVerdict::Ok, "The service can start; whether module " + Join(Modules.Unchecked) +
                                    " delivers is not known: it offers no check");
    }
    return 0;
  }
  Report.Line(TVerdict::Failed, std::to_string(Report.Failures()) + " problem(s) found");
  return 1;
}

// The child that has become the account keeps nothing of root's but its
// output: no other descriptor (root's terminal as input among them), root's
// home and search path neither, so that what it finds is the account's.
bool BecomeAccount(const std::string& Name, uid_t Uid, gid_t Gid, const std::string& Home) {
  if (initgroups(Name.c_str(), Gid) != 0 || setgid(Gid) != 0 || setuid(Uid) != 0) return false;
  const int Null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (Null < 0 || dup2(Null, STDIN_FILENO) < 0 || close_range(3, ~0U, 0) != 0) return false;
  setenv("HOME", Home.c_str(), 1);
  setenv("USER", Name.c_str(), 1);
  setenv("LOGNAME", Name.c_str(), 1);
  setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
  return chdir("/") == 0;
}

// Root may read and write anything: what root finds says nothing of the
// account the service runs as. The check runs in a child process that has
// become that account; its exit status, or nothing when there is no such
// account.
std::optional<int> CheckAsServiceAccount(std::ostream& Out, TServiceControl& ServiceControl) {
  const std::optional<std::string> Account = InstalledServiceAccount(SettingsFileName);
  if (!Account || *Account == "root") return std::nullopt;
  const passwd* Entry = getpwnam(Account->c_str());
  // systemd takes a number for a user id too.
  if (Entry == nullptr && !Account->empty() && Account->size() < 10 &&
      Account->find_first_not_of("0123456789") == std::string::npos) {
    Entry = getpwuid(static_cast<uid_t>(std::stoul(*Account)));
  }
  if (Entry == nullptr) {
    Out << "FAIL  The unit runs the service as " << *Account
        << ", an account that does not exist: the service cannot start; create it, or name another in "
           "WinAccount and run relaybird /install /changeaccount\n";
    return 1;
  }
  if (Entry->pw_uid == 0) return std::nullopt;
  const uid_t Uid = Entry->pw_uid;
  const gid_t Gid = Entry->pw_gid;
  const std::string Home = Entry->pw_dir;
  const std::string Name = Entry->pw_name;
  const auto Refused = [&] {
    const std::string Reason = std::strerror(errno);
    Out << "FAIL  The check cannot run as " << *Account << ", the service's account: " << Reason << '\n';
    return 1;
  };
  Out.flush();
  std::fflush(stdout);
  const pid_t Child = fork();
  if (Child < 0) return Refused();
  if (Child == 0) {
    const int Status = !BecomeAccount(Name, Uid, Gid, Home)
                           ? Refused()
                           : CheckAs(Out, ServiceControl, ", the service's account (root started the check)");
    Out.flush();
    std::fflush(stdout);
    _exit(Status);
  }
  int Status = 0;
  while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(Status)) return WEXITSTATUS(Status);
  Out << "FAIL  The check as " << *Account << " ended by signal " << WTERMSIG(Status) << ": what it found after "
      << "its last line is not known\n";
  return 1;
}

}  // namespace

int RunCheck(std::ostream& Out, TServiceControl& ServiceControl) {
  if (geteuid() == 0) {
    if (const std::optional<int> Status = CheckAsServiceAccount(Out, ServiceControl)) return *Status;
  }
  return CheckAs(Out, ServiceControl, "");
}

}  // namespace relaybird
