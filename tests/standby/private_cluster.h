#pragma once
// A PostgreSQL cluster of the test's own: its own folder, socket folder and
// free loopback port, loaded with the test database of tests/fixtures, so
// that a test may restart it without disturbing any other test.
#include <string>

#include "test_support.h"

namespace relaybird::test {

class TPrivateCluster {
 public:
  // initdb and start; Ready tells whether both worked.
  TPrivateCluster();
  ~TPrivateCluster();
  TPrivateCluster(const TPrivateCluster&) = delete;
  TPrivateCluster& operator=(const TPrivateCluster&) = delete;

  bool Ready() const { return FReady; }
  int Port() const { return FPort; }
  // psql as the superuser with the file on its standard input; whether it
  // succeeded.
  bool Load(const std::string& FileName, const std::string& Variables = "");
  // A fast restart, waited for.
  bool Restart();

 private:
  bool PgCtl(const std::string& Arguments);

  TTempDir FDir;
  int FPort = 0;
  bool FReady = false;
};

}  // namespace relaybird::test
