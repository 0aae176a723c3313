#pragma once
// The SMTP servers of the setting "SmtpHost": one or several, tried in the
// order written ("relay1.example.com, relay2.example.com:587").
#include <string>
#include <vector>

namespace relaybird::mail {

struct TSmtpServer {
  std::string Host;  // a name, an IPv4 address or an IPv6 address without brackets
  int Port = 0;

  // "host:port", an IPv6 address in brackets.
  std::string Text() const;
};

// Entries are separated by commas, semicolons or blanks; an entry without a
// port takes DefaultPort. IPv6 addresses with a port are written in brackets
// ("[2001:db8::1]:587"); without one the brackets may be left out. Raises
// std::invalid_argument naming the first entry that is not a server, or when
// the field names none.
std::vector<TSmtpServer> ParseServerList(const std::string& Field, int DefaultPort);

}  // namespace relaybird::mail
