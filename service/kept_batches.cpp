/*
 * Holds the batches in one deque under FLock. Keep appends at the back and PutBack pushes at the
 * front. Take removes the first item that matches both the connection index and the service name,
 * so the batches of one pair leave in the order they were kept, unless one was put back.
 */
#include "service/kept_batches.h"

#include <algorithm>
#include <utility>

namespace relaybird {

void TKeptBatches::Keep(int ConnIndex, const std::string& ServiceName, std::shared_ptr<TVirtualTable> Batch) {
  if (!Batch || Batch->RecordCount() == 0) return;
  std::lock_guard<std::mutex> Guard(FLock);
  FItems.push_back(TItem{ConnIndex, ServiceName, std::move(Batch)});
}

void TKeptBatches::PutBack(int ConnIndex, const std::string& ServiceName, std::shared_ptr<TVirtualTable> Batch) {
  std::lock_guard<std::mutex> Guard(FLock);
  FItems.push_front(TItem{ConnIndex, ServiceName, std::move(Batch)});
}

std::shared_ptr<TVirtualTable> TKeptBatches::Take(int ConnIndex, const std::string& ServiceName) {
  std::lock_guard<std::mutex> Guard(FLock);
  const auto Found = std::find_if(FItems.begin(), FItems.end(), [&](const TItem& Item) {
    return Item.ConnIndex == ConnIndex && Item.ServiceName == ServiceName;
  });
  if (Found == FItems.end()) return nullptr;
  // The batch is moved out before erase, which would otherwise destroy it along with the item.
  std::shared_ptr<TVirtualTable> Batch = std::move(Found->Batch);
  FItems.erase(Found);
  return Batch;
}

}  // namespace relaybird
