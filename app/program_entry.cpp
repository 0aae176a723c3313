#include "app/program_entry.h"

#include <cstdlib>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

#include "app/admin_command.h"
#include "app/check_report.h"
#include "app/scramble_command.h"
#include "app/start_modes.h"
#include "app/systemd_service_control.h"
#include "app/window_library.h"
#include "core/settings_file.h"
#include "relaybird/settings.h"
#include "diagnostics/assertion.h"
#include "diagnostics/error_log.h"
#include "relaybird/catalogue.h"
#include "i18n/lang_manager.h"
#include "i18n/translator.h"
#include "platform/text_encoding.h"
#include "relaybird/module_abi.h"
#include "relaybird/text_format.h"
#include "service/clock.h"
#include "service/connection_worker.h"
#include "service/event_loop.h"
#include "service/relaybird_srv.h"
#include "service/service_application.h"
#include "service/service_notifier.h"

namespace relaybird {

namespace {

void StartLocalisation() {
  try {
    SetLanguageFile(LangManager->LangPath);
    LoadPhrases();
    TranslateConstants();
  } catch (...) {
    // Entries not reached stay empty; the program starts all the same.
  }
}

// A settings file that cannot be rewritten must not keep either role from
// starting: the failure goes to the error log.
void MigrateSettings() {
  try {
    MigrateDatabaseSection();
  } catch (const std::exception& Error) {
    AssertFailed(Error.what(), "Relaybird", __LINE__);
  }
}

bool DisplayReachable() {
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* Value = std::getenv(Name); Value && *Value) return true;
  return false;
}

// The window, from its own library. Without a display the role cannot run: 1.
int RunWindowRole(TStartModes Modes) {
  if (!DisplayReachable()) {
    std::cerr << "relaybird: " << cstNoDisplay << '\n';
    return 1;
  }
  return RunWindowLibrary(Modes, std::cerr);
}

// The catalogue's help, its line breaks as the terminal's.
std::string CommandLineHelp() { return ReplaceAll(cstCommandLineHelp, "\r\n", "\n") + "\n"; }

std::string VersionText() {
  return Format(cstCommandLineVersion, std::string("relaybird"), std::string(RELAYBIRD_VERSION),
                RELAYBIRD_CONTRACT_VERSION_MAJOR, RELAYBIRD_CONTRACT_VERSION_MINOR) +
         "\n";
}

// What the command line asks that needs neither the settings nor a role:
// the exit status, or nothing when a role is to run.
std::optional<int> AnswerCommandLine(const std::vector<std::string>& Args) {
  if (const std::string Unknown = UnknownSwitch(Args); !Unknown.empty()) {
    std::cerr << "relaybird: " << Format(cstUnknownSwitch, Unknown) << "\n\n" << CommandLineHelp();
    return 2;
  }
  switch (ParseAdminCommand(Args)) {
    case TAdminCommand::Help:
      std::cout << CommandLineHelp();
      return 0;
    case TAdminCommand::Version:
      std::cout << VersionText();
      return 0;
    default:
      return std::nullopt;
  }
}

// A failure of the service object or of its run goes to the error log; the
// service manager learns of it from the exit status.
int RunServiceRole(const std::vector<std::string>& Args) {
  int Status = 1;
  try {
    TSteadyClock Clock;
    TEventLoop Loop(Clock);
    TRelaybirdSrv Service(Loop);
    TSystemdNotifier Notifier;
    Status = TServiceApplication(Service, Loop, Notifier).Run(Args);
  } catch (const std::exception& Error) {
    AssertFailed(Error.what(), "Relaybird", 83);
  }
  // A connection given up may still wait inside the driver: the libraries'
  // clean-up at exit would free the driver's locks and state beneath it.
  // The logs are written through unbuffered, so nothing is lost.
  if (TConnectionWorker::LaneThreads() > 0) {
    std::fflush(nullptr);
    std::_Exit(Status);
  }
  return Status;
}

}  // namespace

int RunProgram(const std::vector<std::string>& Args) {
  SetAssertHandler(&WriteErrorLogOrStderr);
  StartLocalisation();
  if (const std::optional<int> Answered = AnswerCommandLine(Args)) return *Answered;
  MigrateSettings();
  switch (ParseAdminCommand(Args)) {
    case TAdminCommand::Check: {
      TSystemdServiceControl ServiceControl;
      return RunCheck(std::cout, ServiceControl);
    }
    case TAdminCommand::Scramble:
      return RunScramble(std::cin, std::cout, std::cerr);
    default:
      break;
  }
  const TStartModes Modes = ParseStartModes(Args);
  if (Modes.Empty()) return RunServiceRole(Args);
  return RunWindowRole(Modes);
}

}  // namespace relaybird
