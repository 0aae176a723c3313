/*
 * Relays TCP connections from a loopback port of its own to a target port, on a thread of its own
 * whose state can be switched. When open, it forwards bytes. When cut, it resets the server side
 * and keeps the client sockets open but unanswered. When frozen, it reads no socket at all.
 * Request stores the wanted state under the lock and writes a byte to the wake pipe so that poll
 * returns. It then waits for Run, the only caller of Apply, to report the change.
 */
#include "tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "loopback.h"

namespace relaybird::test {

namespace {

// Closed with a reset instead of an orderly end.
void Reset(int Socket) {
  // Linger on with a zero time: close sends an RST and discards any unsent data.
  linger Option{1, 0};
  setsockopt(Socket, SOL_SOCKET, SO_LINGER, &Option, sizeof Option);
  close(Socket);
}

}  // namespace

// Port 0 lets the kernel choose; getsockname then writes the chosen port back into Address for
// FPort.
TTcpProxy::TTcpProxy(int TargetPort) : FTarget(TargetPort) {
  // Close-on-exec everywhere: a service process the test starts must not
  // keep a copy of a socket the proxy closes.
  FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address = LoopbackAddress(0);
  socklen_t Size = sizeof Address;
  if (bind(FListen, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || listen(FListen, 64) != 0 ||
      getsockname(FListen, reinterpret_cast<sockaddr*>(&Address), &Size) != 0 || pipe2(FWake, O_CLOEXEC) != 0) {
    throw std::runtime_error("the proxy cannot listen");
  }
  FPort = ntohs(Address.sin_port);
  FThread = std::thread([this] { Run(); });
}

TTcpProxy::~TTcpProxy() {
  FQuit = true;
  const char Byte = 0;
  // The byte ends the poll at once, so the thread sees FQuit without waiting out its 1000 ms
  // timeout; the join precedes every close.
  [[maybe_unused]] const ssize_t Written = write(FWake[1], &Byte, 1);
  FThread.join();
  for (const TPair& Pair : FPairs) {
    close(Pair.Client);
    close(Pair.Server);
  }
  for (const int Socket : FHeld) close(Socket);
  close(FListen);
  close(FWake[0]);
  close(FWake[1]);
}

void TTcpProxy::Cut() { Request(TState::psCut); }
void TTcpProxy::Heal() { Request(TState::psOpen); }
void TTcpProxy::Freeze() { Request(TState::psFrozen); }
void TTcpProxy::Thaw() { Request(TState::psOpen); }

void TTcpProxy::Request(TState State) {
  std::unique_lock<std::mutex> Guard(FLock);
  FWanted = State;
  const char Byte = 0;
  [[maybe_unused]] const ssize_t Written = write(FWake[1], &Byte, 1);
  // If the wanted state already equals FApplied, the predicate holds at once; for example, Heal on
  // an open proxy returns immediately.
  if (!FDone.wait_for(Guard, std::chrono::seconds(10), [&] { return FApplied == State; })) {
    throw std::runtime_error("the proxy did not carry out the request");
  }
}

// A freeze needs nothing done: Run stops looking at the sockets.
void TTcpProxy::Apply(TState State) {
  // The database sees its sessions end, while the held client sockets stay open and are never
  // read, so the client sees no end.
  if (State == TState::psCut) {
    for (const TPair& Pair : FPairs) {
      Reset(Pair.Server);
      FHeld.push_back(Pair.Client);
    }
    FPairs.clear();
  } else if (FApplied == TState::psCut) {
    for (const int Socket : FHeld) Reset(Socket);
    FHeld.clear();
  }
}

bool TTcpProxy::Forward(int From, int To) {
  char Buffer[65536];
  // 0 is an orderly end and a negative value is an error; both drop the pair. One read per poll
  // event leaves any further data for the next pass.
  const ssize_t Size = read(From, Buffer, sizeof Buffer);
  if (Size <= 0) return false;
  for (ssize_t Sent = 0; Sent < Size;) {
    const ssize_t Part = write(To, Buffer + Sent, Size - Sent);
    if (Part <= 0) return false;
    Sent += Part;
  }
  return true;
}

void TTcpProxy::Drop(std::size_t Index) {
  close(FPairs[Index].Client);
  close(FPairs[Index].Server);
  FPairs.erase(FPairs.begin() + static_cast<std::ptrdiff_t>(Index));
}

void TTcpProxy::Run() {
  while (!FQuit) {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      if (FWanted != FApplied) {
        Apply(FWanted);
        FApplied = FWanted;
        FDone.notify_all();
      }
    }
    // The state is changed by this thread alone: reading it unlocked here
    // is safe.
    const TState State = FApplied;
    std::vector<pollfd> Polled{{FWake[0], POLLIN, 0}};
    // While frozen, only the pipe is polled: data waits in kernel buffers and new connections wait
    // in the listen backlog.
    if (State == TState::psFrozen) {
      if (poll(Polled.data(), Polled.size(), 1000) > 0) {
        char Bytes[64];
        [[maybe_unused]] const ssize_t Read = read(FWake[0], Bytes, sizeof Bytes);
      }
      continue;
    }
    Polled.push_back({FListen, POLLIN, 0});
    for (const TPair& Pair : FPairs) {
      Polled.push_back({Pair.Client, POLLIN, 0});
      Polled.push_back({Pair.Server, POLLIN, 0});
    }
    if (poll(Polled.data(), Polled.size(), 1000) <= 0) continue;
    if (Polled[0].revents != 0) {
      char Bytes[64];
      [[maybe_unused]] const ssize_t Read = read(FWake[0], Bytes, sizeof Bytes);
    }
    // Pairs are visited from the back, so that dropping one keeps the
    // positions of those still to visit.
    for (std::size_t P = FPairs.size(); P-- > 0;) {
      // Polled holds the pipe at 0 and the listener at 1, then each pair's two sockets; for
      // example, pair 1 sits at 4 and 5.
      const pollfd& Client = Polled[2 + 2 * P];
      const pollfd& Server = Polled[3 + 2 * P];
      bool Open = true;
      if (Client.revents != 0) Open = Forward(FPairs[P].Client, FPairs[P].Server);
      if (Open && Server.revents != 0) Open = Forward(FPairs[P].Server, FPairs[P].Client);
      if (!Open) Drop(P);
    }
    if (Polled[1].revents != 0) {
      const int Client = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (Client < 0) continue;
      // Connections accepted during a cut are held unanswered, like the existing ones.
      if (State == TState::psCut) {
        FHeld.push_back(Client);
        continue;
      }
      const int Server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in Target = LoopbackAddress(FTarget);
      // If the target refuses, the client is closed, so it sees its connection end at once.
      if (connect(Server, reinterpret_cast<const sockaddr*>(&Target), sizeof Target) != 0) {
        close(Server);
        close(Client);
        continue;
      }
      FPairs.push_back({Client, Server});
    }
  }
}

}  // namespace relaybird::test
