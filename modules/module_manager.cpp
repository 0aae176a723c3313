/*
 * Owns the modules found in the Protocols folder beside the executable. Construction scans for
 * files matching ModuleMask and keeps only those that load, then reads from the settings file
 * which of them to switch on. A module is found by its full path or by its file name alone,
 * compared with SameText. Removing a module and Clear both switch it off first, so its Terminate
 * calls run before it is destroyed.
 */
#include "modules/module_manager.h"


#include <algorithm>

#include "core/file_helpers.h"
#include "diagnostics/assertion.h"
#include "relaybird/settings.h"
#include "platform/exe_path.h"
#include "relaybird/ini_file.h"
#include "platform/text_encoding.h"

namespace relaybird {

namespace {

constexpr const char* ProtocolsSection = "Protocols";

std::vector<std::string> SplitFileList(const std::string& List) {
  std::vector<std::string> Names;
  std::size_t Start = 0;
  // The "<=" lets a last name that has no trailing CRLF be taken; empty pieces are skipped, so
  // "a.so\r\n\r\nb.so\r\n" gives two names.
  while (Start <= List.size()) {
    std::size_t End = List.find("\r\n", Start);
    if (End == std::string::npos) End = List.size();
    if (End > Start) Names.push_back(List.substr(Start, End - Start));
    Start = End + 2;
  }
  return Names;
}

}  // namespace

TModuleManager::TModuleManager() {
  ScanModules(ModuleMask);
  ReadLoadedStates();
}

TModuleManager::~TModuleManager() { Clear(); }

std::string TModuleManager::ProtocolsDir() { return ExecutableDir() + "Protocols/"; }

TModule* TModuleManager::Items(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FModules[static_cast<std::size_t>(Index)].get();
}

TModule* TModuleManager::FindModule(const std::string& FileName) const {
  const std::string ShortName = ExtractFileName(FileName);
  for (const auto& Module : FModules) {
    if (SameText(Module->FileName(), FileName) || SameText(ExtractFileName(Module->FileName()), ShortName)) {
      return Module.get();
    }
  }
  return nullptr;
}

bool TModuleManager::ScanModules(const std::string& Mask) {
  try {
    for (const std::string& FileName : SplitFileList(FindFiles(ProtocolsDir(), Mask))) {
      // Removing first means a rescan reloads a file already held, rather than keeping the old
      // instance.
      RemoveModule(FileName);
      AddModule(FileName);
    }
    return true;
  } catch (...) {
    // Any failure stops the scan; the modules added before it stay.
    return false;
  }
}

void TModuleManager::AddModule(const std::string& FileName) {
  if (FindModule(FileName)) return;
  auto Module = std::make_unique<TModule>(FileName);
  if (Module->Load()) {
    FModules.push_back(std::move(Module));
  } else {
    // The administrator's only trace of a library left out.
    AssertFailed("Protocol module " + FileName + " is not used: " + Module->LoadError(), __FILE__,
                 __LINE__);
  }
}

void TModuleManager::RemoveModule(const std::string& FileName) {
  TModule* const Module = FindModule(FileName);
  if (!Module) return;
  Module->SetLoaded(false);
  FModules.erase(std::find_if(FModules.begin(), FModules.end(),
                              [Module](const auto& Held) { return Held.get() == Module; }));
}

void TModuleManager::ReadLoadedStates() {
  // Every module starts off, and only a key that reads true switches one on.
  for (const auto& Module : FModules) Module->SetLoaded(false);
  try {
    TIniFile Settings(SettingsFileName);
    const bool SectionFound = Settings.SectionExists(ProtocolsSection);
    for (const auto& Module : FModules) {
      // Rereads the info, and so the ID the key comes from, only when the section exists.
      if (SectionFound) Module->GetInfo();
      // Without an ID there is no key to switch the module on with.
      const std::string Key = Module->SwitchKey();
      if (Key.empty()) continue;
      const bool KeyFound = SectionFound && Settings.ValueExists(ProtocolsSection, Key);
      if (KeyFound) {
        Module->SetLoaded(Settings.ReadBool(ProtocolsSection, Key, false));
      } else {
        // A missing key is written as false, so the settings file lists every usable module.
        Settings.WriteBool(ProtocolsSection, Key, false);
      }
    }
  } catch (...) {
    // Any failure with the settings file leaves every module switched off.
    for (const auto& Module : FModules) Module->SetLoaded(false);
  }
}

void TModuleManager::Clear() {
  while (!FModules.empty()) {
    // The module is switched off while it is still held, so its Terminate calls run before it is
    // destroyed.
    FModules.front()->SetLoaded(false);
    FModules.erase(FModules.begin());
  }
}

}  // namespace relaybird
