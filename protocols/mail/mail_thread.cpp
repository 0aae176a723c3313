#include "mail_thread.h"

#include <chrono>
#include <exception>

#include "relaybird/catalogue.h"
#include "relaybird/settings.h"
#include "address_list.h"
#include "message_id.h"
#include "mime_message.h"
#include "smtp_client.h"
#include "relaybird/text_format.h"

namespace relaybird::mail {

namespace {

// Codes of the message-status table.
constexpr int StatusSended = 1;
constexpr int StatusErrGate = 3;
constexpr int StatusFormatError = 6;

std::string Join(const std::vector<std::string>& Items) {
  std::string Text;
  for (const std::string& Item : Items) Text += (Text.empty() ? "" : ", ") + Item;
  return Text;
}

}  // namespace

struct TMailThread::TLetter {
  std::string Id;
  int IdType = 0;
  std::string Target;
  std::string Body;
  std::string Subject;
};

TMailThread::TMailThread(TMailBatch Batch, TMailSettings Mail, std::unique_ptr<TSessionParams> Connection,
                         TFailureRegistry& Failures, TOutageHold& Hold, TOutcomeBacklog& Backlog)
    : FBatch(std::move(Batch)),
      FMail(std::move(Mail)),
      FConnection(std::move(Connection)),
      FFailures(Failures),
      FHold(Hold),
      FBacklog(Backlog) {
  const int IdColumn = [this] {
    for (std::size_t I = 0; I < FBatch.Fields.size(); ++I) {
      if (FBatch.Fields[I].Name == "id_mesg") return static_cast<int>(I);
    }
    return -1;
  }();
  if (IdColumn >= 0) {
    for (const auto& Row : FBatch.Rows) {
      if (!Row[IdColumn].AsString().empty()) FUnsettled.insert(Row[IdColumn].AsString());
    }
  }
  FFailures.Begin({FUnsettled.begin(), FUnsettled.end()});
}

TMailThread::~TMailThread() {
  // A letter the run never settled (it was stopped first, or ended by an
  // error) waits: it is reported, never lost, and not counted.
  for (const std::string& Id : FUnsettled) FFailures.Keep(Id);
}

void TMailThread::LoadMessages() {
  for (const TFieldDef& Field : FBatch.Fields) Table.AddField(Field.Name, Field.DataType, Field.Size);
  Table.Open();
  for (const auto& Row : FBatch.Rows) Table.AppendRecord(Row);
}

std::string TMailThread::StatusName(int Code) const {
  for (const TMessageStatusRec& Status : Statuses) {
    if (Status.Code == Code) return Status.Name;
  }
  return std::to_string(Code);
}

void TMailThread::Detail(const std::string& Msg) {
  if (FMail.Logging) Log(Msg, false);
}

void TMailThread::ProcessMessages() {
  std::vector<TLetter> Letters;
  for (Table.First(); !Table.Eof(); Table.Next()) {
    TLetter& Letter = Letters.emplace_back();
    Letter.Id = Table.FieldByName("id_mesg").AsString();
    Letter.IdType = static_cast<int>(Table.FieldByName("id_type").AsInteger());
    Letter.Target = Table.FieldByName("totarget").AsString();
    Letter.Body = Table.FieldByName("mesg_body").AsString();
    Letter.Subject = Table.FieldByName("mesg_subject").AsString();
  }
  RecordBacklog();
  for (const TLetter& Letter : Letters) Deliver(Letter);
  // QUIT before the summary line.
  FClient.reset();
  if (FWaiting > 0) Detail(std::to_string(FWaiting) + " letter(s) wait for their next attempt");
  RecordBacklog();
}

void TMailThread::Deliver(const TLetter& Letter) {
  if (Terminated() || FOutage || FSilent) {
    Kept(Letter);
    return;
  }
  if (!Letter.Id.empty() && !FFailures.Due(Letter.Id, TMailClock::now())) {
    ++FWaiting;
    Kept(Letter);
    return;
  }
  TAddressList Recipients;
  try {
    Recipients = SplitAddresses(Letter.Target);
  } catch (const EInvalidAddress& Error) {
    Log(Error.what(), false);
    Failed(Letter, Error.what(), StatusName(StatusFormatError).c_str());
    return;
  }
  for (const std::string& Piece : Recipients.Rejected) Log(Format(cstMailInvalidUserAdr, Piece), false);

  if (!FClient) FClient = std::make_unique<TSmtpClient>(FMail, [this] { return Terminated(); });
  bool Accepted = false;
  // What the groups not delivered came to; a deferral outweighs a refusal,
  // and fcStopped means none was settled (outage or stop).
  TFailureClass Verdict = TFailureClass::fcStopped;
  std::string Error;
  // The recipients that did not get it, with the replies.
  std::string Failure;
  const std::string MessageId =
      NoticeMessageId(Letter.Id, Letter.IdType, FMail.SenderAddress, MessageIdKey(SettingsFileName));
  for (const auto& Group : GroupAddresses(Recipients.Mailboxes, FMail.Broadcast)) {
    TMailLetter Mime{FMail.SenderAddress, FMail.SenderName, Group, Letter.Subject, Letter.Body, FMail.ReadReceipt};
    const TSmtpOutcome Outcome =
        FClient->Send(BareAddresses(Group), BuildMimeMessage(Mime, std::chrono::system_clock::now(), MessageId));
    if (!Outcome.Unreachable.empty()) {
      Log(Format(cstMailConnectError, Outcome.Unreachable) + "; the run goes on with " + Outcome.Server.Text(), true);
    }
    if (Outcome.Connected) Detail(Format(cstMailConnected, Outcome.Server.Host, Outcome.Server.Port));
    switch (Outcome.Class) {
      case TFailureClass::fcDelivered:
        Accepted = true;
        if (!Outcome.Refused.empty()) Log(Format(cstMailNotSended, Join(Outcome.Refused)), false);
        continue;
      case TFailureClass::fcPermanent:
      case TFailureClass::fcTransient:
        if (Verdict != TFailureClass::fcTransient) Verdict = Outcome.Class;
        Error = Outcome.Error;
        Failure += (Failure.empty() ? "" : ", ") +
                   (Outcome.Refused.empty() ? Join(BareAddresses(Group)) + " (" + Error + ")" : Join(Outcome.Refused));
        FSilent = Outcome.Silent;
        if (!FSilent) continue;
        break;
      case TFailureClass::fcOutage:
        OutageBegins(Outcome.Error);
        break;
      case TFailureClass::fcStopped:
        break;
    }
    break;
  }
  // A letter some recipients received is not sent again to them.
  if (Accepted) {
    if (!Failure.empty()) Log(Format(cstMailNotSended, Failure), false);
    Delivered(Letter);
  } else if (Verdict == TFailureClass::fcTransient) {
    Deferred(Letter, Failure, Error);
  } else if (Verdict == TFailureClass::fcPermanent) {
    Log(Format(cstMailNotSended, Failure) + "; refused for good, given up", false);
    Failed(Letter, Error, nullptr);
  } else {
    Kept(Letter);
  }
}

void TMailThread::OutageBegins(const std::string& Error) {
  FOutage = true;
  Outcome2 = 1;
  const TRetryPolicy Policy = FMail.RetryPolicy();
  FHold.Begin(TMailClock::now(), Policy);
  Log(Format(cstMailConnectError, Error) + "; no dispatch is taken until a server answers, next probe in " +
          std::to_string(RetryDelay(1, Policy).count()) + " s",
      !Terminated());
}

void TMailThread::Delivered(const TLetter& Letter) {
  ++SentCount;
  FUnsettled.erase(Letter.Id);
  FFailures.Delivered(Letter.Id);
  RecordOutcome(Letter, StatusName(StatusSended), "");
}

void TMailThread::Failed(const TLetter& Letter, const std::string& Error, const char* GiveUpStatus) {
  ++Outcome1;
  if (Letter.Id.empty() || FUnsettled.erase(Letter.Id) == 0) return;
  FFailures.GiveUp(Letter.Id);
  RecordOutcome(Letter, GiveUpStatus ? GiveUpStatus : StatusName(StatusErrGate), Error);
}

void TMailThread::Deferred(const TLetter& Letter, const std::string& Failure, const std::string& Error) {
  ++Outcome1;
  if (Letter.Id.empty() || FUnsettled.erase(Letter.Id) == 0) {
    Log(Format(cstMailNotSended, Failure), false);
    return;
  }
  const TRetryPolicy Policy = FMail.RetryPolicy();
  const TFailureRegistry::TDeferral Deferral = FFailures.Defer(Letter.Id, TMailClock::now(), Policy);
  if (Deferral.GivenUp) {
    Log(Format(cstMailNotSended, Failure) + "; deferred for more than " + std::to_string(FMail.RetryLifetime) +
            " h, given up",
        false);
    RecordOutcome(Letter, StatusName(StatusErrGate), Error);
  } else {
    Log(Format(cstMailNotSended, Failure) + "; deferred, next attempt in " +
            std::to_string(Deferral.Delay.count()) + " s",
        false);
  }
}

void TMailThread::Kept(const TLetter& Letter) {
  ++Outcome1;
  if (!Letter.Id.empty() && FUnsettled.erase(Letter.Id) != 0) FFailures.Keep(Letter.Id);
}

void TMailThread::RecordOutcome(const TLetter& Letter, const std::string& Status, const std::string& Error) {
  if (FMail.ResultStatement.empty() || !FConnection) return;
  TLetterOutcome Outcome{Letter.Id, Letter.IdType, Status, Error};
  if (!Record(Outcome)) FBacklog.Keep(*FConnection, std::move(Outcome));
}

void TMailThread::RecordBacklog() {
  if (FMail.ResultStatement.empty() || !FConnection) return;
  std::vector<TLetterOutcome> Outcomes = FBacklog.Take(*FConnection);
  for (std::size_t I = 0; I < Outcomes.size(); ++I) {
    if (Record(Outcomes[I])) continue;
    // The database is still away: the rest waits too, without a line each.
    for (; I < Outcomes.size(); ++I) FBacklog.Keep(*FConnection, std::move(Outcomes[I]));
  }
}

bool TMailThread::Record(const TLetterOutcome& Outcome) {
  try {
    if (!FRecorder) FRecorder = std::make_unique<TResultRecorder>(*FConnection, FMail.ResultStatement);
    FRecorder->Record(Outcome.Id, Outcome.IdType, Outcome.Outcome, Outcome.Error);
    Detail(Format(cstMailStatusRefresh, Outcome.Id, Outcome.Outcome));
    return true;
  } catch (const std::exception& E) {
    Log(Format(cstMailStatusRefreshError, std::string(E.what())), true);
    return false;
  }
}

}  // namespace relaybird::mail
