// The window library's entry: the window role of the program, with the
// toolkit's application around the configuration form. The executable opens
// this library only for a window role.
#include <exception>
#include <iostream>
#include <memory>
#include <type_traits>

#include "app/config_form.h"
#include "app/start_modes.h"
#include "app/systemd_service_control.h"
#include "app/window_library.h"
#include "platform/message_box.h"
#include "ui/application.h"
#include "ui/message_dlg.h"

namespace relaybird {
namespace {

TStartModes ModesOfBits(unsigned Bits) {
  TStartModes Modes;
  for (TStartMode Mode : {smMonitor, smConfig})
    if (Bits & Mode) Modes.Include(Mode);
  return Modes;
}

// Shown modally when no other window holds the instance lock.
int RunWindow(TStartModes Modes) {
  int Argc = 1;
  char Name[] = "relaybird";
  char* Argv[] = {Name, nullptr};
  TApplication Application(Argc, Argv);
  QApplication::setQuitOnLastWindowClosed(false);
  InstallQtMessageBoxes();
  try {
    TfrmConfig Window(Modes, std::make_unique<TSystemdServiceControl>());
    if (Window.AcquireInstanceMutex()) Window.ShowModal();
  } catch (const std::exception& Error) {
    ShowUnhandledError(Error.what());
  }
  SetMessageBoxHandler(nullptr);
  return 0;
}

}  // namespace
}  // namespace relaybird

// No exception crosses into the executable.
extern "C" __attribute__((visibility("default"))) int RelaybirdWindowMain(unsigned StartModeBits) {
  try {
    return relaybird::RunWindow(relaybird::ModesOfBits(StartModeBits));
  } catch (const std::exception& Error) {
    std::cerr << "relaybird: " << Error.what() << '\n';
  }
  return 1;
}

static_assert(std::is_same_v<decltype(&RelaybirdWindowMain), relaybird::TWindowEntryProc>);
