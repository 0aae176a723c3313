/*
 * Runs the prober thread. Each time the hold's WaitForProbe says a probe is due, the thread loads
 * the mail settings again and lets a TSmtpClient probe the servers. When a server answers, it ends
 * the hold. When the probe fails, it records the failure through ProbeFailed, which sets the next
 * wait. Each outcome is logged through Log, which reads the log path under FLock because Start may
 * replace the settings.
 */
#include "outage_prober.h"

#include <exception>

#include "mail_service.h"
#include "relaybird/catalogue.h"
#include "relaybird/process_log.h"
#include "relaybird/text_format.h"
#include "smtp_client.h"

namespace relaybird::mail {

namespace {

class TProbeLogSender : public TWorkerLogSender {
 public:
  std::string ClassName() const override { return "TOutageProber"; }
  std::string LogServiceName() const override { return MailServiceName; }
};

}  // namespace

void TOutageProber::Start(const TServiceSettings& LogSettings) {
  std::lock_guard<std::mutex> Guard(FLock);
  FLogSettings = LogSettings;
  // A second Start only replaces the log settings; the thread that is already running keeps going.
  if (!FThread.joinable()) FThread = std::jthread([this](std::stop_token Stop) { Run(Stop); });
}

void TOutageProber::Log(const std::string& Msg) {
  static const TProbeLogSender Sender;
  std::string LogPath;
  {
    // The path is copied under the lock and the log is written outside it, so a slow write never
    // blocks Start.
    std::lock_guard<std::mutex> Guard(FLock);
    LogPath = FLogSettings.AccessLogPath;
  }
  WriteProcessLog(&Sender, "(" + std::string(MailServiceName) + " probe) " + Msg, LogPath, MailServiceName, false);
}

void TOutageProber::Run(std::stop_token Stop) {
  while (FHold.WaitForProbe(Stop)) {
    // When the settings cannot be loaded, this stays at its defaults (60 s period, 300 s limit)
    // for ProbeFailed.
    TRetryPolicy Policy;
    TSmtpOutcome Outcome;
    try {
      // The settings of each probe: a server list set right ends the hold.
      const TMailSettings Mail = LoadMailSettings(SettingsFileName);
      Policy = Mail.RetryPolicy();
      // The client asks Stop, so a stop request can cut a probe short.
      TSmtpClient Client(Mail, [&Stop] { return Stop.stop_requested(); });
      Outcome = Client.Probe();
    } catch (const std::exception& Error) {
      // Any error in loading the settings or probing becomes an outcome through OutageBefore, so
      // the thread goes on probing instead of ending.
      Outcome = OutageBefore(Error.what());
    }
    // After a stop the outcome may be one the stop cut short, so the hold is left untouched.
    if (Stop.stop_requested()) return;
    if (Outcome.Class == TFailureClass::fcDelivered) {
      // This is read before End, because Refusal() is empty once no hold is on.
      const std::string Refusal = FHold.Refusal();
      FHold.End();
      // A relay that judges the sender only at RCPT (Postfix's default) takes
      // the probe's MAIL FROM whether or not the refusal is mended.
      Log(Format(cstMailConnected, Outcome.Server.Host, Outcome.Server.Port) + "; delivery resumes" +
          (Refusal.empty() ? ""
                           : ", though the probe cannot see a refusal at RCPT: the next batch tells whether \"" +
                                 Refusal + "\" is mended"));
    } else {
      const std::chrono::seconds Delay = FHold.ProbeFailed(TMailClock::now(), Policy);
      const std::string Next = "; next probe in " + std::to_string(Delay.count()) + " s";
      if (Outcome.Class == TFailureClass::fcOutage) {
        Log(Format(cstMailConnectError, Outcome.Error) + Next);
      } else {
        // When the server gave no reply text, the client's error is logged in its place.
        const std::string& Reply = Outcome.Reply.empty() ? Outcome.Error : Outcome.Reply;
        Log(Outcome.Server.Text() + " still refuses MAIL FROM: " + Reply + Next);
      }
    }
  }
}

}  // namespace relaybird::mail
