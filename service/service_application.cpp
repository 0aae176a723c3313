/*
 * Reads the command-line switches and either installs or removes the systemd unit, or runs the
 * service under its manager. Install loads the settings, compares the account of an installed unit
 * with the one the settings name, gives the service account its paths, writes the unit file and
 * then reloads and enables it. RunService blocks SIGTERM and SIGINT, runs the event loop on the
 * calling thread, and hands the start, the readiness notice, the wait for a stop signal and the
 * stop to a control thread. The control thread quits the loop whatever happens, and an exception
 * it caught is raised again on the main thread once the loop has returned.
 */
#include "service/service_application.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "platform/exe_path.h"
#include "platform/service_dispatcher.h"
#include "platform/text_encoding.h"
#include "relaybird/catalogue.h"
#include "relaybird/text_format.h"
#include "core/account_folders.h"
#include "core/settings_file.h"
#include "diagnostics/systemd_journal.h"
#include "service/account_files.h"
#include "service/installed_unit.h"
#include "service/unit_file.h"

namespace relaybird {

namespace {

// systemctl's outcome does not decide the install: the unit is written.
void Systemctl(const std::vector<std::string>& Words) {
  // Nothing is run when systemd is not running or when RELAYBIRD_UNIT_DIR is set.
  if (!SystemdRunning() || std::getenv("RELAYBIRD_UNIT_DIR")) return;
  std::string Command = "systemctl";
  // Each word is put in single quotes before the command line goes to the shell.
  for (const std::string& Word : Words) Command += " '" + Word + "'";
  // A nonzero status is only printed to stderr; the caller carries on either way.
  if (std::system(Command.c_str()) != 0) std::fprintf(stderr, "%s failed\n", Command.c_str());
}

void Say(bool Silent, const std::string& Text) {
  if (!Silent) std::printf("%s\n", Text.c_str());
}

// Asked only where an administrator sits at a terminal.
bool Confirmed(bool Silent, const std::string& Question) {
  // With /silent, or without a terminal on both input and output, the answer is no and nothing is
  // asked.
  if (Silent || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  std::printf("%s [y/N] ", Question.c_str());
  std::fflush(stdout);
  std::string Answer;
  std::getline(std::cin, Answer);
  Answer = Trim(Answer);
  // Only "y", "Y" or "yes" counts as consent after trimming; an empty answer is no.
  return Answer == "y" || Answer == "Y" || Answer == "yes";
}

// An empty account name is shown as root, the account a unit without a User line runs as.
std::string ShownUser(const std::string& User) { return User.empty() ? std::string("root") : User; }

}  // namespace

TServiceApplication::TServiceApplication(TRelaybirdSrv& Service, TEventLoop& Loop, TServiceNotifier& Notifier)
    : FService(Service), FLoop(Loop), FNotifier(Notifier) {}

bool TServiceApplication::HasSwitch(const std::vector<std::string>& Args, const std::string& Word) {
  for (const std::string& Arg : Args) {
    // "-install" and "/Install" both match "INSTALL"; a lone "/" or "-" never matches, and Word
    // must be upper case, since only the argument is upper-cased.
    if (Arg.size() > 1 && (Arg[0] == '/' || Arg[0] == '-') && AsciiUpperCase(Arg.substr(1)) == Word) return true;
  }
  return false;
}

int TServiceApplication::Run(const std::vector<std::string>& Args) {
  const bool Silent = HasSwitch(Args, "SILENT");
  // Install and uninstall are tried before the manager check, so they work from a terminal;
  // /install wins when both are given.
  if (HasSwitch(Args, "INSTALL")) return Install(Silent, HasSwitch(Args, "CHANGEACCOUNT"));
  if (HasSwitch(Args, "UNINSTALL")) return Uninstall(Silent);
  if (!StartedByServiceManager()) {
    ReportDispatcherCannotStart();
    // Started by hand, the service cannot run: say how it is started.
    std::fprintf(stderr, "relaybird: %s\n", Format(cstServiceByHand, std::string(ServiceSysName)).c_str());
    return 1;
  }
  return RunService();
}

int TServiceApplication::Install(bool Silent, bool ChangeAccount) {
  TServiceSettings Settings;
  try {
    FService.ServiceBeforeInstall();
    LoadServiceSettings(Settings);
  } catch (const std::exception& Error) {
    Say(Silent, std::string("The settings cannot be read: ") + Error.what() + "; the service is not installed");
    return 1;
  }
  TUnitOptions Options;
  Options.ExecStart = ExecutablePath();
  Options.User = AccountUser(FService.ServiceStartName());
  Options.Description = ServiceTitle;
  // The settings file lies in the account's folder: the account may have
  // named another account there, root among them. Only root changes it.
  const std::string Wanted = ShownUser(Options.User);
  const std::optional<std::string> Installed = InstalledServiceAccount(SettingsFileName);
  // A first install, with no account recorded yet, passes without a question.
  if (Installed && *Installed != Wanted) {
    const std::string Change = "WinAccount in " + SettingsFileName + " names the account " + Wanted +
                               ", the service runs as " + *Installed;
    // /changeaccount stands for a yes and skips the question.
    if (!ChangeAccount && !Confirmed(Silent, Change + ". Run it as " + Wanted + "?")) {
      Say(Silent, Change + ": the account is not changed and the service is not installed; run relaybird "
                  "/install /changeaccount to run it as " + Wanted);
      return 1;
    }
    Say(Silent, "The service account changes from " + *Installed + " to " + Wanted);
  }
  // A blank or whitespace-only TempDir falls back to the default folder.
  const std::string TempDir = Trim(Settings.TempDir).empty() ? DefaultTempDir() : Settings.TempDir;
  const std::string DataDir = AccountDataDir();
  const std::vector<std::string> Refusals =
      GiveToServiceAccount(Options.User, {ExecutableDir(), DataDir, SettingsFileName, Settings.AccessLogPath, TempDir, DefaultLogDir()});
  // Any refusal stops the install before a unit file is written.
  if (!Refusals.empty()) {
    for (const std::string& Line : Refusals) Say(Silent, Line);
    Say(Silent, std::string("The service ") + ServiceSysName + " is not installed");
    return 1;
  }
  // These paths are the ones the unit lists as writable.
  Options.WritablePaths = {DataDir, Settings.AccessLogPath, TempDir};
  for (const std::string& Line : LostToPrivateTmp(Options.ExecStart, DataDir, Settings.AccessLogPath)) {
    Say(Silent, "Warning: " + Line);
  }
  const std::string FileName = UnitFileName();
  ForceDirectories(UnitDirectory());
  std::ofstream Unit(FileName, std::ios::trunc);
  Unit << UnitText(Options);
  Unit.close();
  // The stream state is checked after close, so a failed open, write or close all count.
  if (!Unit) {
    Say(Silent, std::string("Cannot write ") + FileName + ": " + std::strerror(errno));
    return 1;
  }
  FService.ServiceAfterInstall(FileName);
  Systemctl({"daemon-reload"});
  Systemctl({"enable", std::string(ServiceSysName) + ".service"});
  Say(Silent, std::string("The service ") + ServiceSysName + " is installed: " + FileName + "; it runs as " + Wanted);
  return 0;
}

int TServiceApplication::Uninstall(bool Silent) {
  const std::string FileName = UnitFileName();
  Systemctl({"disable", std::string(ServiceSysName) + ".service"});
  // A unit file that is already gone counts as removed, so a second uninstall still succeeds.
  if (std::remove(FileName.c_str()) != 0 && errno != ENOENT) {
    Say(Silent, std::string("Cannot remove ") + FileName + ": " + std::strerror(errno));
    return 1;
  }
  Systemctl({"daemon-reload"});
  Say(Silent, std::string("The service ") + ServiceSysName + " is removed: " + FileName);
  return 0;
}

int TServiceApplication::RunService() {
  // The stop request is taken by the control thread alone.
  sigset_t Signals;
  sigemptyset(&Signals);
  sigaddset(&Signals, SIGTERM);
  sigaddset(&Signals, SIGINT);
  // Blocked before the control thread exists, so that thread inherits the mask and sigwait
  // receives the signals instead of their default action ending the process.
  pthread_sigmask(SIG_BLOCK, &Signals, nullptr);

  FService.OnStatus = [this](const std::string& Text) { FNotifier.Status(Text); };
  if (TSystemdJournal::StartedBySystemd()) SetJournal(std::make_shared<TSystemdJournal>());
  // The keep-alive is a timer of the loop: it tells that the loop runs.
  const auto Period = FNotifier.WatchdogPeriod();
  TLoopTimer Watchdog(FLoop, [this] { FNotifier.Watchdog(); });
  if (Period.count() > 0) {
    // The keep-alive fires at half the manager's period: a 30 s period gives a 15000 ms interval;
    // a zero period means no keep-alive.
    Watchdog.SetInterval(std::chrono::duration_cast<std::chrono::milliseconds>(Period).count() / 2);
    Watchdog.SetEnabled(true);
  }

  std::exception_ptr Failure;
  std::thread Control([&] {
    try {
      bool Started = false;
      FService.ServiceStart(Started);
      FNotifier.Ready();
      int Signal = 0;
      sigwait(&Signals, &Signal);
      FNotifier.Stopping();
      bool Stopped = true;
      FService.ServiceStop(Stopped);
    } catch (...) {
      Failure = std::current_exception();
    }
    // Quit runs after a failed start too, so FLoop.Run returns and the failure surfaces after
    // join.
    FLoop.Quit();
  });
  FLoop.Run();
  Control.join();
  Watchdog.SetEnabled(false);
  if (Failure) std::rethrow_exception(Failure);
  return 0;
}

}  // namespace relaybird
