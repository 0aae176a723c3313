/*
 * Builds a throwaway PostgreSQL cluster in a temporary folder and drives its tools through the
 * shell. When run as root, the constructor first hands the folder to the postgres account. It then
 * creates the socket folder, runs initdb, starts the server through PgCtl and waits with
 * pg_isready. The && chain stops at the first step that fails, so FReady is true only when all
 * four exit with status 0. PgCtl, Load and Restart all pass the same port and socket folder, so
 * each call reaches this cluster alone.
 */
#include "private_cluster.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "smtp_peer.h"

namespace relaybird::test {

namespace {

const std::string Bin = "/usr/lib/postgresql/15/bin/";

// The server refuses to run as root: as root it runs as the postgres account,
// from a folder that account can enter (its tools fail in one it cannot).
std::string AsServer() { return getuid() == 0 ? "runuser -u postgres -- env -C / " : ""; }

// True only for exit status 0; std::system gives -1 when no shell could be started, which also
// counts as failure.
bool Shell(const std::string& Command) { return std::system(Command.c_str()) == 0; }

}  // namespace

TPrivateCluster::TPrivateCluster() : FPort(FreePort()) {
  if (getuid() == 0) {
    const passwd* Account = getpwnam("postgres");
    if (!Account) return;
    // Failures on single entries are ignored; only a failure on the top folder stops here, which
    // leaves FReady false.
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(FDir.Path())) {
      [[maybe_unused]] const int Ignored = chown(Entry.path().c_str(), Account->pw_uid, Account->pw_gid);
    }
    if (chown(FDir.Path().c_str(), Account->pw_uid, Account->pw_gid) != 0) return;
  }
  FReady = Shell(AsServer() + "mkdir " + FDir.Path() + "run") &&
           Shell(AsServer() + Bin + "initdb -D " + FDir.Path() + "data -U postgres -E UTF8 --locale=C.UTF-8 "
                 "--auth-local=trust --auth-host=scram-sha-256 >" + FDir.Path() + "initdb.log 2>&1") &&
           PgCtl("-l " + FDir.Path() + "server.log start") &&
           Shell(Bin + "pg_isready -q -h 127.0.0.1 -p " + std::to_string(FPort) + " -t 30");
}

TPrivateCluster::~TPrivateCluster() {
  // The pid file exists only while a started server has not been stopped; immediate mode does not
  // wait for clients to disconnect.
  if (std::filesystem::exists(FDir.Path() + "data/postmaster.pid")) PgCtl("stop -m immediate");
}

bool TPrivateCluster::PgCtl(const std::string& Arguments) {
  // -w -t 60 waits up to 60 s for the action to finish; -o repeats the port, socket folder and
  // loopback-only listening on every start and restart.
  return Shell(AsServer() + Bin + "pg_ctl -D " + FDir.Path() + "data -w -t 60 -o \"-p " + std::to_string(FPort) +
               " -k " + FDir.Path() + "run -c listen_addresses=127.0.0.1\" " + Arguments + " >/dev/null");
}

bool TPrivateCluster::Load(const std::string& FileName, const std::string& Variables) {
  // A directory passed as -h makes psql connect through the Unix socket there; ON_ERROR_STOP makes
  // the first failing statement give a non-zero exit, so Load returns false.
  return Shell(AsServer() + Bin + "psql -X -q -h " + FDir.Path() + "run -p " + std::to_string(FPort) +
               " -U postgres -d postgres -v ON_ERROR_STOP=1 " + Variables + " -f - <" + FileName + " >/dev/null");
}

bool TPrivateCluster::Restart() { return PgCtl("restart -m fast"); }

}  // namespace relaybird::test
