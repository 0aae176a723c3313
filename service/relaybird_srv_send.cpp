// The send cycle of the service object: the timer queue and the dispatch of
// one module service on every connected database.
#include <algorithm>
#include <mutex>

#include "core/file_helpers.h"
#include "core/settings_block.h"
#include "relaybird/text_format.h"
#include "relaybird/catalogue.h"
#include "relaybird/ora_session.h"
#include "service/relaybird_srv.h"
#include "service/service_lock.h"

namespace relaybird {

namespace {

// How often a module at work is asked whether it takes the next batch.
constexpr std::int64_t BacklogPoll = 20;

}  // namespace

void TRelaybirdSrv::tmrSendMessagesTimer() {
  tmrSendMessages.SetEnabled(false);
  CheckDeadlines();
  if (!FStopping) {
    try {
      if (FTimerQueue) {
        const std::int32_t Elapsed = FTimerQueue->empty() ? 0 : FTimerQueue->front()->Delay;
        for (auto& Item : *FTimerQueue) Item->Delay -= Elapsed;
      }
      ProcessTimerQueue();
      while (FTimerQueue && !FTimerQueue->empty() && FTimerQueue->front()->Delay <= 0) {
        FTimerQueue->erase(FTimerQueue->begin());
      }
    } catch (const std::exception& E) {
      LogException(E);
    }
  }
  if (FTimerQueue && !FTimerQueue->empty()) {
    tmrSendMessages.SetInterval(static_cast<std::int64_t>(FTimerQueue->front()->Delay) * 1000);
  } else {
    Log(cstServiceNonModules, false);
    tmrSendMessages.SetInterval(EmptyQueueInterval);
  }
  if (!FStopping && !FNoConnection) tmrSendMessages.SetEnabled(true);
  ReportStatus();
}

void TRelaybirdSrv::ProcessTimerQueue() {
  try {
    if (!FModules || FModules->Count() == 0) return;
    if (!FTimerQueue->empty()) {
      std::vector<TTimerQueue*> Copy;
      for (const auto& Item : *FTimerQueue) Copy.push_back(Item.get());
      for (TTimerQueue* Item : Copy) {
        if (Item->Delay > 0 || FStopping) break;
        ProcessServiceSafely(Item->Module, Item->ServiceName);
      }
    } else {
      for (int M = 0; M < FModules->Count() && !FStopping; ++M) {
        TModule* Module = FModules->Items(M);
        if (!Module) continue;
        for (int S = 0; S < Module->ServiceCount(); ++S) ProcessServiceSafely(Module, Module->ServiceName(S));
      }
    }
    RescheduleServices();
  } catch (const std::exception& E) {
    Log(Format(cstOpenDataError, E.what()), true);
  }
}

// One service's failure must not cost the others their turn, nor the
// schedule its next entries.
void TRelaybirdSrv::ProcessServiceSafely(TModule* Module, const std::string& ServiceName) {
  try {
    ProcessService(Module, ServiceName);
  } catch (const std::exception& E) {
    Log(Format("%s. %s", ServiceName, Format(cstOpenDataError, E.what())), true);
  }
}

std::unique_ptr<TTimerQueue> TRelaybirdSrv::NewTimerQueueItem(TModule* Module, const std::string& ServiceName,
                                                              std::int32_t Delay) {
  return std::make_unique<TTimerQueue>(TTimerQueue{Delay, Module, ServiceName});
}

int TRelaybirdSrv::FindPendingItem(const TModule* Module, const std::string& ServiceName) const {
  for (std::size_t P = 0; P < FTimerQueue->size(); ++P) {
    const TTimerQueue& Item = *(*FTimerQueue)[P];
    if (Item.Module == Module && Item.ServiceName == ServiceName && Item.Delay > 0) return static_cast<int>(P);
  }
  return -1;
}

void TRelaybirdSrv::RescheduleServices() {
  if (!FModules || FModules->Count() == 0) return;
  for (int M = 0; M < FModules->Count(); ++M) {
    TModule* Module = FModules->Items(M);
    if (!Module || !Module->Loaded()) continue;
    for (int S = 0; S < Module->ServiceCount(); ++S) {
      const std::string Name = Module->ServiceName(S);
      if (Name.empty()) continue;
      const std::int32_t Interval = Module->GetInterval(Name);
      if (!FTimerQueue->empty() && FindPendingItem(Module, Name) != -1) continue;
      // Before the first entry due as late or later: the newest goes first
      // among equal delays.
      auto Position = FTimerQueue->begin();
      while (Position != FTimerQueue->end() && (*Position)->Delay < Interval) ++Position;
      FTimerQueue->insert(Position, NewTimerQueueItem(Module, Name, Interval));
    }
  }
}

bool TRelaybirdSrv::CanRead(int ConnIndex) const {
  if (!FConnections || ConnIndex >= FConnections->Count()) return false;
  const TOraSession* Session = FConnections->Sessions(ConnIndex);
  return Session && Session->Connected() && !FLease.Standby(ConnIndex);
}

// A full batch says more notices wait: the module service is served again
// the moment it takes a dispatch, instead of a period later. A module at
// work is asked again shortly, without a line each time.
void TRelaybirdSrv::tmrBacklogTimer() {
  tmrBacklog.SetEnabled(false);
  std::vector<TBacklog> Waiting;
  Waiting.swap(FBacklog);
  std::vector<const TModule*> Updated;
  for (TBacklog& Item : Waiting) {
    if (FStopping) return;
    if (!Item.Module->Loaded() || !CanRead(Item.ConnIndex)) continue;
    try {
      if (!Item.Module->AccessNewProcess()) {
        FBacklog.push_back(std::move(Item));
        continue;
      }
      // The notices the module reports as failed are read again.
      if (std::find(Updated.begin(), Updated.end(), Item.Module) == Updated.end()) {
        UpdateFailedMessages(Item.Module, Item.ServiceName);
        Updated.push_back(Item.Module);
      }
    } catch (const std::exception& E) {
      LogConnection(Item.ConnIndex, Item.ServiceName, Format(cstOpenDataError, E.what()), true);
      continue;
    }
    Dispatch(*Item.Module, Item.ServiceName, Item.ConnIndex);
  }
  if (!FBacklog.empty() && !FStopping) {
    tmrBacklog.SetInterval(BacklogPoll);
    tmrBacklog.SetEnabled(true);
  }
}

void TRelaybirdSrv::ProcessService(TModule* Module, const std::string& ServiceName) {
  if (!Module || !Module->Loaded()) return;
  UpdateFailedMessages(Module, ServiceName);
  const int Count = FConnections ? FConnections->Count() : 0;
  for (int I = 0; I < Count && !FStopping; ++I) {
    if (!CanRead(I)) continue;
    try {
      const bool Accepts = Module->AccessNewProcess();
      // A module at work turns a dispatch away too; held is what it says.
      FCounters.SetHold(FCounters.ServiceIndex(ServiceName), Accepts ? std::string() : Module->HoldReason(ServiceName));
      if (!Accepts) {
        LogConnection(I, ServiceName, cstServiceWaitModule, false);
        continue;
      }
    } catch (const std::exception& E) {
      LogConnection(I, ServiceName, Format(cstOpenDataError, E.what()), true);
      continue;
    }
    Dispatch(*Module, ServiceName, I);
  }
}

// The batch is read on the connection's own thread; the loop hands it over
// once it is read, and never waits for the database.
void TRelaybirdSrv::Dispatch(TModule& Module, const std::string& ServiceName, int ConnIndex) {
  if (HandOverKept(Module, ServiceName, ConnIndex)) return;
  const std::string ProcessID = NewGuidText();
  auto Failed = std::make_shared<const TFailedMessageList>(*FFailedMessages);
  try {
    FWorkers[ConnIndex]->Submit([this, &Module, ServiceName, ConnIndex, ProcessID, Failed,
                                 Processed = FProcessedMessages, Kept = FKeptBatches](TConnectionLane& Lane) {
      auto Batch = ReadBatch(Lane, ConnIndex, ServiceName, *Processed, *Failed);
      if (!Batch) return;
      const bool Full = Lane.Intake.Full();
      const bool Posted = Lane.Live([&] {
        FLoop.Post([this, &Module, ServiceName, ConnIndex, ProcessID, Batch, Full, Session = Lane.Session] {
          HandOver(Module, ServiceName, ConnIndex, *Session, ProcessID, Batch, Full);
        });
      });
      // Given up while it read: the database may have marked these notices
      // taken and would not give them again, so they wait for the next
      // hand-over on this connection instead of being read again.
      if (!Posted) Kept->Keep(ConnIndex, ServiceName, Batch);
    });
  } catch (const std::exception& E) {
    LogConnection(ConnIndex, ServiceName, Format(cstOpenDataError, E.what()), true, ProcessID);
  }
}

// On the connection's worker thread: where a read of the connection begins.
std::shared_ptr<TVirtualTable> TRelaybirdSrv::ReadBatch(TConnectionLane& Lane, int ConnIndex,
                                                        const std::string& ServiceName, TMessageIdSet& Processed,
                                                        const TFailedMessageList& Failed) {
  if (!LeaseAllowsRead(Lane, ConnIndex)) return nullptr;
  TMessageIntake& Intake = Lane.Intake;
  Intake.ReadMessages(Lane.Session.get(), ConnIndex, ServiceName, Processed, Failed);
  // The batch leaves the intake, which the next read of this connection
  // fills while the module is still being handed this one.
  auto Batch = std::make_shared<TVirtualTable>();
  AddMessageFields(*Batch);
  Batch->Open();
  for (Intake.vtMesg.First(); !Intake.vtMesg.Eof(); Intake.vtMesg.Next()) {
    std::vector<TFieldValue> Row;
    for (const TFieldDef& Field : Intake.vtMesg.FieldDefs()) Row.push_back(Intake.vtMesg.FieldByName(Field.Name).Value());
    Batch->AppendRecord(Row);
  }
  Intake.vtMesg.Clear();
  return Batch;
}

bool TRelaybirdSrv::HandOverKept(TModule& Module, const std::string& ServiceName, int ConnIndex) {
  std::shared_ptr<TVirtualTable> Batch = FKeptBatches->Take(ConnIndex, ServiceName);
  if (!Batch) return false;
  const TOraSession& Session = *FConnections->Sessions(ConnIndex);
  // Never while the lease is not held: the read that renews it goes first.
  if (!FLease.Confirmed(ConnIndex, Session)) {
    FKeptBatches->PutBack(ConnIndex, ServiceName, std::move(Batch));
    return false;
  }
  // More may wait behind a kept batch: the service is served again soon.
  HandOver(Module, ServiceName, ConnIndex, Session, NewGuidText(), Batch, true);
  return true;
}

void TRelaybirdSrv::HandOver(TModule& Module, const std::string& ServiceName, int ConnIndex,
                             const TOraSession& ReadOn, const std::string& ProcessID,
                             const std::shared_ptr<TVirtualTable>& Rows, bool Full) {
  TVirtualTable& vtMesg = *Rows;
  // The notices of the batch, kept until the module has taken them: a batch
  // it refuses goes back to the sources.
  const std::vector<std::string> Batch = BatchIds(vtMesg);
  if (FStopping) return;
  vtMesg.First();
  if (vtMesg.RecordCount() == 0) {
    LogConnection(ConnIndex, ServiceName, cstCursorEmpty, false, ProcessID);
    return;
  }
  LogConnection(ConnIndex, ServiceName, cstGetMessages, false, ProcessID);
  if (!LeaseAllowsHandOver(ConnIndex, ReadOn, ServiceName, ProcessID)) {
    FKeptBatches->Keep(ConnIndex, ServiceName, Rows);
    return;
  }
  try {
    Module.Initialize(ServiceName, ProcessID);
    FSettingsBlock = BuildSettingsBlock(FSettings);
    Module.SetData(ServiceName, ProcessID, mdkSession, FConnections->Sessions(ConnIndex), 36);
    Module.SetData(ServiceName, ProcessID, mdkLock, &ServiceLock, 4);
    Module.SetData(ServiceName, ProcessID, mdkSettings, FSettingsBlock.data(), 36);
    Module.SetData(ServiceName, ProcessID, mdkMessages, &vtMesg, 4);
    {
      std::lock_guard<std::recursive_mutex> Guard(ServiceLock);
      vtMesg.Clear();
    }
    Module.Execute(ServiceName, ProcessID);
    FCounters.Dispatched(FCounters.ServiceIndex(ServiceName), ConnIndex, Batch.size());
    const bool Listed = std::any_of(FBacklog.begin(), FBacklog.end(), [&](const TBacklog& Item) {
      return Item.Module == &Module && Item.ServiceName == ServiceName && Item.ConnIndex == ConnIndex;
    });
    if (Full && !Listed) {
      FBacklog.push_back(TBacklog{&Module, ServiceName, ConnIndex});
      FLoop.Post([this] { tmrBacklogTimer(); });
    }
  } catch (const std::exception& E) {
    ReleaseBatch(Batch);
    FCounters.Refused(FCounters.ServiceIndex(ServiceName), ConnIndex);
    LogConnection(ConnIndex, ServiceName, Format(cstOpenDataError, E.what()), true, ProcessID);
  }
  ReportStatus();
}

std::vector<std::string> TRelaybirdSrv::BatchIds(TVirtualTable& Table) {
  std::vector<std::string> Ids;
  for (Table.First(); !Table.Eof(); Table.Next()) Ids.push_back(Table.FieldByName("id_mesg").AsString());
  return Ids;
}

void TRelaybirdSrv::ReleaseBatch(const std::vector<std::string>& Ids) {
  for (const std::string& Id : Ids) FProcessedMessages->Delete(Id);
}

void TRelaybirdSrv::UpdateFailedMessages(TModule* Module, const std::string& ServiceName) {
  std::lock_guard<std::recursive_mutex> Guard(ServiceLock);
  FFailedMessages->clear();
  if (!Module || !Module->Loaded()) return;
  const TFailedMessageList Report = Module->GetFailedMessages();
  for (const TFailedMessage& Message : Report) {
    FProcessedMessages->Delete(Message.ID);
    if (Message.Count > 0) FFailedMessages->push_back(Message);
  }
  CountFailureReport(Module, ServiceName, Report);
}

}  // namespace relaybird
