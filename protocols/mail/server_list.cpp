/*
 * Parses the SmtpHost field into servers. ParseServerList splits the field at separators and hands
 * each entry to ParseEntry. ParseEntry picks the bracketed, bare IPv6, or host-and-port form,
 * checks the host with PlainHost and the port with ParsePort. The first bad entry raises
 * std::invalid_argument. TSmtpServer::Text puts brackets back around IPv6 hosts.
 */
#include "server_list.h"

#include <charconv>
#include <stdexcept>

#include "mail_settings.h"

namespace relaybird::mail {

namespace {

bool ParsePort(const std::string& Text, int& Port) {
  const char* End = Text.data() + Text.size();
  // from_chars takes no sign and no blanks, and it writes Port only on success. "587x" fails
  // because Stop stops short of End.
  const auto [Stop, Error] = std::from_chars(Text.data(), End, Port);
  // The empty check rejects "host:", whose port text is empty.
  return !Text.empty() && Error == std::errc() && Stop == End && Port >= MinPort && Port <= MaxPort;
}

// A host name or an address; URL syntax characters would let an entry
// reach another server or path than the one written.
bool PlainHost(const std::string& Host, bool Ipv6) {
  if (Host.empty()) return false;
  for (const char C : Host) {
    // Bytes from 0x80 up pass, so non-ASCII names stay allowed. A colon passes only in an IPv6
    // host.
    const bool Allowed = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '.' ||
                         C == '-' || C == '_' || static_cast<unsigned char>(C) >= 0x80 || (Ipv6 && C == ':');
    if (!Allowed) return false;
  }
  return true;
}

TSmtpServer ParseEntry(const std::string& Entry, int DefaultPort) {
  TSmtpServer Server{"", DefaultPort};
  bool Valid = false;
  if (!Entry.empty() && Entry.front() == '[') {
    const std::size_t Close = Entry.find(']');
    if (Close != std::string::npos) {
      // For "[2001:db8::1]:587" the host is "2001:db8::1" and Rest is ":587". Any other text after
      // ']' makes the entry invalid.
      Server.Host = Entry.substr(1, Close - 1);
      const std::string Rest = Entry.substr(Close + 1);
      Valid = PlainHost(Server.Host, true) &&
              (Rest.empty() || (Rest.front() == ':' && ParsePort(Rest.substr(1), Server.Port)));
    }
  } else if (Entry.find(':') != Entry.rfind(':')) {
    Server.Host = Entry;
    Valid = PlainHost(Server.Host, true);
  } else {
    const std::size_t Colon = Entry.find(':');
    // With no colon, substr(0, npos) keeps the whole entry as the host: "relay1" keeps
    // DefaultPort.
    Server.Host = Entry.substr(0, Colon);
    Valid = PlainHost(Server.Host, false) &&
            (Colon == std::string::npos || ParsePort(Entry.substr(Colon + 1), Server.Port));
  }
  if (!Valid) throw std::invalid_argument("Not an SMTP server: \"" + Entry + "\"");
  return Server;
}

}  // namespace

std::string TSmtpServer::Text() const {
  // Only an IPv6 host holds a colon, since PlainHost allows one in no other kind.
  const bool Ipv6 = Host.find(':') != std::string::npos;
  return (Ipv6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

std::vector<TSmtpServer> ParseServerList(const std::string& Field, int DefaultPort) {
  std::vector<TSmtpServer> Servers;
  std::string Entry;
  // Separators that follow one another leave Entry empty, and Flush skips it. "a,, b" gives two
  // servers.
  const auto Flush = [&] {
    if (!Entry.empty()) Servers.push_back(ParseEntry(Entry, DefaultPort));
    Entry.clear();
  };
  for (const char C : Field) {
    if (C == ',' || C == ';' || C == ' ' || C == '\t') {
      Flush();
    } else {
      Entry += C;
    }
  }
  Flush();
  // A field of blanks and separators alone reaches this line with no servers.
  if (Servers.empty()) throw std::invalid_argument("No SMTP server is set");
  return Servers;
}

}  // namespace relaybird::mail
