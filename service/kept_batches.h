#pragma once
// Batches read but not yet handed to a module: one whose read ended after
// its connection was given up, or one the lease kept from its module. Their
// notices stay taken, since the database may have marked them taken too and
// would not give them again; each goes to the module of its service once
// the connection may hand over again, oldest first.
//
// Thread-safe: a lane that was given up keeps its batch here from its own
// thread, even after the service stopped (it holds the store by a
// shared_ptr); FLock guards the list.
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "relaybird/virtual_table.h"

namespace relaybird {

class TKeptBatches {
 public:
  // An empty batch is not kept.
  void Keep(int ConnIndex, const std::string& ServiceName, std::shared_ptr<TVirtualTable> Batch);
  // Puts Batch back in front of those of its connection and service.
  void PutBack(int ConnIndex, const std::string& ServiceName, std::shared_ptr<TVirtualTable> Batch);
  // The oldest batch of the connection and service; null when none waits.
  std::shared_ptr<TVirtualTable> Take(int ConnIndex, const std::string& ServiceName);

 private:
  struct TItem {
    int ConnIndex = 0;
    std::string ServiceName;
    std::shared_ptr<TVirtualTable> Batch;
  };
  mutable std::mutex FLock;
  std::deque<TItem> FItems;
};

}  // namespace relaybird
