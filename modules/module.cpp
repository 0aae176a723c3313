/*
 * Wraps one module library. Load checks who may write the file, opens it, resolves the twelve
 * required exports, checks the contract's major version, then reads the info and the service list;
 * any failure unloads everything and keeps the reason in FLoadError. Every call into the library
 * goes through CallModule, which turns any exception into EModuleError. Dispatch calls test IsOn,
 * which holds only while the library is open and FLoaded is set. SetLoaded(false) and the
 * destructor send Terminate for each service and recorded process id before the module is switched
 * off or released.
 */
#include "modules/module.h"

#include <algorithm>
#include <utility>

#include "platform/file_modes.h"
#include "platform/text_encoding.h"

namespace relaybird {

namespace {

// A non-empty text from OtherWritersOfLibrary is the reason the library is refused; Load catches
// the raised error and keeps its text as LoadError.
void CheckOnlyTrustedWriters(const std::string& FileName) {
  if (const std::string Others = OtherWritersOfLibrary(FileName); !Others.empty()) throw EModuleError(Others);
}

// A module's exception never leaves this call as the module's own object:
// its type may live in code that is unloaded before the handler is done.
template <typename TProc, typename... TArgs>
auto CallModule(const std::string& FileName, const char* Export, TProc Proc, TArgs... Args) {
  try {
    return Proc(Args...);
  } catch (const std::exception& Error) {
    // The EModuleError constructor copies the text of what() before the module's exception object
    // is destroyed.
    throw EModuleError(Error.what());
  } catch (...) {
    // A thrown value that is not a std::exception carries no message, so the text names the export
    // and the file instead.
    throw EModuleError(std::string(Export) + " failed in " + FileName);
  }
}

template <typename TProc>
void Resolve(const TDynamicLibrary& Library, const char* Name, TProc& Proc) {
  // A null symbol counts as a missing export; the cast gives the pointer the type of the field it
  // fills.
  Proc = reinterpret_cast<TProc>(Library.OwnSymbol(Name));
  if (!Proc) throw EModuleError("the export \"" + std::string(Name) + "\" is missing");
}

std::string VersionText(std::uint32_t Version) {
  // The major version sits in the high 16 bits and the minor in the low 16, so 0x00020003 is shown
  // as "2.3".
  return std::to_string(Version >> 16) + "." + std::to_string(Version & 0xFFFFu);
}

// Building a std::string from a null pointer is undefined, so null maps to "".
std::string TextOrEmpty(const char* Text) { return Text ? Text : ""; }

// Frees the texts of Old that Kept does not hold; a text given twice is
// freed once.
void FreeTextsNotKept(const TModuleInfo& Old, const TModuleInfo& Kept) {
  const auto IsKept = [&Kept](const char* Text) {
    // This compares pointers, not contents: a text is kept only when Kept holds the very same
    // block.
    return Text == Kept.Name || Text == Kept.Description;
  };
  if (Old.Name && !IsKept(Old.Name)) FreeModuleText(Old.Name);
  // When Description and Name are the same block, it was already freed or kept through Name, so it
  // is not freed a second time.
  if (Old.Description && Old.Description != Old.Name && !IsKept(Old.Description)) {
    FreeModuleText(Old.Description);
  }
}

}  // namespace

TModule::TModule(std::string FileName) : FFileName(std::move(FileName)) {}

TModule::~TModule() {
  // Terminate reaches the module only while it is on; Unload then frees the info, the icon and the
  // library.
  if (IsOn()) TerminateAll();
  Unload();
}

bool TModule::Load() {
  // A reload starts from a closed library and empty lists, so nothing of a previous load survives
  // a failure.
  Unload();
  FLoadError.clear();
  try {
    CheckOnlyTrustedWriters(FFileName);
    if (!FLibrary.Open(FFileName)) throw EModuleError("not a loadable library: " + FLibrary.LastError());
    ResolveEntryPoints();
    CheckContractVersion();
    GetInfo();
    // ReleaseInfo and GetInfo never destroy an icon equal to FIcon's handle, so the icon taken
    // here is left to FIcon.
    FIcon.Take(FInfo.Icon);
    ReadServices();
    // FLoaded is still false here, so a freshly loaded module stays switched off until
    // SetLoaded(true).
    return true;
  } catch (const std::exception& Error) {
    FLoadError = Error.what();
  } catch (...) {
    FLoadError = "unknown failure";
  }
  // Closes a library opened before the failing step and frees any info already read.
  Unload();
  return false;
}

void TModule::ResolveEntryPoints() {
  // All twelve exports must be present; the first one missing ends Load with its name.
  Resolve(FLibrary, "GetModuleInfo", FEntry.GetModuleInfo);
  Resolve(FLibrary, "Initialize", FEntry.Initialize);
  Resolve(FLibrary, "Terminate", FEntry.Terminate);
  Resolve(FLibrary, "SetData", FEntry.SetData);
  Resolve(FLibrary, "GetServicesList", FEntry.GetServicesList);
  Resolve(FLibrary, "Execute", FEntry.Execute);
  Resolve(FLibrary, "GetActiveThreads", FEntry.GetActiveThreads);
  Resolve(FLibrary, "AccessNewProcess", FEntry.AccessNewProcess);
  Resolve(FLibrary, "GetInterval", FEntry.GetInterval);
  Resolve(FLibrary, "SetSession", FEntry.SetSession);
  Resolve(FLibrary, "GetSettingsFrame", FEntry.GetSettingsFrame);
  Resolve(FLibrary, "GetFailedMessages", FEntry.GetFailedMessages);
}

// A module from before the version export is taken as built for 1.0.
void TModule::CheckContractVersion() {
  // This export is optional, so it is looked up without Resolve and its absence is no error.
  const auto Proc =
      reinterpret_cast<TGetContractVersionProc>(FLibrary.OwnSymbol("GetContractVersion"));
  if (!Proc) return;
  const std::uint32_t Version = CallModule(FFileName, "GetContractVersion", Proc);
  // Only the major parts must match: a module reporting 0x00010005 loads only when the host's
  // major is 1, whatever either minor is.
  if ((Version >> 16) != RELAYBIRD_CONTRACT_VERSION_MAJOR) {
    throw EModuleError("built for contract version " + VersionText(Version) +
                       ", this host has " + VersionText(RELAYBIRD_CONTRACT_VERSION));
  }
}

std::optional<std::string> TModule::CheckService(const std::string& Service) {
  // Needs only an open library, not the switched-on state; nullopt means no check is offered,
  // while a null answer becomes "".
  if (!FLibrary.IsOpen()) return std::nullopt;
  const auto Proc = reinterpret_cast<TCheckServiceProc>(FLibrary.OwnSymbol("CheckService"));
  if (!Proc) return std::nullopt;
  return TextOrEmpty(CallModule(FFileName, "CheckService", Proc, Service.c_str()));
}

std::string TModule::HoldReason(const std::string& Service) {
  // A missing export and a null answer both give "", the same as a service that is not held.
  if (!FLibrary.IsOpen()) return {};
  const auto Proc = reinterpret_cast<THoldReasonProc>(FLibrary.OwnSymbol("HoldReason"));
  if (!Proc) return {};
  return TextOrEmpty(CallModule(FFileName, "HoldReason", Proc, Service.c_str()));
}

void TModule::ResetLists() {
  FServices.clear();
  FProcessIDs.clear();
  FServiceFrames.clear();
}

void TModule::ResetEntryPoints() {
  // FLoaded is cleared without any Terminate call; the destructor terminates first.
  FLoaded = false;
  FEntry = TEntryPoints{};
}

void TModule::ReleaseInfo() {
  // An empty Kept holds only null pointers, so every non-null text of FInfo is freed.
  FreeTextsNotKept(FInfo, TModuleInfo{});
  if (FInfo.Icon != FIcon.Handle()) DestroyModuleIcon(FInfo.Icon);
  FInfo = TModuleInfo{};
}

// The texts and icons are blocks of the process heap, not of the library, so
// freeing them does not depend on the library being open.
void TModule::Unload() {
  // The export pointers are cleared before the library is closed at the end, so none is left
  // pointing into it.
  ResetEntryPoints();
  ResetLists();
  ReleaseInfo();
  FIcon.Clear();
  FLibrary.Close();
}

std::string TModule::Name() const { return TextOrEmpty(FInfo.Name); }
std::string TModule::ID() const { return TextOrEmpty(FInfo.ID); }
std::string TModule::Description() const { return TextOrEmpty(FInfo.Description); }

// A line break, an '=', a leading ';' or '[' or text that is not UTF-8
// would not read back as the key written, and could forge entries or
// sections of the settings file.
std::string TModule::SwitchKey() const {
  // For example, an ID of " mail " gives the key "mail", while "a=b" or "[x" gives "".
  const std::string Key = Trim(ID());
  const bool Usable = !Key.empty() && IsValidUtf8(Key) && Key.find_first_of("\r\n=") == std::string::npos &&
                      Key.front() != ';' && Key.front() != '[';
  return Usable ? Key : std::string();
}

std::string TModule::ServiceName(int Index) const {
  // The negative test comes before the cast to size_t, where -1 would turn into a huge index.
  if (Index < 0 || Index >= ServiceCount()) return "";
  return FServices[static_cast<std::size_t>(Index)];
}

void TModule::SetLoaded(bool Value) {
  // Terminate passes IsOn only while FLoaded is still true, so it must run first; switching off a
  // module that is already off only forgets the ids.
  if (!Value) TerminateAll();
  FLoaded = Value;
}

// Switch-off and release must go through whatever a module does in
// Terminate; the ids are of no use afterwards.
void TModule::TerminateAll() noexcept {
  // Every service is paired with every recorded id: 3 services and 2 ids give 6 Terminate calls.
  for (const std::string& Service : FServices) {
    for (const std::string& ProcessID : FProcessIDs) {
      try {
        Terminate(Service, ProcessID);
      } catch (...) {
        // The next pair is still terminated.
      }
    }
  }
  FProcessIDs.clear();
}

void TModule::RecordProcessID(const std::string& ProcessID) {
  // A repeated id keeps its first position; the 101st distinct id pushes the oldest out of the
  // front, so the newest 100 remain.
  if (std::find(FProcessIDs.begin(), FProcessIDs.end(), ProcessID) != FProcessIDs.end()) return;
  FProcessIDs.push_back(ProcessID);
  if (FProcessIDs.size() > MaxProcessIDs) FProcessIDs.erase(FProcessIDs.begin());
}

const TModuleInfo& TModule::GetInfo() {
  if (!FLibrary.IsOpen() || !FEntry.GetModuleInfo) return FInfo;
  // Fresh starts zeroed, so any field the module leaves unset reads as null.
  TModuleInfo Fresh{};
  CallModule(FFileName, "GetModuleInfo", FEntry.GetModuleInfo, &Fresh);
  // The old texts are freed unless the module handed back the same blocks.
  FreeTextsNotKept(FInfo, Fresh);
  // The old icon is destroyed only when it is not reused and not the one held by FIcon.
  if (FInfo.Icon != Fresh.Icon && FInfo.Icon != FIcon.Handle()) DestroyModuleIcon(FInfo.Icon);
  FInfo = Fresh;
  return FInfo;
}

void TModule::ReadServices() {
  // FServiceFrames is not cleared: a name listed again, compared with SameText, loses its cached
  // frame so that it is asked for anew, and entries for names no longer listed stay.
  FServices.clear();
  if (!FLibrary.IsOpen() || !FEntry.GetServicesList) return;
  const char* const* Names = CallModule(FFileName, "GetServicesList", FEntry.GetServicesList);
  // The list ends at a null entry; a null list gives no services.
  for (; Names && *Names; ++Names) {
    FServices.emplace_back(*Names);
    const auto Frame = std::find_if(FServiceFrames.begin(), FServiceFrames.end(),
                                    [Names](const TServiceFrame& Entry) {
                                      return SameText(Entry.ServiceName, *Names);
                                    });
    if (Frame == FServiceFrames.end()) {
      FServiceFrames.push_back({*Names, nullptr});
    } else {
      Frame->FrameClass = nullptr;
    }
  }
}

bool TModule::AccessNewProcess() {
  if (!IsOn()) return false;
  return CallModule(FFileName, "AccessNewProcess", FEntry.AccessNewProcess);
}

std::int32_t TModule::GetInterval(const std::string& Service) {
  if (!IsOn()) return 60;
  return CallModule(FFileName, "GetInterval", FEntry.GetInterval, Service.c_str());
}

void TModule::Initialize(const std::string& Service, const std::string& ProcessID) {
  // Unlike the other dispatch calls, this one needs only an open library, not the switched-on
  // state; a failed Load returns quietly with its reason in LoadError.
  if (!FLibrary.IsOpen() && !Load()) return;
  // The id is recorded before the call, so a failing Initialize still leaves it for Terminate.
  RecordProcessID(ProcessID);
  CallModule(FFileName, "Initialize", FEntry.Initialize, Service.c_str(), ProcessID.c_str());
}

void TModule::SetData(const std::string& Service, const std::string& ProcessID, TModuleDataKind Kind,
                      void* Data, std::int32_t Size) {
  if (!IsOn()) return;
  // Kind is passed as its 32-bit integer value.
  CallModule(FFileName, "SetData", FEntry.SetData, Service.c_str(), static_cast<std::int32_t>(Kind),
             ProcessID.c_str(), Data, Size);
}

void TModule::Execute(const std::string& Service, const std::string& ProcessID) {
  if (!IsOn()) return;
  CallModule(FFileName, "Execute", FEntry.Execute, Service.c_str(), ProcessID.c_str());
}

void TModule::Terminate(const std::string& Service, const std::string& ProcessID) {
  if (!IsOn()) return;
  CallModule(FFileName, "Terminate", FEntry.Terminate, Service.c_str(), ProcessID.c_str());
}

const TFailedMessageList& TModule::GetFailedMessages() {
  // Cleared first, so a switched-off module or a null report leaves an empty list.
  FFailedMessages.clear();
  if (!IsOn()) return FFailedMessages;
  const char* Text = CallModule(FFileName, "GetFailedMessages", FEntry.GetFailedMessages);
  if (Text) FFailedMessages = ParseFailedMessages(Text);
  return FFailedMessages;
}

const TSettingsFrameClass* TModule::GetSettingsFrame(const std::string& Service) {
  if (!FLibrary.IsOpen()) return nullptr;
  const auto Frame =
      std::find_if(FServiceFrames.begin(), FServiceFrames.end(),
                   [&Service](const TServiceFrame& Entry) { return SameText(Entry.ServiceName, Service); });
  if (Frame == FServiceFrames.end()) return nullptr;
  // A null answer is not cached, so the module is asked again on each call until it gives a frame;
  // the stored name is passed in the module's own spelling.
  if (!Frame->FrameClass) {
    Frame->FrameClass =
        CallModule(FFileName, "GetSettingsFrame", FEntry.GetSettingsFrame, Frame->ServiceName.c_str());
  }
  return Frame->FrameClass;
}

}  // namespace relaybird
