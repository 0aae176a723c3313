#pragma once
// What the module of the module_info harness says about itself, set by the
// harness before each call (FuzzSetInfo, looked up in the module).
#include <string>
#include <vector>

struct TFuzzInfo {
  std::string Name;
  std::string ID;
  std::string Description;
  bool NullName = false;
  bool NullDescription = false;
  bool DescriptionIsName = false;  // one text for both fields
  bool WithIcon = false;
  std::string Icon;
  std::vector<std::string> Services;
};

using TFuzzSetInfoProc = void (*)(const TFuzzInfo&);
