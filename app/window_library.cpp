/*
 * Loads the window library from the executable's directory and hands the start modes' bits to its
 * entry. The first failing step among the writers check, the opening and the symbol lookup gives
 * the reason printed with the package name.
 */
#include "app/window_library.h"

#include <ostream>
#include <string>

#include "platform/exe_path.h"
#include "platform/file_modes.h"
#include "relaybird/catalogue.h"
#include "relaybird/dynamic_library.h"
#include "relaybird/text_format.h"

namespace relaybird {

int RunWindowLibrary(TStartModes Modes, std::ostream& Err) {
  const std::string FileName = ExecutableDir() + WindowLibraryName;
  TDynamicLibrary Library;
  std::string Reason;
  TWindowEntryProc Entry = nullptr;
  // Root's window runs the library's code as root.
  if (Reason = OtherWritersOfLibrary(FileName); !Reason.empty())
    Reason = FileName + ": " + Reason;
  else if (!Library.Open(FileName))
    Reason = Library.LastError();
  else if (!(Entry = reinterpret_cast<TWindowEntryProc>(Library.OwnSymbol(WindowEntryName))))
    Reason = FileName + ": no " + WindowEntryName;
  // Entry is set only when every step succeeded, so any reason ends here with status 1.
  if (!Entry) {
    const std::string Package = WindowPackageName;
    Err << "relaybird: " << Format(cstNoWindowLibrary, Package, Package, Reason) << '\n';
    return 1;
  }
  return Entry(Modes.Bits());
}

}  // namespace relaybird
