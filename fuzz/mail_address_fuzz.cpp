// Recipient fields as the database gives them: every address split out is
// one entry of the field, and one that passes the check can stand between
// angle brackets in a header without ending or forging anything.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "protocols/mail/mail_address.h"

using namespace relaybird::mail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  const int Most = Input.ConsumeIntegralInRange<int>(-1, 25);
  const std::string Field = Input.ConsumeRemainingBytesAsString();

  const std::vector<std::string> Addresses = SplitAddresses(Field);
  for (const std::string& Address : Addresses) {
    FUZZ_CHECK(!Address.empty());
    FUZZ_CHECK(Address.find_first_of(";,") == std::string::npos);
    if (!ValidAddress(Address)) continue;
    FUZZ_CHECK(Address.size() <= 254);
    FUZZ_CHECK(Address.find('@') == Address.rfind('@'));
    for (const char C : Address) {
      FUZZ_CHECK(static_cast<unsigned char>(C) > ' ' && C != 0x7F && C != '<' && C != '>' && C != '"' && C != '\\');
    }
  }

  std::vector<std::string> Joined;
  for (const auto& Group : GroupAddresses(Addresses, Most)) {
    FUZZ_CHECK(!Group.empty() && static_cast<int>(Group.size()) <= std::max(Most, 1));
    Joined.insert(Joined.end(), Group.begin(), Group.end());
  }
  FUZZ_CHECK(Joined == Addresses);
  return 0;
}
