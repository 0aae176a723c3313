#pragma once
// A TCP proxy on loopback between the service and a server (the database,
// a relay), whose network the test cuts and heals, or freezes and thaws; it
// may hold each piece back for a while in each direction, as a distant link.
// Thread-safe: Cut, Heal, Freeze and Thaw hand their request to the proxy's
// own thread, which alone touches the sockets, and return once it is done
// (raising std::runtime_error when that takes longer than 10 seconds).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace relaybird::test {

class TTcpProxy {
 public:
  // Listens on a free loopback port and forwards to TargetPort there, each
  // piece Delay after it arrived (a round trip takes twice Delay).
  explicit TTcpProxy(int TargetPort, std::chrono::milliseconds Delay = std::chrono::milliseconds(0));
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
  // The server stops answering, as a hung server, a paused machine or a
  // stuck proxy: nothing is forwarded either way and no end is closed, so
  // both stay open and acknowledged; new connections are accepted and hear
  // nothing.
  void Freeze();
  // What was held back is forwarded, and new connections reach the server.
  void Thaw();

 private:
  using TTime = std::chrono::steady_clock::time_point;
  // A piece due at Due; an empty one is the end of its sender's stream.
  struct TPiece {
    TTime Due;
    std::string Bytes;
  };
  struct TPair {
    int Client;
    int Server;
    std::deque<TPiece> ToServer{};
    std::deque<TPiece> ToClient{};
    bool ClientEnded = false;
    bool ServerEnded = false;
  };
  enum class TState { Open, Cut, Frozen };
  void Run();
  void Apply(TState State);
  void Request(TState State);
  void Connect(int Client);
  // Ended is set once From has ended its stream.
  bool Forward(int From, int To, std::deque<TPiece>& Queue, bool& Ended);
  // Writes the pieces that are due; false once the pair has ended.
  bool Flush(TPair& Pair);
  static bool Flush(std::deque<TPiece>& Queue, int To, TTime Now);
  // Milliseconds until the next piece is due, at most Limit.
  int NextDue(int Limit) const;
  void Drop(std::size_t Index);

  int FTarget;
  std::chrono::milliseconds FDelay;
  int FListen = -1;
  int FPort = 0;
  int FWake[2] = {-1, -1};
  std::vector<TPair> FPairs;
  std::vector<int> FHeld;     // instance ends of cut connections
  std::vector<int> FWaiting;  // connections accepted while frozen
  TState FState = TState::Open;
  std::mutex FLock;
  std::condition_variable FDone;
  TState FWanted = TState::Open;   // under FLock: the state asked for
  TState FApplied = TState::Open;  // under FLock: the state in effect
  std::atomic<bool> FQuit{false};
  std::thread FThread;
};

}  // namespace relaybird::test
