/*
 * Starts aiosmtpd as a child process with the keeper handler, on a loopback port and with optional
 * TLS, and reads back the messages the keeper stores as .txt files in the peer's folder. Listening
 * probes a port with a single connect; Start polls it here, and the Postfix peer polls it too, to
 * learn that a server is up. TestCertificates makes a CA and a server certificate with openssl on
 * first use and hands the same files to every later caller. Start stops any previous child first,
 * and Stop sends SIGTERM and then waits for the child.
 */
#include "smtp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "loopback.h"
#include "test_support.h"

extern char** environ;

namespace relaybird::test {

namespace {

void Run(const std::string& Command) {
  if (std::system(Command.c_str()) != 0) throw std::runtime_error("Failed: " + Command);
}

}  // namespace

std::string TReceivedMail::Header(const std::string& Key) const {
  const auto Found = Headers.find(Key);
  return Found == Headers.end() ? "" : Found->second;
}

bool Listening(int Port) {
  const int Socket = socket(AF_INET, SOCK_STREAM, 0);
  // A socket that cannot be made counts as not listening, so callers just keep polling.
  if (Socket < 0) return false;
  sockaddr_in Address = LoopbackAddress(Port);
  const bool Connected = connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
  close(Socket);
  return Connected;
}

const TTestCertificates& TestCertificates() {
  // The folder is a function static constructed before the certificates, so it is destroyed after
  // them and the files last for the whole program. C++ runs each static initializer once, even
  // with several threads.
  static TTempDir Folder;
  static const TTestCertificates Certificates = [] {
    const std::string D = Folder.Path();
    WriteFileBytes(D + "server.ext",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    const std::string Quiet = " >/dev/null 2>&1";
    Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Relaybird Test CA' -keyout " + D +
        "ca.key -out " + D + "ca.crt" + Quiet);
    Run("openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout " + D + "server.key -out " + D +
        "server.csr" + Quiet);
    // The server certificate is signed by the test CA, so a client given CaFile can verify it.
    Run("openssl x509 -req -days 2 -in " + D + "server.csr -CA " + D + "ca.crt -CAkey " + D +
        "ca.key -CAcreateserial -extfile " + D + "server.ext -out " + D + "server.crt" + Quiet);
    return TTestCertificates{D + "ca.crt", D + "server.crt", D + "server.key"};
  }();
  return Certificates;
}

TSmtpPeer::TSmtpPeer(std::string Folder) : FFolder(std::move(Folder)) {
  std::filesystem::create_directories(FFolder);
}

TSmtpPeer::~TSmtpPeer() { Stop(); }

void TSmtpPeer::Start(TPeerTls Tls, const std::vector<std::string>& Options, int Port) {
  // Stop runs first, so a second Start replaces the child instead of leaving it running.
  Stop();
  FPort = Port == 0 ? FreePort() : Port;
  std::vector<std::string> Args = {"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l",
                                   "127.0.0.1:" + std::to_string(FPort)};
  if (Tls == TPeerTls::ptStartTls) {
    // ptStartTls passes --tlscert and --tlskey, ptTls passes --smtpscert and --smtpskey, and
    // ptNone adds neither.
    Args.insert(Args.end(), {"--tlscert", TestCertificates().CertFile, "--tlskey", TestCertificates().KeyFile});
  } else if (Tls == TPeerTls::ptTls) {
    Args.insert(Args.end(),
                {"--smtpscert", TestCertificates().CertFile, "--smtpskey", TestCertificates().KeyFile});
  }
  Args.insert(Args.end(), {"-c", "smtp_keeper.Keeper", FFolder});
  Args.insert(Args.end(), Options.begin(), Options.end());
  std::vector<char*> Argv;
  // Argv points into Args, which is not changed again before the spawn, so the pointers stay
  // valid.
  for (std::string& Arg : Args) Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  // The variable is set in this process's own environment, which environ then passes to the child,
  // so Python can import smtp_keeper from RB_SMTP_KEEPER_DIR.
  setenv("PYTHONPATH", RB_SMTP_KEEPER_DIR, 1);
  if (posix_spawn(&FPid, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0) {
    FPid = -1;
    throw std::runtime_error("Cannot start the SMTP peer");
  }
  // 200 tries 50 ms apart give about 10 seconds before giving up.
  for (int Try = 0; Try < 200; ++Try) {
    if (Listening(FPort)) return;
    int Status = 0;
    // WNOHANG checks without blocking. A child that has already ended is reaped here, and FPid
    // becomes -1 so that Stop does not signal or wait for it again.
    if (waitpid(FPid, &Status, WNOHANG) == FPid) {
      FPid = -1;
      throw std::runtime_error("The SMTP peer ended at its start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The child that started but never listened is stopped before the error is raised.
  Stop();
  throw std::runtime_error("The SMTP peer does not take connections");
}

void TSmtpPeer::Stop() {
  // Nothing happens when no child was started or when it has already been reaped.
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  WaitForChild(FPid);
  FPid = -1;
}

std::vector<TReceivedMail> TSmtpPeer::Received() const {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(FFolder)) {
    if (Entry.path().extension() == ".txt") Names.push_back(Entry.path().string());
  }
  // Sorting by path gives the same order on every call.
  std::sort(Names.begin(), Names.end());
  std::vector<TReceivedMail> Mails;
  for (const std::string& Name : Names) {
    std::istringstream In(ReadFileBytes(Name));
    TReceivedMail& Mail = Mails.emplace_back();
    std::string Line;
    // Headers end at the first empty line. A line with neither ": " nor a trailing colon is
    // skipped, and a repeated key keeps its last value.
    while (std::getline(In, Line) && !Line.empty()) {
      const std::size_t Colon = Line.find(": ");
      if (Colon != std::string::npos) Mail.Headers[Line.substr(0, Colon)] = Line.substr(Colon + 2);
      else if (!Line.empty() && Line.back() == ':') Mail.Headers[Line.substr(0, Line.size() - 1)] = "";
    }
    // Everything after the blank line is the body.
    Mail.Body.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  return Mails;
}

bool TSmtpPeer::WaitFor(std::size_t Count, int Seconds) const {
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  // The folder is polled every 50 ms; reaching at least Count messages returns true, and passing
  // the deadline returns false.
  while (Received().size() < Count) {
    if (std::chrono::steady_clock::now() > Until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace relaybird::test
