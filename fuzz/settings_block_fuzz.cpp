// The settings block a module receives. The size handed with it covers the
// header only, so a module reads the texts up to the longest block a host
// builds: a broken block must be refused within that, and a block that
// reads is one a host could have built.
#include <cstring>
#include <vector>

#include "core/settings_block.h"
#include "fuzz_check.h"
#include "platform/text_encoding.h"
#include "relaybird/module_abi.h"
#include "relaybird/settings.h"

using namespace relaybird;

namespace {

// Texts longer than a block carries are cut when built, so only the others
// come back whole.
void CheckRebuilt(const TServiceSettings& Settings) {
  for (const std::string* Text : {&Settings.WinAccount, &Settings.WinPassword, &Settings.WinVersion,
                                  &Settings.AccessLogPath, &Settings.TempDir}) {
    if (Utf8ToUtf16(*Text).size() > MaxSettingsTextUnits) return;
  }
  const std::vector<std::uint8_t> Rebuilt = BuildSettingsBlock(Settings);
  TServiceSettings Again;
  FUZZ_CHECK(ReadSettingsBlock(Rebuilt.data(), Rebuilt.size(), Again));
  FUZZ_CHECK(Again == Settings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  // Exactly the bytes given: a read past them is a fault the sanitizer sees.
  const std::vector<std::uint8_t> Exact(Data, Data + Size);
  TServiceSettings Settings;
  if (ReadSettingsBlock(Exact.data(), Exact.size(), Settings)) CheckRebuilt(Settings);

  // The module's view: the longest block a host builds, the bytes given at
  // its start and no terminator after them.
  if (Size > MaxSettingsBlockSize) return 0;
  std::vector<std::uint8_t> Block(MaxSettingsBlockSize, 0xFF);
  if (Size > 0) std::memcpy(Block.data(), Data, Size);
  TServiceSettings FromModule;
  if (ReadModuleSettings(Block.data(), static_cast<std::int32_t>(SettingsBlockHeaderSize), FromModule)) {
    CheckRebuilt(FromModule);
  }
  return 0;
}
