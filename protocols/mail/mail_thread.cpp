#include "mail_thread.h"

#include <algorithm>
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

bool Contains(const std::vector<std::string>& Items, const std::string& Item) {
  return std::find(Items.begin(), Items.end(), Item) != Items.end();
}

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
                         TFailureRegistry& Failures, TOutageHold& Hold, TOutcomeBacklog& Backlog,
                         TSmtpSessionPool& Sessions, TRateWindow& Rate)
    : FBatch(std::move(Batch)),
      FMail(std::move(Mail)),
      FConnection(std::move(Connection)),
      FFailures(Failures),
      FHold(Hold),
      FBacklog(Backlog),
      FSessions(Sessions),
      FRate(Rate) {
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
  // The session goes on with the next batch; a stopped one says QUIT.
  if (Terminated()) FClient.reset();
  FSessions.Give(std::move(FClient), FMail.Sessions);
  if (FWaiting > 0) Detail(std::to_string(FWaiting) + " letter(s) wait for their next attempt");
  RecordBacklog();
}

void TMailThread::Deliver(const TLetter& Letter) {
  // The host may hand a notice over in two rows of one id (one per manager
  // of a retried notice): it is one letter, sent or kept once.
  if (!Letter.Id.empty() && FUnsettled.count(Letter.Id) == 0) {
    Detail("Letter " + Letter.Id + " is in the batch again; it goes once");
    return;
  }
  // A hold another session began leaves the rest for later too.
  if (Terminated() || FOutage || FSilent || FHold.Held()) {
    Kept(Letter, {});
    return;
  }
  if (!Letter.Id.empty() && !FFailures.Due(Letter.Id, TMailClock::now())) {
    ++FWaiting;
    Kept(Letter, {});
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

  if (!FClient) FClient = FSessions.Take(FMail, [this] { return Terminated(); });
  // A letter some recipients have already goes to the others alone.
  const std::vector<std::string> Waiting = Letter.Id.empty() ? std::vector<std::string>{}
                                                             : FFailures.DeferredRecipients(Letter.Id);
  bool Accepted = !Waiting.empty();
  bool Refused = false;
  // The recipients the server deferred, and those not tried after the run
  // had to stop.
  std::vector<std::string> Later;
  std::vector<std::string> Untried;
  bool Halted = false;
  std::string Error;
  // The recipients that did not get it, with the replies.
  std::string Failure;
  const auto Note = [&Failure](const std::string& Text) { Failure += (Failure.empty() ? "" : ", ") + Text; };
  const std::string MessageId =
      NoticeMessageId(Letter.Id, Letter.IdType, FMail.SenderAddress, MessageIdKey(SettingsFileName));
  for (const auto& Group : GroupAddresses(Recipients.Mailboxes, FMail.Broadcast)) {
    std::vector<std::string> Envelope = BareAddresses(Group);
    if (!Waiting.empty()) std::erase_if(Envelope, [&Waiting](const std::string& A) { return !Contains(Waiting, A); });
    if (Envelope.empty()) continue;
    if (Halted) {
      Untried.insert(Untried.end(), Envelope.begin(), Envelope.end());
      continue;
    }
    if (!FRate.Take(FMail.MaxLettersPerMinute, [this] { return Terminated(); })) {
      Halted = true;
      Untried.insert(Untried.end(), Envelope.begin(), Envelope.end());
      continue;
    }
    TMailLetter Mime{FMail.SenderAddress, FMail.SenderName, Group, Letter.Subject, Letter.Body, FMail.ReadReceipt};
    const TSmtpOutcome Outcome =
        FClient->Send(Envelope, BuildMimeMessage(Mime, std::chrono::system_clock::now(), MessageId));
    if (!Outcome.Unreachable.empty()) {
      Log(Format(cstMailConnectError, Outcome.Unreachable) + "; the run goes on with " + Outcome.Server.Text(), true);
    }
    if (Outcome.Connected) Detail(Format(cstMailConnected, Outcome.Server.Host, Outcome.Server.Port));
    for (const TRecipientReply& Each : Outcome.Refused) Note(Each.Address + " (" + Each.Reply + ")");
    for (const TRecipientReply& Each : Outcome.Deferred) Note(Each.Address + " (" + Each.Reply + ")");
    switch (Outcome.Class) {
      case TFailureClass::fcDelivered:
        Accepted = true;
        for (const TRecipientReply& Each : Outcome.Deferred) Later.push_back(Each.Address);
        break;
      case TFailureClass::fcPermanent:
        Refused = true;
        Error = Outcome.Error;
        if (Outcome.Refused.empty()) Note(Join(Envelope) + " (" + Error + ")");
        break;
      case TFailureClass::fcTransient:
        Error = Outcome.Error;
        if (Outcome.Refused.empty() && Outcome.Deferred.empty()) Note(Join(Envelope) + " (" + Error + ")");
        // Every recipient not refused for good waits.
        for (const std::string& Address : Envelope) {
          if (std::none_of(Outcome.Refused.begin(), Outcome.Refused.end(),
                           [&Address](const TRecipientReply& R) { return R.Address == Address; })) {
            Later.push_back(Address);
          }
        }
        // A server that fell silent would hold each letter for a timeout.
        FSilent = Outcome.Silent;
        Halted = FSilent;
        break;
      case TFailureClass::fcOutage:
        OutageBegins(Outcome.Error);
        Halted = true;
        break;
      case TFailureClass::fcRefusedUs:
        RefusalBegins(Outcome, Envelope);
        Halted = true;
        break;
      case TFailureClass::fcStopped:
        Halted = true;
        break;
    }
    if (Halted && Outcome.Class != TFailureClass::fcTransient) {
      Untried.insert(Untried.end(), Envelope.begin(), Envelope.end());
    }
  }
  // The recipients that have it are not sent it again: the rest is kept by
  // name. A letter no recipient has yet is kept whole.
  std::vector<std::string> Rest = Later;
  Rest.insert(Rest.end(), Untried.begin(), Untried.end());
  if (!Accepted) Rest.clear();
  if (!Later.empty()) {
    Deferred(Letter, Failure, std::move(Rest));
  } else if (!Untried.empty()) {
    Kept(Letter, std::move(Rest));
  } else if (Accepted) {
    if (!Failure.empty()) Log(Format(cstMailNotSended, Failure), false);
    Delivered(Letter);
  } else if (Refused) {
    Log(Format(cstMailNotSended, Failure) + "; refused for good, given up", false);
    Failed(Letter, Error, nullptr);
  } else {
    Kept(Letter, {});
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

void TMailThread::RefusalBegins(const TSmtpOutcome& Outcome, const std::vector<std::string>& Envelope) {
  FOutage = true;
  Outcome2 = 1;
  const TRetryPolicy Policy = FMail.RetryPolicy();
  // The same refusal of other recipients is the same hold.
  std::string Refusal = Outcome.Reply.empty() ? Outcome.Error : Outcome.Reply;
  for (const std::string& Address : Envelope) Refusal = WithoutAddress(Refusal, Address);
  // The same refusal coming back after a probe that could not see it is
  // not news: one error line per refusal.
  const bool New = FHold.Begin(TMailClock::now(), Policy, Refusal);
  const auto Next = FHold.NextProbe();
  const auto Wait = Next ? std::chrono::ceil<std::chrono::seconds>(*Next - TMailClock::now()).count() : 0;
  Log(Outcome.Server.Text() + " refuses our session" + (New ? "" : " again") + ": " +
          (Outcome.Reply.empty() ? Outcome.Error : Outcome.Reply) +
          "; held: nothing is counted and no dispatch is taken until the server takes MAIL FROM:<" +
          FMail.SenderAddress + ">, next probe in " + std::to_string(std::max<long long>(Wait, 0)) + " s",
      New && !Terminated());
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

void TMailThread::Deferred(const TLetter& Letter, const std::string& Failure, std::vector<std::string> Recipients) {
  ++Outcome1;
  if (Letter.Id.empty() || FUnsettled.erase(Letter.Id) == 0) {
    Log(Format(cstMailNotSended, Failure), false);
    return;
  }
  const TRetryPolicy Policy = FMail.RetryPolicy();
  const TFailureRegistry::TDeferral Deferral =
      FFailures.Defer(Letter.Id, TMailClock::now(), Policy, std::move(Recipients));
  if (Deferral.GivenUp) {
    Log(Format(cstMailNotSended, Failure) + "; deferred for more than " + std::to_string(FMail.RetryLifetime) +
            " h, given up",
        false);
    RecordOutcome(Letter, StatusName(StatusErrGate), Failure);
  } else {
    Log(Format(cstMailNotSended, Failure) + "; deferred, next attempt in " +
            std::to_string(Deferral.Delay.count()) + " s",
        false);
  }
}

void TMailThread::Kept(const TLetter& Letter, std::vector<std::string> Recipients) {
  ++Outcome1;
  if (!Letter.Id.empty() && FUnsettled.erase(Letter.Id) != 0) FFailures.Keep(Letter.Id, std::move(Recipients));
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
