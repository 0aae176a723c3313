#pragma once
// Talking to servers the tests start on the loopback interface.
#include <netinet/in.h>

#include <string>

namespace relaybird::test {

// 127.0.0.1:Port.
sockaddr_in LoopbackAddress(int Port);

// A loopback port nobody listens on now.
int FreePort();

// The body of GET http://127.0.0.1:Port<Path>, or "" when there is no
// answer with status 200 within TimeoutSeconds.
std::string HttpGet(int Port, const std::string& Path, int TimeoutSeconds = 10);

}  // namespace relaybird::test
