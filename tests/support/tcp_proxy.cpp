/*
 * Forwards TCP connections from a loopback port to a target port on one worker thread, which alone
 * owns the sockets. Cut, Heal, Freeze and Thaw only post a wanted state under FLock, wake the
 * thread through a pipe and wait for FApplied to match it. Each pass of Run applies a pending
 * state, writes the queued pieces that are due, polls, forwards what arrived and accepts new
 * clients. With a Delay, Forward queues each read with a due time and Flush writes it later. An
 * empty piece marks the end of a stream and drops the pair once it is reached.
 */
#include "tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "loopback.h"

namespace relaybird::test {

namespace {

// Closed with a reset instead of an orderly end.
void Reset(int Socket) {
  // Linger on with a zero timeout makes close send a reset instead of an orderly end.
  linger Option{1, 0};
  setsockopt(Socket, SOL_SOCKET, SO_LINGER, &Option, sizeof Option);
  close(Socket);
}

}  // namespace

TTcpProxy::TTcpProxy(int TargetPort, std::chrono::milliseconds Delay) : FTarget(TargetPort), FDelay(Delay) {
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
  // The thread is started last, once every descriptor it uses is open.
  FThread = std::thread([this] { Run(); });
}

TTcpProxy::~TTcpProxy() {
  FQuit = true;
  // The byte wakes a poll that may be waiting for up to a second. The thread is joined before any
  // socket is closed, so it never touches a closed descriptor.
  const char Byte = 0;
  [[maybe_unused]] const ssize_t Written = write(FWake[1], &Byte, 1);
  FThread.join();
  for (const TPair& Pair : FPairs) {
    close(Pair.Client);
    close(Pair.Server);
  }
  for (const int Socket : FHeld) close(Socket);
  for (const int Socket : FWaiting) close(Socket);
  close(FListen);
  close(FWake[0]);
  close(FWake[1]);
}

void TTcpProxy::Cut() { Request(TState::Cut); }
void TTcpProxy::Heal() { Request(TState::Open); }
void TTcpProxy::Freeze() { Request(TState::Frozen); }
void TTcpProxy::Thaw() { Request(TState::Open); }

void TTcpProxy::Request(TState State) {
  std::unique_lock<std::mutex> Guard(FLock);
  FWanted = State;
  const char Byte = 0;
  // The byte makes poll return at once, so the loop reaches the state check without waiting out
  // its timeout.
  [[maybe_unused]] const ssize_t Written = write(FWake[1], &Byte, 1);
  // Asking for the state already in effect returns at once, because the predicate holds before any
  // wait. Heal and Thaw both ask for Open.
  if (!FDone.wait_for(Guard, std::chrono::seconds(10), [&] { return FApplied == State; })) {
    throw std::runtime_error("the proxy did not carry out the request");
  }
}

void TTcpProxy::Apply(TState State) {
  // Cut resets the server ends and moves the client ends to FHeld, where they are never forwarded,
  // until Open resets them. Frozen touches no socket.
  if (State == TState::Cut) {
    for (const TPair& Pair : FPairs) {
      Reset(Pair.Server);
      FHeld.push_back(Pair.Client);
    }
    FPairs.clear();
  } else if (State == TState::Open) {
    for (const int Socket : FHeld) Reset(Socket);
    FHeld.clear();
  }
  FState = State;
  // Connections accepted while frozen reach the server only now, in the order they were accepted.
  if (State == TState::Open) {
    for (const int Client : FWaiting) Connect(Client);
    FWaiting.clear();
  }
}

void TTcpProxy::Connect(int Client) {
  const int Server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in Target = LoopbackAddress(FTarget);
  // The connect blocks. On failure the client is closed as well, so it sees its connection end
  // instead of hanging.
  if (connect(Server, reinterpret_cast<const sockaddr*>(&Target), sizeof Target) != 0) {
    close(Server);
    close(Client);
    return;
  }
  FPairs.push_back({Client, Server});
}

namespace {

bool WriteAll(int To, const char* Bytes, std::size_t Size) {
  for (std::size_t Sent = 0; Sent < Size;) {
    const ssize_t Part = write(To, Bytes + Sent, Size - Sent);
    // A short write is continued from Sent; zero or an error counts as a broken pair.
    if (Part <= 0) return false;
    Sent += static_cast<std::size_t>(Part);
  }
  return true;
}

}  // namespace

bool TTcpProxy::Forward(int From, int To, std::deque<TPiece>& Queue, bool& Ended) {
  char Buffer[65536];
  const ssize_t Size = read(From, Buffer, sizeof Buffer);
  // Without a Delay each read is written at once. End of stream, a read error or a failed write
  // returns false, and the pair is dropped.
  if (FDelay.count() == 0) return Size > 0 && WriteAll(To, Buffer, static_cast<std::size_t>(Size));
  // A read of 0 or an error sets Ended, which keeps that side out of poll while its end waits in
  // the queue.
  Ended = Size <= 0;
  // The end of the stream follows the pieces before it.
  Queue.push_back({std::chrono::steady_clock::now() + FDelay,
                   Size > 0 ? std::string(Buffer, static_cast<std::size_t>(Size)) : std::string()});
  return true;
}

bool TTcpProxy::Flush(std::deque<TPiece>& Queue, int To, TTime Now) {
  while (!Queue.empty() && Queue.front().Due <= Now) {
    // An empty piece is an end of stream: false drops the pair once every piece before it has been
    // written.
    if (Queue.front().Bytes.empty()) return false;
    if (!WriteAll(To, Queue.front().Bytes.data(), Queue.front().Bytes.size())) return false;
    Queue.pop_front();
  }
  return true;
}

bool TTcpProxy::Flush(TPair& Pair) {
  const TTime Now = std::chrono::steady_clock::now();
  return Flush(Pair.ToServer, Pair.Server, Now) && Flush(Pair.ToClient, Pair.Client, Now);
}

int TTcpProxy::NextDue(int Limit) const {
  // Frozen, nothing is flushed, so due times must not shorten the wait.
  if (FState == TState::Frozen) return Limit;
  TTime Next = std::chrono::steady_clock::now() + std::chrono::milliseconds(Limit);
  for (const TPair& Pair : FPairs) {
    for (const auto* Queue : {&Pair.ToServer, &Pair.ToClient}) {
      if (!Queue->empty() && Queue->front().Due < Next) Next = Queue->front().Due;
    }
  }
  // Rounded up so that poll does not wake just before a piece is due and spin. For example, 0.3 ms
  // left gives 1, and an overdue piece gives 0.
  const auto Wait = std::chrono::ceil<std::chrono::milliseconds>(Next - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::max<long long>(Wait, 0));
}

void TTcpProxy::Drop(std::size_t Index) {
  close(FPairs[Index].Client);
  close(FPairs[Index].Server);
  // erase keeps the remaining pairs in order, which the back-to-front loops rely on.
  FPairs.erase(FPairs.begin() + static_cast<std::ptrdiff_t>(Index));
}

void TTcpProxy::Run() {
  while (!FQuit) {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      // Applied under FLock, and notify_all then releases the Request that is waiting.
      if (FWanted != FApplied) {
        Apply(FWanted);
        FApplied = FWanted;
        FDone.notify_all();
      }
    }
    // Frozen, what is held back stays held back too.
    if (FState != TState::Frozen) {
      // Pieces that came due during the last poll timeout, which NextDue sized, are written here.
      // Visiting from the back lets Drop erase safely.
      for (std::size_t P = FPairs.size(); P-- > 0;) {
        if (!Flush(FPairs[P])) Drop(P);
      }
    }
    std::vector<pollfd> Polled{{FWake[0], POLLIN, 0}, {FListen, POLLIN, 0}};
    // Frozen, the pairs are not polled: their bytes wait in the kernel. A
    // side whose end waits in a queue is not polled either.
    const std::size_t Forwarded = FState == TState::Frozen ? 0 : FPairs.size();
    for (std::size_t P = 0; P < Forwarded; ++P) {
      Polled.push_back({FPairs[P].ClientEnded ? -1 : FPairs[P].Client, POLLIN, 0});
      Polled.push_back({FPairs[P].ServerEnded ? -1 : FPairs[P].Server, POLLIN, 0});
    }
    // A timeout or an error goes to the next pass, where due pieces are flushed.
    if (poll(Polled.data(), Polled.size(), NextDue(1000)) <= 0) continue;
    // Draining the pipe keeps it from making every later poll return at once.
    if (Polled[0].revents != 0) {
      char Bytes[64];
      [[maybe_unused]] const ssize_t Read = read(FWake[0], Bytes, sizeof Bytes);
    }
    // Pairs are visited from the back, so that dropping one keeps the
    // positions of those still to visit.
    for (std::size_t P = Forwarded; P-- > 0;) {
      // Pair P's sockets follow the wake pipe and the listener at 2 + 2P and 3 + 2P, so pair 0
      // uses 2 and 3.
      const pollfd& Client = Polled[2 + 2 * P];
      const pollfd& Server = Polled[3 + 2 * P];
      bool Open = true;
      TPair& Pair = FPairs[P];
      if (Client.revents != 0) Open = Forward(Pair.Client, Pair.Server, Pair.ToServer, Pair.ClientEnded);
      // Not run when the client side has already ended the pair, since the pair is dropped below.
      if (Open && Server.revents != 0) Open = Forward(Pair.Server, Pair.Client, Pair.ToClient, Pair.ServerEnded);
      if (!Open) Drop(P);
    }
    if (Polled[1].revents != 0) {
      // A failed accept skips only the accept, and the loop goes on.
      const int Client = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (Client < 0) continue;
      // Cut, the client is kept open and never answered. Frozen, it is accepted now and connected
      // on Thaw.
      if (FState == TState::Cut) {
        FHeld.push_back(Client);
      } else if (FState == TState::Frozen) {
        FWaiting.push_back(Client);
      } else {
        Connect(Client);
      }
    }
  }
}

}  // namespace relaybird::test
