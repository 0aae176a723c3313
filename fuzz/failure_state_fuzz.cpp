// The e-mail module's state file, read when the module loads: any bytes are
// taken whole or refused whole, and a state that was taken reads back the
// same after it is written again.
#include "fuzz_check.h"
#include "protocols/mail/failure_registry.h"

using namespace relaybird;

namespace {

// The installation the seeds were written for.
const std::string Installation = "/opt/relaybird/bin/Relaybird.ini";

std::size_t Lines(const std::string& Text) {
  std::size_t Count = 0;
  for (const char C : Text) Count += C == '\n' ? 1 : 0;
  return Count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  mail::TFailureRegistry Registry;
  std::string Problem;
  if (!Registry.Restore(Text, Installation, Problem)) {
    FUZZ_CHECK(!Problem.empty());
    FUZZ_CHECK(Registry.Report().empty());
    return 0;
  }
  const std::string State = Registry.State(Installation);
  mail::TFailureRegistry Again;
  FUZZ_CHECK(Again.Restore(State, Installation, Problem));
  FUZZ_CHECK(Again.Report() == Registry.Report());
  FUZZ_CHECK(Lines(Again.State(Installation)) == Lines(State));
  // Another installation's state is never taken.
  mail::TFailureRegistry Other;
  FUZZ_CHECK(!Other.Restore(State, Installation + ".other", Problem));
  return 0;
}
