// Recipient fields as the database gives them: every mailbox parsed passes
// the address check and stands between angle brackets in a header or an SMTP
// command without ending or forging anything; a field naming none is refused
// with EInvalidAddress alone.
#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>

#include <algorithm>

#include "fuzz_check.h"
#include "i18n/translator.h"
#include "protocols/mail/address_list.h"
#include "protocols/mail/mail_address.h"
#include "relaybird/catalogue.h"

using namespace relaybird::mail;

namespace {

bool Utf8(const std::string& Text) {
  return g_utf8_validate(Text.data(), static_cast<gssize>(Text.size()), nullptr) != 0;
}

bool HasControl(const std::string& Text) {
  return std::any_of(Text.begin(), Text.end(), [](char C) {
    return static_cast<unsigned char>(C) < 0x20 || C == 0x7F;
  });
}

// What the address check lets through: one "@", and nothing that would end
// the address inside angle brackets, a field or a command line.
void CheckAddressBytes(const std::string& Address) {
  FUZZ_CHECK(!Address.empty() && Address.size() <= 254);
  FUZZ_CHECK(Address.find('@') == Address.rfind('@'));
  for (const char C : Address) {
    FUZZ_CHECK(static_cast<unsigned char>(C) > ' ' && C != 0x7F);
    FUZZ_CHECK(std::string_view("<>\",;:\\()[]").find(C) == std::string_view::npos);
  }
}

}  // namespace

// The refusal's text comes from the catalogue, as in the service.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  relaybird::CreateTransFormList();
  relaybird::TranslateConstants();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  const int Most = Input.ConsumeIntegralInRange<int>(-1, 25);
  const std::string Field = Input.ConsumeRemainingBytesAsString();

  if (ValidAddress(Field)) CheckAddressBytes(Field);

  const TAddressList List = ParseAddressList(Field);
  for (const TMailbox& Mailbox : List.Mailboxes) {
    FUZZ_CHECK(ValidAddress(Mailbox.Address));
    CheckAddressBytes(Mailbox.Address);
    const std::string Domain = Mailbox.Address.substr(Mailbox.Address.find('@') + 1);
    FUZZ_CHECK(std::all_of(Domain.begin(), Domain.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; }));
    FUZZ_CHECK(Utf8(Mailbox.Name) && !HasControl(Mailbox.Name));
    // Standing alone in angle brackets, the address reads back as itself.
    const TAddressList Again = ParseAddressList("<" + Mailbox.Address + ">");
    const std::vector<TMailbox> Alone = {{"", Mailbox.Address}};
    FUZZ_CHECK(Again.Mailboxes == Alone && Again.Rejected.empty());
  }
  for (const std::string& Piece : List.Rejected) {
    FUZZ_CHECK(!Piece.empty() && Utf8(Piece) && !HasControl(Piece));
  }

  try {
    const TAddressList Split = SplitAddresses(Field);
    FUZZ_CHECK(Split.Mailboxes == List.Mailboxes && Split.Rejected == List.Rejected);
  } catch (const EInvalidAddress& Error) {
    FUZZ_CHECK(List.Mailboxes.empty());
    const std::string Text = Error.what();
    const std::string& Catalogue = relaybird::cstMailInvalidUserAdr;
    FUZZ_CHECK(Text.starts_with(Catalogue.substr(0, Catalogue.find("%s"))));
    FUZZ_CHECK(Utf8(Text) && !HasControl(Text));
  }

  const std::vector<std::string> Bare = BareAddresses(List.Mailboxes);
  FUZZ_CHECK(Bare.size() == List.Mailboxes.size());
  for (const std::string& Address : Bare) CheckAddressBytes(Address);

  std::vector<TMailbox> Joined;
  for (const auto& Group : GroupAddresses(List.Mailboxes, Most)) {
    FUZZ_CHECK(!Group.empty() && static_cast<int>(Group.size()) <= std::max(Most, 1));
    Joined.insert(Joined.end(), Group.begin(), Group.end());
  }
  FUZZ_CHECK(Joined == List.Mailboxes);
  return 0;
}
