#pragma once
// A TCP proxy on loopback between one instance of the service and the
// database server, whose network the test cuts and heals.
// Thread-safe: Cut, Heal, Freeze and Thaw hand their request to the proxy's own thread,
// which alone touches the sockets, and return once it is done (raising
// std::runtime_error when that takes longer than 10 seconds).
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace relaybird::test {

class TTcpProxy {
 public:
  // Listens on a free loopback port and forwards to TargetPort there.
  explicit TTcpProxy(int TargetPort);
  ~TTcpProxy();
  TTcpProxy(const TTcpProxy&) = delete;
  TTcpProxy& operator=(const TTcpProxy&) = delete;

  int Port() const { return FPort; }
  // The network goes: nothing is forwarded any more, new connections get no
  // answer, and the server's end of every connection is reset, as when the
  // server's keepalive gives up on a peer it no longer hears. The instance's
  // end stays open and hears nothing.
  void Cut();
  // The network comes back: the instance's end of every cut connection is
  // reset, as the server answers a packet of a connection it has forgotten;
  // new connections are forwarded again.
  void Heal();
  // The network stops answering without a reset (a stuck proxy, a machine
  // that is gone): nothing is forwarded either way and no new connection is
  // taken, but neither side of any connection is closed.
  void Freeze();
  // Forwarding resumes where it stopped.
  void Thaw();

 private:
  enum class TState { psOpen, psCut, psFrozen };
  struct TPair {
    int Client;
    int Server;
  };
  void Run();
  void Apply(TState State);
  void Request(TState State);
  bool Forward(int From, int To);
  void Drop(std::size_t Index);

  int FTarget;
  int FListen = -1;
  int FPort = 0;
  int FWake[2] = {-1, -1};
  std::vector<TPair> FPairs;
  std::vector<int> FHeld;  // instance ends of cut connections
  std::mutex FLock;
  std::condition_variable FDone;
  TState FWanted = TState::psOpen;   // under FLock: the state asked for
  TState FApplied = TState::psOpen;  // under FLock: the state in effect
  std::atomic<bool> FQuit{false};
  std::thread FThread;
};

}  // namespace relaybird::test
