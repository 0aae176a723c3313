#include "service/unit_file.h"

#include <cstdlib>

#include "platform/exe_path.h"
#include "relaybird/catalogue.h"

namespace relaybird {

std::string UnitValue(const std::string& Text) {
  std::string Escaped;
  for (char C : Text) {
    const auto Code = static_cast<unsigned char>(C);
    if (Code < 0x20 || Code == 0x7f) {
      Escaped += ' ';
      continue;
    }
    if (C == '%') Escaped += '%';
    Escaped += C;
  }
  return Escaped;
}

namespace {

// ExecStart= and ReadWritePaths= split at blanks unless the word is quoted.
std::string QuotedWord(const std::string& Text) {
  if (Text.find_first_of(" \t\"\\") == std::string::npos) return UnitValue(Text);
  std::string Quoted = "\"";
  for (char C : UnitValue(Text)) {
    if (C == '"' || C == '\\') Quoted += '\\';
    Quoted += C;
  }
  return Quoted + "\"";
}

bool UnderHomeFolders(const std::string& Path) {
  for (const char* Home : {"/home/", "/root/", "/run/user/"}) {
    if (IncludeTrailingPathDelimiter(Path).rfind(Home, 0) == 0) return true;
  }
  return false;
}

bool UnderTmp(const std::string& Path) {
  for (const char* Tmp : {"/tmp/", "/var/tmp/"}) {
    if (IncludeTrailingPathDelimiter(Path).rfind(Tmp, 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> LostToPrivateTmp(const std::string& Program, const std::string& DataDir,
                                          const std::string& LogDir) {
  std::vector<std::string> Lines;
  const std::string Hidden = " lies in a /tmp that the service, with one of its own (PrivateTmp=yes), never sees: "
                             "it cannot start; move it out of /tmp and /var/tmp";
  if (UnderTmp(Program)) Lines.push_back("The program " + Program + Hidden);
  if (UnderTmp(DataDir)) Lines.push_back("The settings folder " + DataDir + Hidden);
  if (UnderTmp(LogDir)) {
    Lines.push_back("The log folder " + LogDir +
                    " lies in a /tmp of the service's own (PrivateTmp=yes): its logs are lost at each stop and "
                    "cannot be read from outside; name another AccessLogPath");
  }
  return Lines;
}

std::string UnitDirectory() {
  const char* Dir = std::getenv("RELAYBIRD_UNIT_DIR");
  return IncludeTrailingPathDelimiter(Dir && *Dir ? Dir : "/etc/systemd/system");
}

std::string UnitFileName() { return UnitDirectory() + ServiceSysName + ".service"; }

std::string AccountUser(const std::string& Account) {
  const std::size_t Slash = Account.rfind('\\');
  return Slash == std::string::npos ? Account : Account.substr(Slash + 1);
}

bool SystemdRunning() { return DirectoryExists("/run/systemd/system"); }

std::string UnitText(const TUnitOptions& Options) {
  const std::string ProgramDir = ExcludeTrailingPathDelimiters(ExtractFilePath(Options.ExecStart));
  bool InHome = UnderHomeFolders(ProgramDir);
  for (const std::string& Path : Options.WritablePaths) InHome = InHome || UnderHomeFolders(Path);

  std::string Text = "[Unit]\n";
  Text += "Description=" + UnitValue(Options.Description) + "\n";
  Text += "Wants=network-online.target\nAfter=network-online.target\n\n";
  Text += "[Service]\n";
  Text += "Type=notify\n";
  // Threads are not processes: only the service itself reports.
  Text += "NotifyAccess=main\n";
  Text += "ExecStart=" + QuotedWord(Options.ExecStart) + "\n";
  if (!Options.User.empty()) Text += "User=" + UnitValue(Options.User) + "\n";
  // Taken as it stands: quotes here would be part of the path.
  Text += "WorkingDirectory=" + UnitValue(ProgramDir) + "\n";
  Text += "Restart=on-failure\nRestartSec=10\n";
  // A supervision tick waits for connects: the keep-alive allows for it.
  Text += "WatchdogSec=300\nTimeoutStopSec=120\n";

  // It needs no privilege, even as root, gains none through a set-uid
  // program and makes no set-uid file.
  Text += "CapabilityBoundingSet=\nNoNewPrivileges=yes\nRestrictSUIDSGID=yes\n";
  // Only root and its own account are known inside: files of other accounts
  // read as nobody's.
  Text += "PrivateUsers=yes\n";
  // What it creates without a mode of its own is closed to other accounts.
  Text += "UMask=0027\n";

  // The system is read-only; the folders below are what the service writes.
  Text += "ProtectSystem=strict\n";
  // "-": a folder that does not exist yet is no reason to refuse the start.
  for (const std::string& Path : Options.WritablePaths) {
    if (!Path.empty()) Text += "ReadWritePaths=" + QuotedWord("-" + ExcludeTrailingPathDelimiters(Path)) + "\n";
  }
  // Home folders are hidden, unless the program or a folder it writes lies
  // in one: then they are only read-only.
  Text += InHome ? "ProtectHome=read-only\n" : "ProtectHome=yes\n";
  // Its own /tmp and /var/tmp: a TempDir there is the service's alone (and
  // emptied when it stops), and no other program's files are in reach.
  Text += "PrivateTmp=yes\n";
  // /dev holds null, zero, urandom (identifiers) and the /dev/log link.
  Text += "PrivateDevices=yes\n";
  // Nothing it mounts or sees mounted leaves its namespace.
  Text += "PrivateMounts=yes\n";
  // Other processes are hidden from it. ProcSubset=pid is left out: the
  // process start time of the metrics counts from the boot time in
  // /proc/stat.
  Text += "ProtectProc=invisible\n";
  // It changes no kernel setting or module, reads no kernel log, and leaves
  // the control groups, the clock and the host name alone.
  Text += "ProtectKernelTunables=yes\nProtectKernelModules=yes\nProtectKernelLogs=yes\n";
  Text += "ProtectControlGroups=yes\nProtectClock=yes\nProtectHostname=yes\n";
  // Nor does it need another personality, realtime priority or namespaces.
  Text += "LockPersonality=yes\nRestrictRealtime=yes\nRestrictNamespaces=yes\n";
  // Neither the program, Qt's libraries as the service loads them, the
  // database drivers nor the mail libraries write code at run time. A
  // client library with an executable stack or text relocations cannot
  // load under it (README says how to switch it off for one).
  Text += "MemoryDenyWriteExecute=yes\n";
  // Its own key ring; SysV IPC it left behind goes with it.
  Text += "KeyringMode=private\nRemoveIPC=yes\n";

  // Local sockets (journal, /dev/log, sd_notify, a database's socket) and
  // TCP to databases and relays. PrivateNetwork= and IPAddressDeny= are left
  // out: the databases and relays may be anywhere. Without netlink glibc
  // takes both address families as present.
  Text += "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n";
  // What a system service calls, less the calls that need privilege or
  // change resource limits; a call refused answers EPERM instead of killing
  // the service in the middle of a dispatch (a library may try one and do
  // without).
  Text += "SystemCallFilter=@system-service\nSystemCallFilter=~@privileged @resources\n";
  Text += "SystemCallErrorNumber=EPERM\n";
  // The filter holds for the native calls; no way round it through the
  // 32-bit ones.
  Text += "SystemCallArchitectures=native\n";

  Text += "\n[Install]\nWantedBy=multi-user.target\n";
  return Text;
}

}  // namespace relaybird
