/*
 * Checks a metrics address and starts a Prometheus HTTP exposer on it, with a collector over the
 * service counters registered. Start checks the address text with MetricsAddressError before
 * anything is built, then creates the exposer and collector inside a try block. When the exposer
 * throws, BindError binds a socket of its own to the same address to learn the system's reason,
 * and the exception text is used only when that bind succeeds.
 */
#include "service/metrics_exposer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <exception>
#include <prometheus/exposer.h>

#include "service/metrics_collector.h"

namespace relaybird {

namespace {

// Accepts one to five decimal digits in 1..65535; the length cap keeps stoi from overflowing, so
// "99999" passes the digit test but fails the range, and "0" fails too.
bool IsPort(const std::string& Text) {
  if (Text.empty() || Text.size() > 5 || Text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int Port = std::stoi(Text);
  return Port >= 1 && Port <= 65535;
}

// The server says only that it could not bind; a bind of our own tells why.
std::string BindError(const std::string& Address) {
  // Only reached after MetricsAddressError accepted Address, so the colon exists, the port parses
  // and a bracketed host is IPv6.
  const std::size_t Colon = Address.rfind(':');
  const std::string Host = Address.substr(0, Colon);
  const auto Port = static_cast<std::uint16_t>(std::stoi(Address.substr(Colon + 1)));
  sockaddr_storage Storage{};
  socklen_t Size = 0;
  if (Host.front() == '[') {
    auto* Six = reinterpret_cast<sockaddr_in6*>(&Storage);
    Six->sin6_family = AF_INET6;
    Six->sin6_port = htons(Port);
    inet_pton(AF_INET6, Host.substr(1, Host.size() - 2).c_str(), &Six->sin6_addr);
    Size = sizeof *Six;
  } else {
    auto* Four = reinterpret_cast<sockaddr_in*>(&Storage);
    Four->sin_family = AF_INET;
    Four->sin_port = htons(Port);
    inet_pton(AF_INET, Host.c_str(), &Four->sin_addr);
    Size = sizeof *Four;
  }
  const int Socket = ::socket(Storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) return std::strerror(errno);
  // With SO_REUSEADDR, a socket left lingering on the port after a close does not by itself fail
  // this probe.
  const int On = 1;
  ::setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
  std::string Reason;
  // An empty Reason means the probe bind succeeded, and Start then falls back to the exception
  // text.
  if (::bind(Socket, reinterpret_cast<sockaddr*>(&Storage), Size) != 0) Reason = std::strerror(errno);
  ::close(Socket);
  return Reason;
}

}  // namespace

std::string MetricsAddressError(const std::string& Address) {
  const std::string Expected = "expected <IPv4 address>:<port> or [<IPv6 address>]:<port>";
  const std::size_t Colon = Address.rfind(':');
  // rfind takes the last colon, so "[::1]:9100" splits into "[::1]" and "9100" despite the colons
  // inside the brackets.
  if (Colon == std::string::npos || !IsPort(Address.substr(Colon + 1))) return Expected;
  const std::string Host = Address.substr(0, Colon);
  unsigned char Binary[16];
  // A size above 2 rejects "[]"; a bracketed host must parse as IPv6 and a bare one as IPv4, so
  // "::1:9100" is refused.
  if (Host.size() > 2 && Host.front() == '[' && Host.back() == ']') {
    if (inet_pton(AF_INET6, Host.substr(1, Host.size() - 2).c_str(), Binary) == 1) return {};
  } else if (inet_pton(AF_INET, Host.c_str(), Binary) == 1) {
    return {};
  }
  return Expected;
}

std::unique_ptr<TMetricsExposer> TMetricsExposer::Start(const std::string& Address,
                                                        const TServiceCounters& Counters, std::string& Error) {
  // Checked here: the server would read a list of ports, or a bare port as
  // every interface, into what the administrator meant as one address.
  Error = MetricsAddressError(Address);
  if (!Error.empty()) return nullptr;
  // TKey is private, so only Start can construct the object, here through make_unique.
  auto Result = std::make_unique<TMetricsExposer>(TKey{});
  try {
    // The second argument is the number of server threads that answer scrapes.
    Result->FExposer = std::make_unique<prometheus::Exposer>(Address, 2);
    Result->FCollector = std::make_shared<TMetricsCollector>(Counters);
    Result->FExposer->RegisterCollectable(Result->FCollector);
  } catch (const std::exception& E) {
    Error = BindError(Address);
    if (Error.empty()) Error = E.what();
    return nullptr;
  }
  return Result;
}

TMetricsExposer::TMetricsExposer(TKey) {}

TMetricsExposer::~TMetricsExposer() = default;

}  // namespace relaybird
