/*
 * Checks an address by plain string rules: it is split at the last "@", the local part must be
 * atoms between single dots and the domain labels between dots, each within length limits; nothing
 * is looked up.
 */
#include "mail_address.h"

#include <algorithm>
#include <cctype>

namespace relaybird::mail {

namespace {

// Not strchr: it finds the terminator of its string for a zero byte.
constexpr std::string_view AtomSpecials = "!#$%&'*+-/=?^_`{|}~";

bool AtomCharacter(unsigned char C) {
  return std::isalnum(C) != 0 || C >= 0x80 || AtomSpecials.find(static_cast<char>(C)) != std::string_view::npos;
}

bool ValidLocalPart(std::string_view Local) {
  if (Local.empty() || Local.size() > 64 || Local.front() == '.' || Local.back() == '.') return false;
  for (std::size_t I = 0; I < Local.size(); ++I) {
    const auto C = static_cast<unsigned char>(Local[I]);
    if (C == '.') {
      // Reading I + 1 stays in range: a dot is never last, as the check above refuses a trailing
      // dot, so only two dots in a row are refused here.
      if (Local[I + 1] == '.') return false;
    } else if (!AtomCharacter(C)) {
      return false;
    }
  }
  return true;
}

bool ValidLabel(std::string_view Label) {
  if (Label.empty() || Label.size() > 63 || Label.front() == '-' || Label.back() == '-') return false;
  return std::all_of(Label.begin(), Label.end(), [](char Character) {
    const auto C = static_cast<unsigned char>(Character);
    return std::isalnum(C) != 0 || C == '-' || C >= 0x80;
  });
}

bool ValidDomain(std::string_view Domain) {
  // 253 bounds the whole domain; ValidLabel holds each label to 63.
  if (Domain.empty() || Domain.size() > 253) return false;
  std::size_t Start = 0;
  while (true) {
    const std::size_t Dot = Domain.find('.', Start);
    if (!ValidLabel(Domain.substr(Start, Dot == std::string_view::npos ? std::string_view::npos : Dot - Start))) {
      return false;
    }
    if (Dot == std::string_view::npos) return true;
    Start = Dot + 1;
  }
}

}  // namespace

bool ValidAddress(std::string_view Address) {
  const std::size_t At = Address.rfind('@');
  if (At == std::string_view::npos || Address.size() > 254) return false;
  return ValidLocalPart(Address.substr(0, At)) && ValidDomain(Address.substr(At + 1));
}

}  // namespace relaybird::mail
