#pragma once
// Recipient fields as people write them: display names, quoted strings,
// comments, groups, angle brackets, several mailboxes separated by "," or
// ";". The parse functions are pure, thread-safe and take any bytes.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace relaybird::mail {

struct TMailbox {
  std::string Name;     // the display name in UTF-8, may be empty
  std::string Address;  // bare local@domain, the domain in its ASCII (IDNA) form
  bool operator==(const TMailbox&) const = default;
};

struct TAddressList {
  std::vector<TMailbox> Mailboxes;    // in field order
  std::vector<std::string> Rejected;  // the pieces naming no valid mailbox, controls as blanks
};

// A recipient field that names no mailbox at all; its text is
// cstMailInvalidUserAdr filled with the field.
class EInvalidAddress : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Never raises. A piece holding a control character other than the line
// breaks and tabs that fold a field is rejected whole: nobody can tell
// whether the control belongs to the name or to the address.
TAddressList ParseAddressList(std::string_view Field);

// ParseAddressList, raising EInvalidAddress when no mailbox is left.
TAddressList SplitAddresses(std::string_view Field);

// The address with its domain in ASCII (IDNA); "" when the domain is no
// valid internationalized name.
std::string AsciiAddress(const std::string& Address);

// The addresses alone, as the SMTP server is given them.
std::vector<std::string> BareAddresses(const std::vector<TMailbox>& Mailboxes);

// Consecutive groups of at most Most mailboxes (Most below 1 counts as 1).
std::vector<std::vector<TMailbox>> GroupAddresses(const std::vector<TMailbox>& Mailboxes, int Most);

}  // namespace relaybird::mail
