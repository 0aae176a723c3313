// Letters per second through the whole path, against Postfix's own SMTP
// client on the same link, in one run. Relaybird: notices put in the source
// table of its test database (KOBALTIX_THROUGHPUT, as scripts/postgres.sh
// sets it up; ODBCSYSINI and ODBCINI set), read and prepared by the
// program in the service role, sent by the e-mail module with its default
// settings apart from the relay's address and a period of one second.
// Postfix: a private instance (root only) whose relayhost is the same
// link; the same number of letters wait in its queue, and the clock runs
// from the flush of the queue. The link is a proxy on loopback that holds
// each piece back for half the round trip in each direction; behind it the
// tests' aiosmtpd keeper counts the letters per notice.
//
//   throughput_bench [letters, default 1000] [round trips in ms, default "0,50"]
//
// Compare figures of one run only: the machine's load moves them all.
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database_fixture.h"
#include "mime_message.h"
#include "postfix_peer.h"
#include "relaybird/ora_session.h"
#include "smtp_peer.h"
#include "tcp_proxy.h"
#include "test_support.h"

namespace {

using namespace relaybird;
using namespace relaybird::test;
namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int IdLength = 32;

std::string NoticeId(char Client, int RoundTrip, int I) {
  std::string Tail = std::to_string(I);
  std::string Id = std::string(1, Client) + std::to_string(RoundTrip) + "_";
  return Id + std::string(IdLength - Id.size() - Tail.size(), '0') + Tail;
}

// Files the keeper has written: one per message it took.
std::size_t Arrived(const std::string& Folder) {
  std::size_t Count = 0;
  for (const auto& Entry : fs::directory_iterator(Folder)) Count += Entry.path().extension() == ".txt";
  return Count;
}

bool WaitArrived(const std::string& Folder, std::size_t Count, std::chrono::seconds Limit) {
  const auto Until = TClock::now() + Limit;
  while (Arrived(Folder) < Count) {
    if (TClock::now() > Until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Letters of the notices whose ids start with Prefix, per notice: each
// carries its id after "Ref ".
std::map<std::string, int> PerNotice(const TSmtpPeer& Peer, const std::string& Prefix) {
  std::map<std::string, int> Counts;
  for (const TReceivedMail& Mail : Peer.Received()) {
    const std::size_t At = Mail.Body.find("Ref " + Prefix);
    if (At != std::string::npos) Counts[Mail.Body.substr(At + 4, IdLength)]++;
  }
  return Counts;
}

struct TFigure {
  double Seconds = 0;
  bool Complete = false;
  std::size_t Notices = 0;  // distinct notices that arrived
  std::size_t Doubled = 0;  // notices that arrived more than once
  std::string Outcomes;     // outcomes recorded, Relaybird only
  double Rate(int Letters) const { return Complete ? Letters / Seconds : 0; }
};

TFigure Count(const TSmtpPeer& Peer, const std::string& Prefix, double Seconds, bool Complete) {
  TFigure Figure;
  Figure.Seconds = Seconds;
  Figure.Complete = Complete;
  for (const auto& [Id, Times] : PerNotice(Peer, Prefix)) {
    ++Figure.Notices;
    Figure.Doubled += Times > 1;
  }
  return Figure;
}

// The program in the service role with the e-mail module, on the
// benchmark's database.
class TRelaybird {
 public:
  explicit TRelaybird(const std::string& Dir) : FDir(Dir) {
    fs::create_directories(Dir + "app/Protocols");
    CopyProgram(RELAYBIRD_BIN_DIR, Dir + "app/");
    fs::copy_file(RB_MAIL_MODULE, Dir + "app/Protocols/mail.so", fs::copy_options::overwrite_existing);
    FDatabase = NewFixtureSession();
    FDatabase->SetServer("KOBALTIX_THROUGHPUT");
    FDatabase->SetSchema("kobaltix5_throughput");
    FDatabase->Connect();
    for (const char* Table : {"ecfil083", "qx_notice_emitent", "qx_mngr_notification",
                              "qx_mngr_notification_state", "notice_outcome"}) {
      ExecSql(*FDatabase, std::string("delete from ") + Table);
    }
    ExecSql(*FDatabase, "update qx_letter_templates set letter_body = letter_body || ' Ref {GUID}' "
                        "where letter_body not like '%Ref {GUID}%'");
  }

  // Starts the service sending to Port, and waits until a first letter
  // has gone through, so that only the letters themselves are timed.
  void Start(int Port, const std::string& PeerFolder, int RoundTrip) {
    WriteFileBytes(FDir + "app/Relaybird.ini",
                   "[Service]\nAccessLogPath=" + FDir + "log\nTempDir=" + FDir +
                       "temp\nTimeoutDelay=0\nTimeoutConnect=1\nTimeoutReconnect=1\n[Connection]\n"
                       "Item_0=0#KOBALTIX_THROUGHPUT#kobaltix5##kobaltix5_throughput\n[Protocols]\nMAIL=1\n"
                       "[MAIL]\nSmtpHost=127.0.0.1\nSmtpPort=" + std::to_string(Port) +
                       "\nPeriod=1\nPeriodType=0\nResultStatement=select orvanta5_bd.record_outcome("
                       ":ID, :ID_TYPE, :OUTCOME, :ERROR_TEXT)\n");
    FService = std::make_unique<TServiceProcess>(FDir + "app/relaybird");
    FService->Start();
    const std::size_t Before = Arrived(PeerFolder);
    Insert(NoticeId('W', RoundTrip, 0).substr(0, IdLength - 1), 1);
    if (!WaitArrived(PeerFolder, Before + 1, std::chrono::seconds(120))) {
      throw std::runtime_error("the service sent no first letter; its log is in " + FDir + "log");
    }
  }

  void Stop() {
    if (FService) FService->Stop();
    FService.reset();
  }

  // Notices Prefix + N, N in 1..Letters, to addresses of their own.
  void Insert(const std::string& Prefix, int Letters) {
    ExecSql(*FDatabase, "insert into ecfil083 (trn_guid, id_prinadl, id_klienta, notice_type, notice_email, "
                        "notice_text) select '" + Prefix + "' || lpad(i::text, " +
                            std::to_string(IdLength - Prefix.size()) +
                            ", '0'), 1, 1001, 5, 'reader' || i || '@bench.example', 'Уведомление ' || i "
                            "from generate_series(1, " + std::to_string(Letters) + ") i");
  }

  std::string Outcomes(const std::string& Prefix) {
    return QueryValue(*FDatabase, "select count(*) from notice_outcome where outcome = 'SENDED' and id like '" +
                                      Prefix + "%'");
  }

 private:
  std::string FDir;
  std::unique_ptr<TOraSession> FDatabase;
  std::unique_ptr<TServiceProcess> FService;
};

struct TReader {
  const std::string* Message;
  std::size_t Sent = 0;
  static std::size_t Read(char* Buffer, std::size_t Size, std::size_t Count, void* User) {
    auto* Self = static_cast<TReader*>(User);
    const std::size_t Piece = std::min(Size * Count, Self->Message->size() - Self->Sent);
    std::memcpy(Buffer, Self->Message->data() + Self->Sent, Piece);
    Self->Sent += Piece;
    return Piece;
  }
};

// Postfix's queue, filled over one connection while its smtp transport is
// deferred.
void Enqueue(int Port, const std::string& Prefix, int Letters) {
  CURL* Handle = curl_easy_init();
  for (int I = 1; I <= Letters; ++I) {
    std::string Id = Prefix + std::string(IdLength - Prefix.size() - std::to_string(I).size(), '0') +
                     std::to_string(I);
    const std::string Address = "reader" + std::to_string(I) + "@bench.example";
    const mail::TMailLetter Letter{"bench@relaybird.test", "Relaybird", {{"", Address}}, "Уведомление",
                                   "Уважаемый клиент! Уведомление " + std::to_string(I) + " Ref " + Id, false};
    const std::string Text = mail::BuildMimeMessage(Letter, std::chrono::system_clock::now(),
                                                    Id + "@relaybird.test");
    TReader Reader{&Text};
    curl_slist* Rcpt = curl_slist_append(nullptr, ("<" + Address + ">").c_str());
    curl_easy_setopt(Handle, CURLOPT_URL, ("smtp://127.0.0.1:" + std::to_string(Port)).c_str());
    curl_easy_setopt(Handle, CURLOPT_MAIL_FROM, "<bench@relaybird.test>");
    curl_easy_setopt(Handle, CURLOPT_MAIL_RCPT, Rcpt);
    curl_easy_setopt(Handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(Handle, CURLOPT_READFUNCTION, &TReader::Read);
    curl_easy_setopt(Handle, CURLOPT_READDATA, &Reader);
    curl_easy_setopt(Handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(Text.size()));
    const CURLcode Code = curl_easy_perform(Handle);
    curl_slist_free_all(Rcpt);
    if (Code != CURLE_OK) throw std::runtime_error(std::string("Postfix took no letter: ") + curl_easy_strerror(Code));
  }
  curl_easy_cleanup(Handle);
}

std::size_t Deferred(const std::string& Folder) {
  std::size_t Count = 0;
  const fs::path Queue = Folder + "/queue/deferred";
  if (!fs::exists(Queue)) return 0;
  for (const auto& Entry : fs::recursive_directory_iterator(Queue)) Count += Entry.is_regular_file();
  return Count;
}

TFigure RunPostfix(TPostfixPeer& Postfix, const std::string& Folder, int ProxyPort, const TSmtpPeer& Peer,
                   const std::string& PeerFolder, int RoundTrip, int Letters) {
  const std::string Relay = "relayhost = [127.0.0.1]:" + std::to_string(ProxyPort) +
                            "\nvirtual_mailbox_domains =\nsmtp_tls_security_level = none\n";
  Postfix.Reconfigure(Relay + "defer_transports = smtp\n");
  const std::string Prefix = NoticeId('P', RoundTrip, 0).substr(0, 4);
  Enqueue(Postfix.Port(), Prefix, Letters);
  const auto Until = TClock::now() + std::chrono::seconds(120);
  while (Deferred(Folder) < static_cast<std::size_t>(Letters)) {
    if (TClock::now() > Until) throw std::runtime_error("Postfix did not queue the letters: " + Postfix.MailLog());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::size_t Before = Arrived(PeerFolder);
  Postfix.Reconfigure(Relay);
  const auto Start = TClock::now();
  if (std::system(("postqueue -c " + Postfix.Etc() + " -f 2>/dev/null").c_str()) != 0) {
    throw std::runtime_error("postqueue -f failed");
  }
  const bool Complete = WaitArrived(PeerFolder, Before + Letters, std::chrono::seconds(60 + Letters));
  const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
  // Late doubles would show in the count.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return Count(Peer, Prefix, Seconds, Complete);
}

TFigure RunRelaybird(TRelaybird& Relaybird, int ProxyPort, const TSmtpPeer& Peer, const std::string& PeerFolder,
                     int RoundTrip, int Letters) {
  Relaybird.Start(ProxyPort, PeerFolder, RoundTrip);
  const std::string Prefix = NoticeId('R', RoundTrip, 0).substr(0, 4);
  const std::size_t Before = Arrived(PeerFolder);
  const auto Start = TClock::now();
  Relaybird.Insert(Prefix, Letters);
  const bool Complete = WaitArrived(PeerFolder, Before + Letters, std::chrono::seconds(60 + Letters));
  const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Relaybird.Stop();
  TFigure Figure = Count(Peer, Prefix, Seconds, Complete);
  Figure.Outcomes = Relaybird.Outcomes(Prefix);
  return Figure;
}

void Print(const char* Client, int RoundTrip, int Letters, const TFigure& Figure) {
  std::printf("  %-28s %3d ms: %7.1f letters/s  (%d letters in %.1f s%s; %zu notices arrived, %zu lost, "
              "%zu doubled%s%s)\n",
              Client, RoundTrip, Figure.Rate(Letters), Letters, Figure.Seconds,
              Figure.Complete ? "" : ", NOT ALL ARRIVED", Figure.Notices,
              static_cast<std::size_t>(Letters) - std::min<std::size_t>(Figure.Notices, Letters), Figure.Doubled,
              Figure.Outcomes.empty() ? "" : "; outcomes recorded: ", Figure.Outcomes.c_str());
}

std::vector<int> RoundTrips(const char* Text) {
  std::vector<int> Values;
  std::stringstream In(Text);
  for (std::string Item; std::getline(In, Item, ',');) Values.push_back(std::stoi(Item));
  return Values;
}

}  // namespace

int main(int Argc, char** Argv) {
  const int Letters = Argc > 1 ? std::atoi(Argv[1]) : 1000;
  const std::vector<int> Trips = RoundTrips(Argc > 2 ? Argv[2] : "0,50");
  if (Letters <= 0 || Trips.empty()) {
    std::fprintf(stderr, "usage: %s [letters] [round trips in ms, e.g. 0,50]\n", Argv[0]);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  try {
    TTempDir Dir;
    TRelaybird Relaybird(Dir.Path() + "relaybird/");
    const std::string PostfixFolder = "/tmp/relaybird-bench-postfix-" + std::to_string(getpid());
    TPostfixPeer Postfix(PostfixFolder);
    Postfix.Start();
    std::printf("Delivery rate, %d letters each, through a link of the given round trip to an aiosmtpd relay:\n",
                Letters);
    for (const int RoundTrip : Trips) {
      const std::string PeerFolder = Dir.Path() + "relay" + std::to_string(RoundTrip);
      TSmtpPeer Peer(PeerFolder);
      Peer.Start();
      TTcpProxy Link(Peer.Port(), std::chrono::milliseconds(RoundTrip / 2));
      const TFigure Ours = RunRelaybird(Relaybird, Link.Port(), Peer, PeerFolder, RoundTrip, Letters);
      const TFigure Theirs = RunPostfix(Postfix, PostfixFolder, Link.Port(), Peer, PeerFolder, RoundTrip, Letters);
      Print("Relaybird (e-mail module)", RoundTrip, Letters, Ours);
      Print("Postfix's smtp client", RoundTrip, Letters, Theirs);
      const double Ratio = Theirs.Rate(Letters) > 0 ? Ours.Rate(Letters) / Theirs.Rate(Letters) : 0;
      std::printf("  ratio at %d ms: %.2f x Postfix (goal: >= 1.0; nothing lost or doubled)\n", RoundTrip, Ratio);
      std::fflush(stdout);
    }
    Postfix.Stop();
    fs::remove_all(PostfixFolder);
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "throughput_bench: %s\n", Error.what());
    return 1;
  }
  return 0;
}
