#include "mail_service.h"

#include <exception>
#include <utility>
#include <vector>

#include "message_id.h"
#include "registry_file.h"
#include "relaybird/ini_file.h"
#include "relaybird/module_abi.h"
#include "relaybird/ora_session.h"
#include "relaybird/process_log.h"
#include "relaybird/virtual_table.h"

namespace relaybird::mail {

const char* const MailServiceName = "MAIL";

namespace {

class TServiceLogSender : public TWorkerLogSender {
 public:
  std::string ClassName() const override { return "TMailService"; }
  std::string LogServiceName() const override { return MailServiceName; }
};

// The settings a dispatch is delivered with, and the key of its Message-IDs
// (read here, so that a key that cannot be had holds the batch, not its
// letters). Raises with the reason when they cannot be used.
TMailSettings DeliverySettings() {
  TMailSettings Mail = LoadMailSettings(SettingsFileName);
  MessageIdKey(SettingsFileName);
  const std::string Problem = SettingsProblem(Mail);
  if (!Problem.empty()) throw std::runtime_error(Problem);
  return Mail;
}

// Why the settings cannot be used now; empty when they can.
std::string DeliverySettingsProblem() {
  try {
    DeliverySettings();
    return "";
  } catch (const std::exception& Error) {
    return Error.what();
  }
}

std::vector<std::string> BatchIds(const TMailBatch& Batch) {
  std::vector<std::string> Ids;
  for (std::size_t I = 0; I < Batch.Fields.size(); ++I) {
    if (Batch.Fields[I].Name != "id_mesg") continue;
    for (const auto& Row : Batch.Rows) {
      if (!Row[I].AsString().empty()) Ids.push_back(Row[I].AsString());
    }
  }
  return Ids;
}

}  // namespace

TMailService::~TMailService() {
  std::map<std::string, TThreadLink> Workers;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    Workers.swap(FWorkers);
  }
  for (auto& [ProcessID, Link] : Workers) Link.Terminate();
  for (auto& [ProcessID, Link] : Workers) Link.WaitFor();
  FIdleSessions.Clear();
}

void TMailService::Initialize(const std::string& ProcessID) {
  std::lock_guard<std::mutex> Guard(FLock);
  FDispatches[ProcessID] = TDispatch{};
}

void TMailService::SetData(std::int32_t Kind, const std::string& ProcessID, void* Data, std::int32_t Size) {
  if (Kind == mdkMessages && Data != nullptr) {
    TakeMessages(ProcessID, *MessagesData(Data));
    return;
  }
  std::lock_guard<std::mutex> Guard(FLock);
  TDispatch& Dispatch = FDispatches[ProcessID];
  if (Data == nullptr) return;
  switch (Kind) {
    case mdkSession: {
      const TOraSession* Session = SessionData(Data);
      Dispatch.Connection = std::make_unique<TSessionParams>(TSessionParams{
          Session->HomeName(), Session->Server(), Session->Username(), Session->Password(), Session->Schema()});
      break;
    }
    case mdkLock:
      Dispatch.HostLock = LockData(Data);
      break;
    case mdkSettings:
      ReadModuleSettings(Data, Size, Dispatch.Settings);
      break;
    default:
      break;
  }
}

// The host calls GetFailedMessages while it holds its lock, so the host's
// lock is never taken here while FLock is held: the table is copied under
// the host's lock alone, then stored under FLock.
void TMailService::TakeMessages(const std::string& ProcessID, TVirtualTable& Table) {
  std::recursive_mutex* HostLock = nullptr;
  {
    std::lock_guard<std::mutex> Guard(FLock);
    HostLock = FDispatches[ProcessID].HostLock;
  }
  TMailBatch Batch;
  {
    // The host's lock guards its table; without it the host hands none.
    std::unique_lock<std::recursive_mutex> HostGuard;
    if (HostLock != nullptr) HostGuard = std::unique_lock<std::recursive_mutex>(*HostLock);
    Batch.Fields = Table.FieldDefs();
    for (Table.First(); !Table.Eof(); Table.Next()) {
      auto& Row = Batch.Rows.emplace_back();
      for (const TFieldDef& Field : Batch.Fields) Row.push_back(Table.FieldByName(Field.Name).Value());
    }
  }
  std::lock_guard<std::mutex> Guard(FLock);
  FDispatches[ProcessID].Batch = std::move(Batch);
}

void TMailService::Log(const TServiceSettings& LogSettings, const std::string& Msg, bool IsError) {
  static const TServiceLogSender Sender;
  WriteProcessLog(&Sender, "(" + std::string(MailServiceName) + ") " + Msg, LogSettings.AccessLogPath,
                  MailServiceName, IsError && LogSettings.AccessSysLog);
}

void TMailService::LoadState() {
  std::call_once(FStateLoaded, [this] {
    std::string Warning = LoadRegistry(FFailures, RegistryFileName());
    std::lock_guard<std::mutex> Guard(FLock);
    FStateWarning = std::move(Warning);
  });
}

void TMailService::SaveState(const TServiceSettings& LogSettings) {
  std::lock_guard<std::mutex> Guard(FSaveLock);
  std::string Reason;
  if (SaveRegistry(FFailures, RegistryFileName(), Reason)) return;
  Log(LogSettings,
      "The state file " + RegistryFileName() + " cannot be written: " + Reason +
          "; a restart would begin the counts of the failed letters again",
      true);
}

void TMailService::Execute(const std::string& Service, const std::string& ProcessID) {
  LoadState();
  // Settings are read before anything is taken: a dispatch they do not allow
  // is handed back whole.
  TMailSettings Mail;
  std::string Problem;
  try {
    Mail = DeliverySettings();
  } catch (const std::exception& Error) {
    Problem = Error.what();
  }
  // Lines are written with FLock released: the host holds its log lock
  // when it takes FLock.
  std::vector<std::pair<std::string, bool>> Lines;
  std::unique_lock<std::mutex> Guard(FLock);
  const auto Found = FDispatches.find(ProcessID);
  if (Found == FDispatches.end()) return;
  TDispatch Dispatch = std::move(Found->second);
  FDispatches.erase(Found);
  FLogSettings = Dispatch.Settings;
  if (!FStateWarning.empty()) Lines.emplace_back(std::exchange(FStateWarning, ""), true);
  if (!Problem.empty()) {
    // The host took these notices: reported uncounted, they come back once
    // the settings can be used.
    const std::vector<std::string> Ids = BatchIds(Dispatch.Batch);
    FFailures.Begin(Ids);
    for (const std::string& Id : Ids) FFailures.Keep(Id);
    FSettingsProblem = Problem;
    Lines.emplace_back("The settings cannot be used: " + Problem + ". No dispatch is taken until they can; the " +
                           std::to_string(Ids.size()) + " letter(s) handed over wait, not counted",
                       true);
  }
  const TServiceSettings LogSettings = FLogSettings;
  if (!Problem.empty() || !Lines.empty()) {
    Guard.unlock();
    for (const auto& [Line, IsError] : Lines) Log(LogSettings, Line, IsError);
    if (!Problem.empty()) return;
    Guard.lock();
  }
  FProber.Start(Dispatch.Settings);
  FSessions = Mail.Sessions;
  auto Worker =
      std::make_unique<TMailThread>(std::move(Dispatch.Batch), std::move(Mail), std::move(Dispatch.Connection),
                                    FFailures, FHold, FBacklog, FIdleSessions, FRate);
  Worker->Settings = Dispatch.Settings;
  Worker->ServiceName = Service;
  Worker->ThreadName = std::string(MailServiceName) + " " + ProcessID;
  Worker->Context = &FFailures;
  // The worker's outcomes outlive the process; the letters it did not
  // settle are kept after this, unchanged, so nothing of them is lost.
  Worker->OnFinish = [this](TBaseThread& Sender, const std::string&) { SaveState(Sender.Settings); };
  FWorkers.insert_or_assign(ProcessID, Worker->Start());
  // From Start on the worker owns itself.
  static_cast<void>(Worker.release());
}

void TMailService::DropFinished() {
  for (auto It = FWorkers.begin(); It != FWorkers.end();) {
    It = It->second.Finished() ? FWorkers.erase(It) : std::next(It);
  }
}

bool TMailService::AccessNewProcess() {
  std::unique_lock<std::mutex> Guard(FLock);
  DropFinished();
  if (FSettingsProblem.empty()) return static_cast<int>(FWorkers.size()) < FSessions && !FHold.Held();
  const std::string Was = FSettingsProblem;
  const TServiceSettings LogSettings = FLogSettings;
  Guard.unlock();
  const std::string Problem = DeliverySettingsProblem();
  // The host holds its log lock when it takes FLock: the line goes first.
  if (Problem.empty()) {
    Log(LogSettings, "The settings can be used again; delivery resumes", false);
  } else if (Problem != Was) {
    Log(LogSettings, "The settings still cannot be used: " + Problem, true);
  }
  Guard.lock();
  FSettingsProblem = Problem;
  return static_cast<int>(FWorkers.size()) < FSessions && !FHold.Held() && FSettingsProblem.empty();
}

std::string TMailService::HoldReason() const {
  std::lock_guard<std::mutex> Guard(FLock);
  if (!FSettingsProblem.empty()) return "the settings cannot be used: " + FSettingsProblem;
  if (!FHold.Held()) return {};
  const std::string Refusal = FHold.Refusal();
  return Refusal.empty() ? "no SMTP server answers" : "the server refuses us: " + Refusal;
}

std::int32_t TMailService::GetInterval() const {
  try {
    return LoadMailSettings(SettingsFileName).IntervalSeconds();
  } catch (const EIniFileError&) {
    // A key that cannot be added holds the dispatches (see Execute); the
    // period is read all the same.
    return LoadMailSettings(SettingsFileName, TMissingKeys::mkLeave).IntervalSeconds();
  }
}

const char* TMailService::FailedMessages() {
  LoadState();
  std::lock_guard<std::mutex> Guard(FLock);
  FReport = FFailures.Report();
  return FReport.c_str();
}

void TMailService::Terminate(const std::string& ProcessID) {
  std::unique_lock<std::mutex> Guard(FLock);
  FDispatches.erase(ProcessID);
  const auto Found = FWorkers.find(ProcessID);
  if (Found == FWorkers.end()) return;
  TThreadLink Link = Found->second;
  FWorkers.erase(Found);
  Guard.unlock();
  Link.Terminate();
  Link.WaitFor();
}

std::int32_t TMailService::ActiveThreads() {
  std::lock_guard<std::mutex> Guard(FLock);
  DropFinished();
  return static_cast<std::int32_t>(FWorkers.size());
}

}  // namespace relaybird::mail
