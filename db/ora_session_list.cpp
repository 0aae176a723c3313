/*
 * Implements the locked view of the session list; each method runs while the TLockedList holds the
 * list's mutex. Sessions are kept in shared_ptrs, so Share and Renew can hand out a session that
 * outlives its slot.
 */
#include "db/ora_session_list.h"

namespace relaybird {

TOraSession* TOraSessionList::TLockedList::Get(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<std::size_t>(Index)].get();
}

TOraSession& TOraSessionList::TLockedList::Add() {
  return *FItems.emplace_back(std::make_shared<TOraSession>());
}

void TOraSessionList::TLockedList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  // The session is taken out and erased before disconnecting, so a throwing Disconnect still
  // leaves it out of the list. The local pointer frees it unless someone else shares it.
  std::shared_ptr<TOraSession> Session = std::move(FItems[static_cast<std::size_t>(Index)]);
  FItems.erase(FItems.begin() + Index);
  Session->Disconnect();
}

std::shared_ptr<TOraSession> TOraSessionList::TLockedList::Share(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<std::size_t>(Index)];
}

std::shared_ptr<TOraSession> TOraSessionList::TLockedList::Renew(int Index) {
  if (Index < 0 || Index >= Count()) return nullptr;
  std::shared_ptr<TOraSession>& Slot = FItems[static_cast<std::size_t>(Index)];
  auto Fresh = std::make_shared<TOraSession>();
  Fresh->SetHomeName(Slot->HomeName());
  Fresh->SetServer(Slot->Server());
  Fresh->SetUsername(Slot->Username());
  Fresh->SetPassword(Slot->Password());
  Fresh->SetSchema(Slot->Schema());
  Fresh->SetLoginTimeout(Slot->LoginTimeout());
  Fresh->SetQueryTimeout(Slot->QueryTimeout());
  // After the swap, Fresh holds the old session, which is returned without being disconnected.
  std::swap(Slot, Fresh);
  return Fresh;
}

}  // namespace relaybird
