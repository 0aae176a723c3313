// The module information record as the host takes it in: texts of any
// bytes, a text given for both fields, null texts, an icon of any bytes and
// services of any names, read again and again. The key the module's ID gives
// is then written into a settings file, which must find it again and gain
// nothing but that key; an ID that is plain text always gives one.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "info_module.h"
#include "modules/module.h"
#include "platform/text_encoding.h"
#include "relaybird/ini_file.h"

using namespace relaybird;

namespace {

TFuzzInfo MakeInfo(FuzzedDataProvider& Input) {
  TFuzzInfo Info;
  Info.NullName = Input.ConsumeBool();
  Info.NullDescription = Input.ConsumeBool();
  Info.DescriptionIsName = Input.ConsumeBool();
  Info.WithIcon = Input.ConsumeBool();
  Info.Name = Input.ConsumeRandomLengthString(64);
  Info.ID = Input.ConsumeRandomLengthString(32);
  Info.Description = Input.ConsumeRandomLengthString(64);
  Info.Icon = Input.ConsumeRandomLengthString(64);
  const std::size_t Count = Input.ConsumeIntegralInRange<std::size_t>(0, 4);
  for (std::size_t i = 0; i < Count; ++i) Info.Services.push_back(Input.ConsumeRandomLengthString(16));
  return Info;
}

// The text a C string of Text reads as.
std::string AsCString(const std::string& Text) { return Text.substr(0, Text.find('\0')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static TModule Module(FUZZ_INFO_MODULE);
  static const auto SetInfo = [] {
    FUZZ_CHECK(Module.Load());
    return reinterpret_cast<TFuzzSetInfoProc>(dlsym(Module.Handle(), "FuzzSetInfo"));
  }();
  FUZZ_CHECK(SetInfo);

  FuzzedDataProvider Input(Data, Size);
  while (Input.remaining_bytes() > 0) {
    const TFuzzInfo Info = MakeInfo(Input);
    SetInfo(Info);
    Module.GetInfo();
    FUZZ_CHECK(Module.Name() == (Info.NullName ? "" : AsCString(Info.Name)));
    FUZZ_CHECK(Module.ID() == AsCString(Info.ID));
    const std::string Description = Info.DescriptionIsName ? Module.Name()
                                    : Info.NullDescription ? ""
                                                           : AsCString(Info.Description);
    FUZZ_CHECK(Module.Description() == Description);
    Module.ReadServices();
    FUZZ_CHECK(Module.ServiceCount() == static_cast<int>(Info.Services.size()));
    for (std::size_t i = 0; i < Info.Services.size(); ++i) {
      FUZZ_CHECK(Module.ServiceName(static_cast<int>(i)) == AsCString(Info.Services[i]));
    }

    const std::string Key = Module.SwitchKey();
    const std::string ID = Trim(Module.ID());
    const bool Plain = !ID.empty() && std::all_of(ID.begin(), ID.end(), [](char C) {
      return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
    });
    FUZZ_CHECK(!Plain || Key == ID);
    if (Key.empty()) continue;
    const std::string SettingsFile = fuzz::ScratchDir() + "Relaybird.ini";
    unlink(SettingsFile.c_str());
    TIniFile Settings(SettingsFile);
    Settings.WriteBool("Protocols", Key, true);
    FUZZ_CHECK(Settings.ReadSections() == std::vector<std::string>{"Protocols"});
    FUZZ_CHECK(Settings.ReadSection("Protocols").size() == 1);
    FUZZ_CHECK(Settings.ValueExists("Protocols", Key));
    FUZZ_CHECK(Settings.ReadBool("Protocols", Key, false));
  }
  return 0;
}
