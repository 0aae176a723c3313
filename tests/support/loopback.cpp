/*
 * Builds loopback IPv4 addresses, finds a port by letting the kernel choose one, and fetches a
 * page over a plain HTTP/1.0 exchange. HttpGet reads until the server closes the connection, then
 * keeps the body only after a 200 status line and a header end.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>

namespace relaybird::test {

sockaddr_in LoopbackAddress(int Port) {
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<std::uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return Address;
}

int FreePort() {
  const int Socket = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address = LoopbackAddress(0);
  // Binding to port 0 makes the kernel pick a free port, and getsockname reads it back. The socket
  // is closed before returning, so the port is known to be free only at that moment.
  bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
  socklen_t Length = sizeof Address;
  getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
  close(Socket);
  return ntohs(Address.sin_port);
}

std::string HttpGet(int Port, const std::string& Path, int TimeoutSeconds) {
  const int Socket = socket(AF_INET, SOCK_STREAM, 0);
  if (Socket < 0) return {};
  // Both directions are bounded: a server that hangs fails the test, it
  // does not stop it.
  const timeval Timeout{TimeoutSeconds, 0};
  setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
  setsockopt(Socket, SOL_SOCKET, SO_SNDTIMEO, &Timeout, sizeof Timeout);
  sockaddr_in Address = LoopbackAddress(Port);
  std::string Response;
  if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0) {
    // HTTP/1.0 lets the server close the connection after its answer, and that close is what ends
    // the read loop below.
    const std::string Request = "GET " + Path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(Socket, Request.data(), Request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Request.size())) {
      char Buffer[8192];
      for (ssize_t Size; (Size = recv(Socket, Buffer, sizeof Buffer, 0)) > 0;) Response.append(Buffer, Size);
    }
  }
  close(Socket);
  const std::size_t Body = Response.find("\r\n\r\n");
  // In a status line such as "HTTP/1.1 200 OK" the version takes 8 characters, so " 200 " has to
  // begin at index 8.
  if (Response.rfind("HTTP/1.", 0) != 0 || Response.find(" 200 ") != 8 || Body == std::string::npos) return {};
  return Response.substr(Body + 4);
}

}  // namespace relaybird::test
