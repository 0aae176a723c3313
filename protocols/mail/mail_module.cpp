// The e-mail protocol module: service "MAIL" delivers the host's letters
// over SMTP. Built only on the public module contract.
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <strings.h>

#include "relaybird/catalogue.h"
#include "relaybird/module_abi.h"
#include "mail_check.h"
#include "mail_service.h"
#include "relaybird/settings.h"
#include "settings_frame_loader.h"

using namespace relaybird;

namespace {

// The icon's bytes are compiled into the library and passed with their size to CreateModuleIcon.
const unsigned char IconBytes[] = {
#include "mail_icon.inc"
};

// Its destructor, at unload, ends the workers.
mail::TMailService Service;

// The path this library was opened under.
std::string OwnPath() {
  Dl_info Info{};
  // dladdr on a function of this library gives the file it was loaded from. The result is an empty
  // string when dladdr fails or reports no name.
  return dladdr(reinterpret_cast<void*>(&OwnPath), &Info) != 0 && Info.dli_fname ? Info.dli_fname : "";
}

// Closes the settings page's library at unload, after the window has ended
// its frames.
mail::TSettingsFrameLoader FrameLoader(mail::TSettingsFrameLoader::LibraryBesideModule(OwnPath()));

// The comparison ignores case, and a null name never matches. Every entry point that takes a
// service name ignores any other name.
bool IsMail(const char* Name) { return Name != nullptr && strcasecmp(Name, mail::MailServiceName) == 0; }

}  // namespace

RELAYBIRD_MODULE_EXPORT void GetModuleInfo(TModuleInfo* Info) {
  // The text fields are allocated through AllocModuleText, while ID points straight at the
  // constant name.
  Info->Name = AllocModuleText(cstMailServiceCaption.c_str());
  Info->ID = mail::MailServiceName;
  Info->Description = AllocModuleText(cstMailServiceDesc.c_str());
  Info->Icon = CreateModuleIcon(IconBytes, sizeof IconBytes);
  Info->Reserved = 0;
}

RELAYBIRD_MODULE_EXPORT const char* const* GetServicesList() {
  // A null-terminated list with the single service.
  static const char* const Services[] = {mail::MailServiceName, nullptr};
  return Services;
}

RELAYBIRD_MODULE_EXPORT void Initialize(const char* Service_, const char* ProcessID) {
  if (IsMail(Service_)) Service.Initialize(ProcessID);
}

RELAYBIRD_MODULE_EXPORT void SetData(const char* Service_, std::int32_t Kind, const char* ProcessID, void* Data,
                                     std::int32_t Size) {
  if (IsMail(Service_)) Service.SetData(Kind, ProcessID, Data, Size);
}

RELAYBIRD_MODULE_EXPORT void Execute(const char* Service_, const char* ProcessID) {
  if (IsMail(Service_)) Service.Execute(Service_, ProcessID);
}

// This entry point, like GetInterval and GetFailedMessages, does not look at the service name.
RELAYBIRD_MODULE_EXPORT bool AccessNewProcess() { return Service.AccessNewProcess(); }

RELAYBIRD_MODULE_EXPORT std::int32_t GetInterval(const char*) { return Service.GetInterval(); }

RELAYBIRD_MODULE_EXPORT const char* GetFailedMessages() { return Service.FailedMessages(); }

RELAYBIRD_MODULE_EXPORT const TSettingsFrameClass* GetSettingsFrame(const char* Service_) {
  return IsMail(Service_) ? FrameLoader.FrameClass() : nullptr;
}

RELAYBIRD_MODULE_EXPORT void Terminate(const char* Service_, const char* ProcessID) {
  if (IsMail(Service_)) Service.Terminate(ProcessID);
}

RELAYBIRD_MODULE_EXPORT std::int32_t GetActiveThreads(const char* Service_) {
  return IsMail(Service_) ? Service.ActiveThreads() : 0;
}

// Sessions arrive through SetData instead, so this does nothing.
RELAYBIRD_MODULE_EXPORT void SetSession(const char*, const char*, void*) {}

RELAYBIRD_MODULE_EXPORT const char* HoldReason(const char* Service_) {
  // Static, so the returned pointer outlives the call. Each call overwrites the string, which
  // invalidates the pointer an earlier call returned.
  static std::string Reason;
  Reason = IsMail(Service_) ? Service.HoldReason() : std::string();
  return Reason.c_str();
}

RELAYBIRD_MODULE_EXPORT const char* CheckService(const char* Service_) {
  static std::string Findings;
  // Any other service name gets an empty text.
  Findings = IsMail(Service_) ? mail::CheckMailService(SettingsFileName) : std::string();
  return Findings.c_str();
}
