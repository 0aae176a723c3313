#pragma once
// The configuration and monitor window lives in a library of its own beside
// the executable, the only part of the program that links the window's
// toolkit: the service, /CHECK and the other commands never load it, and a
// server installs the program without it.
#include <iosfwd>

#include "app/start_modes.h"

namespace relaybird {

inline constexpr const char* WindowLibraryName = "librelaybird_window.so";
// The package that installs the library.
inline constexpr const char* WindowPackageName = "relaybird-window";
// The library's one export: runs the window in the given start modes
// (TStartModes::Bits) and returns the program's exit status.
inline constexpr const char* WindowEntryName = "RelaybirdWindowMain";
using TWindowEntryProc = int (*)(unsigned StartModeBits);

// Opens the library beside the executable and runs the window. When it cannot
// be opened (the package is not installed, a library it needs is missing),
// Err gets the loader's reason and the package to install, and the result
// is 1.
int RunWindowLibrary(TStartModes Modes, std::ostream& Err);

}  // namespace relaybird
