#pragma once
// The address rules the settings page and the recipient parser share.
#include <string_view>

namespace relaybird::mail {

// local@domain with a dot-atom local part and a domain of letters, digits,
// hyphens (or non-ASCII characters) between dots. Quoted local parts,
// comments and address literals are refused.
bool ValidAddress(std::string_view Address);

}  // namespace relaybird::mail
