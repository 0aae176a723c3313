// A protocol module that says about itself whatever the harness set last.
#include "info_module.h"
#include "relaybird/module_abi.h"

using namespace relaybird;

namespace {

TFuzzInfo Info;
// Starts as a list holding only the terminating null, so GetServicesList gives an empty list
// before FuzzSetInfo is called.
std::vector<const char*> ServiceNames{nullptr};

}  // namespace

// The service names point into Info's strings, so the list stays valid only until the next call
// replaces Info.
extern "C" __attribute__((visibility("default"))) void FuzzSetInfo(const TFuzzInfo& Given) {
  Info = Given;
  ServiceNames.clear();
  for (const std::string& Service : Info.Services) ServiceNames.push_back(Service.c_str());
  ServiceNames.push_back(nullptr);
}

RELAYBIRD_DEFINE_CONTRACT_VERSION()

RELAYBIRD_MODULE_EXPORT void GetModuleInfo(TModuleInfo* Record) {
  // Name and Description go through AllocModuleText, while ID points into Info directly.
  Record->Name = Info.NullName ? nullptr : AllocModuleText(Info.Name.c_str());
  Record->ID = Info.ID.c_str();
  if (Info.DescriptionIsName) {
    // The description shares the name's pointer, null included, when DescriptionIsName is set.
    Record->Description = Record->Name;
  } else {
    Record->Description = Info.NullDescription ? nullptr : AllocModuleText(Info.Description.c_str());
  }
  Record->Icon = Info.WithIcon ? CreateModuleIcon(Info.Icon.data(), Info.Icon.size()) : nullptr;
  Record->Reserved = 0;
}

RELAYBIRD_MODULE_EXPORT const char* const* GetServicesList() { return ServiceNames.data(); }
// The remaining entry points do nothing or return fixed values, so only the information calls vary
// with what the harness sets.
RELAYBIRD_MODULE_EXPORT void Initialize(const char*, const char*) {}
RELAYBIRD_MODULE_EXPORT void SetData(const char*, std::int32_t, const char*, void*, std::int32_t) {}
RELAYBIRD_MODULE_EXPORT void Execute(const char*, const char*) {}
RELAYBIRD_MODULE_EXPORT bool AccessNewProcess() { return true; }
RELAYBIRD_MODULE_EXPORT std::int32_t GetInterval(const char*) { return 60; }
RELAYBIRD_MODULE_EXPORT const char* GetFailedMessages() { return nullptr; }
RELAYBIRD_MODULE_EXPORT const TSettingsFrameClass* GetSettingsFrame(const char*) { return nullptr; }
RELAYBIRD_MODULE_EXPORT void Terminate(const char*, const char*) {}
RELAYBIRD_MODULE_EXPORT std::int32_t GetActiveThreads(const char*) { return 0; }
RELAYBIRD_MODULE_EXPORT void SetSession(const char*, const char*, void*) {}
