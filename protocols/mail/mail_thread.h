#pragma once
// The worker that delivers one batch of letters over one SMTP session,
// which it takes from the module's idle sessions (or opens) and leaves there
// for the next batch. Several run side by side, one batch each. Its own
// members are touched only on its thread; the failure registry, the outage
// hold, the outcome backlog, the idle sessions and the rate window it shares
// with the module and the other workers are thread-safe.
//
// Each letter ends one of four ways: delivered; given up at once when the
// server refused it for good; deferred, with a wait that doubles, when the
// server asked to try later (given up when that went on past the lifetime);
// or kept uncounted when no server could be reached or one refused our
// session (sender, login, host), which also starts the outage hold and
// leaves the rest of the batch for later, as does a hold another worker began. Recipients the server deferred
// while others took the letter get it later in a transaction of their own.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "relaybird/base_thread.h"
#include "failure_registry.h"
#include "mail_settings.h"
#include "outage_hold.h"
#include "outcome_backlog.h"
#include "rate_window.h"
#include "result_recorder.h"
#include "session_pool.h"

namespace relaybird::mail {

class TSmtpClient;
struct TSmtpOutcome;

// The batch as the host handed it: its columns and rows.
struct TMailBatch {
  std::vector<TFieldDef> Fields;
  std::vector<std::vector<TFieldValue>> Rows;
};

class TMailThread : public TBaseThread {
 public:
  // Connection may be null: no result statement can run then.
  TMailThread(TMailBatch Batch, TMailSettings Mail, std::unique_ptr<TSessionParams> Connection,
              TFailureRegistry& Failures, TOutageHold& Hold, TOutcomeBacklog& Backlog, TSmtpSessionPool& Sessions,
              TRateWindow& Rate);
  ~TMailThread() override;
  void ExtraStep() override {}

 protected:
  void LoadMessages() override;
  void ProcessMessages() override;

 private:
  struct TLetter;
  void Deliver(const TLetter& Letter);
  void Delivered(const TLetter& Letter);
  // Given up at once, recorded with GiveUpStatus (ERRGATE when null).
  void Failed(const TLetter& Letter, const std::string& Error, const char* GiveUpStatus);
  // Recipients: those still waiting for it; empty: every recipient. Failure
  // names them with the replies; it is the outcome's text when the letter is
  // given up.
  void Deferred(const TLetter& Letter, const std::string& Failure, std::vector<std::string> Recipients);
  // Not tried in this run, its count unchanged; Recipients as above, an
  // empty list keeps what the registry had.
  void Kept(const TLetter& Letter, std::vector<std::string> Recipients);
  void OutageBegins(const std::string& Error);
  // The server refused our sender, login or host: the hold starts with its
  // reply, and nothing is counted.
  void RefusalBegins(const TSmtpOutcome& Outcome, const std::vector<std::string>& Envelope);
  void RecordOutcome(const TLetter& Letter, const std::string& Status, const std::string& Error);
  // Records the outcomes an earlier run could not; those that fail again
  // stay kept.
  void RecordBacklog();
  // Whether the result statement recorded Outcome; a failure is logged.
  bool Record(const TLetterOutcome& Outcome);
  std::string StatusName(int Code) const;
  // Informational lines only when the settings ask for process logging.
  void Detail(const std::string& Msg);

  TMailBatch FBatch;
  TMailSettings FMail;
  std::unique_ptr<TSessionParams> FConnection;
  TFailureRegistry& FFailures;
  TOutageHold& FHold;
  TOutcomeBacklog& FBacklog;
  TSmtpSessionPool& FSessions;
  TRateWindow& FRate;
  std::unique_ptr<TSmtpClient> FClient;
  std::unique_ptr<TResultRecorder> FRecorder;
  // Ids handed over and not yet delivered or counted as failed.
  std::set<std::string> FUnsettled;
  // Set once no server could be reached, or a session broke without a
  // reply (a server that falls silent would hold each letter for the whole
  // timeout): the letters left are not tried in this run.
  bool FOutage = false;
  bool FSilent = false;
  // Letters left for their next attempt in this run.
  int FWaiting = 0;
};

}  // namespace relaybird::mail
