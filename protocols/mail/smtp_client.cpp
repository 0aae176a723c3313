#include "smtp_client.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <strings.h>
#include <mutex>
#include <stdexcept>

namespace relaybird::mail {

namespace {

struct TSlist {
  curl_slist* List = nullptr;
  ~TSlist() { curl_slist_free_all(List); }
  void Append(const std::string& Text) {
    curl_slist* Longer = curl_slist_append(List, Text.c_str());
    if (Longer == nullptr) throw std::bad_alloc();
    List = Longer;
  }
};

std::string UrlOf(const TMailSettings& Settings, const TSmtpServer& Server) {
  return std::string(Settings.Security == TMailSecurity::msTls ? "smtps://" : "smtp://") + Server.Text();
}

// The command a line we send starts; a line of the login's exchange goes on
// with AUTH.
TSmtpCommand CommandOf(const std::string& Line, TSmtpCommand Current) {
  const auto Starts = [&Line](const char* Verb) { return strncasecmp(Line.c_str(), Verb, std::strlen(Verb)) == 0; };
  if (Starts("EHLO") || Starts("HELO")) return TSmtpCommand::scEhlo;
  if (Starts("STARTTLS")) return TSmtpCommand::scStartTls;
  if (Starts("AUTH")) return TSmtpCommand::scAuth;
  if (Starts("MAIL FROM:")) return TSmtpCommand::scMailFrom;
  if (Starts("RCPT TO:")) return TSmtpCommand::scRcpt;
  if (Starts("DATA")) return TSmtpCommand::scData;
  return Current == TSmtpCommand::scAuth ? TSmtpCommand::scAuth : TSmtpCommand::scOther;
}

std::size_t Discard(char*, std::size_t Size, std::size_t Count, void*) { return Size * Count; }

constexpr std::chrono::seconds StopGrace{5};

}  // namespace

struct TSmtpClient::TState {
  CURL* Handle = nullptr;
  TMailSettings Settings;
  std::vector<TSmtpServer> Servers;
  // Why Servers is empty.
  std::string ServersError;
  std::size_t Current = 0;
  std::function<bool()> Stopped;
  char ErrorText[CURL_ERROR_SIZE] = {0};
  // What one attempt is sending and what its dialogue showed.
  const std::string* Message = nullptr;
  std::size_t Sent = 0;
  // QUIT was sent: its reply says nothing about the session.
  bool Quitting = false;
  TAttemptFacts Facts;
  TSmtpReplies Replies;
  std::vector<TRecipientReply> Refused;
  std::vector<TRecipientReply> Deferred;
  // The recipients refused for good by earlier attempts of this client.
  std::vector<TRecipientReply> EarlierRefusals;
  // The connection failed: no QUIT is waited for at the end.
  bool Broken = false;
  // The last attempt failed: whatever curl keeps of its connection may be
  // closed by the server already (421 closes it), so the next one connects.
  bool Fresh = false;
  // When a stop was first seen while a message awaited its reply.
  std::chrono::steady_clock::time_point StopSeen{};

  static std::size_t Read(char* Buffer, std::size_t Size, std::size_t Count, void* User) {
    auto* State = static_cast<TState*>(User);
    const std::size_t Room = Size * Count;
    const std::size_t Left = State->Message->size() - State->Sent;
    const std::size_t Piece = Left < Room ? Left : Room;
    std::memcpy(Buffer, State->Message->data() + State->Sent, Piece);
    State->Sent += Piece;
    return Piece;
  }

  static int Progress(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* State = static_cast<TState*>(User);
    if (!State->Stopped || !State->Stopped()) return 0;
    // A message handed over whole may already be the server's: its reply is
    // awaited a little, so that a stop does not make it go out twice.
    if (State->Message != nullptr && State->Sent == State->Message->size()) {
      const auto Now = std::chrono::steady_clock::now();
      if (State->StopSeen == std::chrono::steady_clock::time_point{}) State->StopSeen = Now;
      if (Now - State->StopSeen < StopGrace) return 0;
    }
    return 1;
  }

  // Where the reply to the command under way is kept.
  std::string& ReplySlot() {
    switch (Facts.Command) {
      case TSmtpCommand::scGreeting: return Replies.Greeting;
      case TSmtpCommand::scEhlo: return Replies.Ehlo;
      case TSmtpCommand::scStartTls: return Replies.StartTls;
      case TSmtpCommand::scAuth: return Replies.Auth;
      case TSmtpCommand::scMailFrom: return Replies.MailFrom;
      case TSmtpCommand::scRcpt: return Replies.Rcpt.back().Reply;
      case TSmtpCommand::scData: return Replies.Data;
      case TSmtpCommand::scEndOfData: return Replies.EndOfData;
      case TSmtpCommand::scOther: break;
    }
    return Replies.Other;
  }

  // Follows the dialogue: the command under way, each command's reply, and
  // which recipients the server refused or deferred.
  static int Debug(CURL*, curl_infotype Type, char* Data, std::size_t Size, void* User) {
    auto* State = static_cast<TState*>(User);
    std::string Line(Data, Size);
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r')) Line.pop_back();
    if (Type == CURLINFO_HEADER_OUT) {
      if (strncasecmp(Line.c_str(), "QUIT", 4) == 0) {
        State->Quitting = true;
        return 0;
      }
      State->Facts.Command = CommandOf(Line, State->Facts.Command);
      State->Facts.Reply.clear();
      if (State->Facts.Command == TSmtpCommand::scRcpt) {
        std::string Recipient = Line.substr(8);
        if (Recipient.size() >= 2 && Recipient.front() == '<') {
          Recipient = Recipient.substr(1, Recipient.find('>') - 1);
        }
        State->Replies.Rcpt.push_back({Recipient, ""});
      }
    } else if (Type == CURLINFO_DATA_OUT) {
      // The message itself: its reply is awaited after the end of data.
      State->Facts.Command = TSmtpCommand::scEndOfData;
      State->Facts.Reply.clear();
    } else if (Type == CURLINFO_HEADER_IN && !State->Quitting) {
      State->Facts.Reply = Line;
      State->ReplySlot() = Line;
      // A reply of several lines is judged by its last.
      const bool Last = Line.size() < 4 || Line[3] != '-';
      if (Last && State->Facts.Command == TSmtpCommand::scRcpt && ReplyCode(Line) >= 400) {
        const TRecipientReply& Reply = State->Replies.Rcpt.back();
        State->Facts.RecipientRefusals.push_back(Reply);
        if (DefersRecipient(Line)) {
          State->Deferred.push_back(Reply);
        } else {
          State->Refused.push_back(Reply);
        }
      }
    }
    return 0;
  }
};

TSmtpOutcome OutageBefore(const std::string& Error) {
  TSmtpOutcome Outcome;
  Outcome.Class = TFailureClass::fcOutage;
  Outcome.Error = Error;
  return Outcome;
}

void InitSmtpLibrary() {
  static std::once_flag Once;
  std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TSmtpClient::TSmtpClient(const TMailSettings& Settings, std::function<bool()> Stopped)
    : FState(std::make_unique<TState>()) {
  InitSmtpLibrary();
  FState->Settings = Settings;
  FState->Stopped = std::move(Stopped);
  try {
    FState->Servers = ParseServerList(Settings.Host, Settings.Port);
  } catch (const std::invalid_argument& Error) {
    FState->ServersError = Error.what();
  }
  FState->Handle = curl_easy_init();
  if (FState->Handle == nullptr) throw std::runtime_error("libcurl cannot make a handle");
  CURL* H = FState->Handle;
  curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(H, CURLOPT_ERRORBUFFER, FState->ErrorText);
  curl_easy_setopt(H, CURLOPT_CONNECTTIMEOUT, static_cast<long>(Settings.ConnectTimeout));
  curl_easy_setopt(H, CURLOPT_TIMEOUT, static_cast<long>(Settings.ConnectTimeout + Settings.CommandTimeout));
  if (Settings.Security == TMailSecurity::msStartTls) curl_easy_setopt(H, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(H, CURLOPT_SSL_VERIFYPEER, Settings.VerifyCertificate ? 1L : 0L);
  curl_easy_setopt(H, CURLOPT_SSL_VERIFYHOST, Settings.VerifyCertificate ? 2L : 0L);
  if (!Settings.CaFile.empty()) curl_easy_setopt(H, CURLOPT_CAINFO, Settings.CaFile.c_str());
  if (!Settings.User.empty()) {
    curl_easy_setopt(H, CURLOPT_USERNAME, Settings.User.c_str());
    curl_easy_setopt(H, CURLOPT_PASSWORD, Settings.Password.c_str());
  }
  curl_easy_setopt(H, CURLOPT_MAIL_FROM, ("<" + Settings.SenderAddress + ">").c_str());
#if LIBCURL_VERSION_NUM >= 0x080200
  curl_easy_setopt(H, CURLOPT_MAIL_RCPT_ALLOWFAILS, 1L);
#else
  curl_easy_setopt(H, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
#endif
  curl_easy_setopt(H, CURLOPT_READFUNCTION, &TState::Read);
  curl_easy_setopt(H, CURLOPT_READDATA, FState.get());
  // A probe's reply text is of no use.
  curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(H, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(H, CURLOPT_XFERINFOFUNCTION, &TState::Progress);
  curl_easy_setopt(H, CURLOPT_XFERINFODATA, FState.get());
  curl_easy_setopt(H, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(H, CURLOPT_DEBUGFUNCTION, &TState::Debug);
  curl_easy_setopt(H, CURLOPT_DEBUGDATA, FState.get());
}

TSmtpClient::~TSmtpClient() {
  if (FState->Broken) {
    // A server that stopped answering would hold the QUIT of the clean-up
    // for a whole timeout; a shut socket makes it fail at once.
    curl_socket_t Socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(FState->Handle, CURLINFO_ACTIVESOCKET, &Socket) == CURLE_OK &&
        Socket != CURL_SOCKET_BAD) {
      shutdown(Socket, SHUT_RDWR);
    }
  }
  curl_easy_cleanup(FState->Handle);
}

TSmtpOutcome TSmtpClient::Send(const std::vector<std::string>& Recipients, const std::string& Message) {
  return Attempt(Recipients, &Message, nullptr);
}

bool TSmtpClient::Serves(const TMailSettings& Settings) const {
  const TMailSettings& Own = FState->Settings;
  return Own.Host == Settings.Host && Own.Port == Settings.Port && Own.Security == Settings.Security &&
         Own.VerifyCertificate == Settings.VerifyCertificate && Own.CaFile == Settings.CaFile &&
         Own.User == Settings.User && Own.Password == Settings.Password &&
         Own.SenderAddress == Settings.SenderAddress && Own.ConnectTimeout == Settings.ConnectTimeout &&
         Own.CommandTimeout == Settings.CommandTimeout;
}

bool TSmtpClient::Reusable() const { return !FState->Broken && !FState->Fresh && FState->Current == 0; }

void TSmtpClient::Resume(std::function<bool()> Stopped) {
  FState->Stopped = std::move(Stopped);
  FState->StopSeen = {};
  FState->EarlierRefusals.clear();
}

TSmtpOutcome TSmtpClient::Probe() {
  const std::string MailFrom = "MAIL FROM:<" + FState->Settings.SenderAddress + ">";
  TSmtpOutcome Outcome = Attempt({}, nullptr, MailFrom.c_str());
  if (Outcome.Class != TFailureClass::fcDelivered) return Outcome;
  TSmtpOutcome Reset = AttemptOne({}, nullptr, "RSET");
  return Reset.Class == TFailureClass::fcDelivered ? Outcome : Reset;
}

TSmtpOutcome TSmtpClient::Attempt(const std::vector<std::string>& Recipients, const std::string* Message,
                                  const char* Command) {
  TState& State = *FState;
  if (State.Servers.empty()) return OutageBefore(State.ServersError);
  std::string Errors;
  for (std::size_t Tried = 1;; ++Tried) {
    TSmtpOutcome Outcome = AttemptOne(Recipients, Message, Command);
    // A kept connection the server dropped while idle says nothing to the
    // next command: a letter nothing of which went out goes again, once, on
    // a new connection.
    if (Outcome.Silent && !Outcome.Connected && State.Sent == 0 && Outcome.Class == TFailureClass::fcTransient) {
      Outcome = AttemptOne(Recipients, Message, Command);
    }
    if (Outcome.Class != TFailureClass::fcOutage) {
      Outcome.Unreachable = Errors;
      return Outcome;
    }
    Errors += (Errors.empty() ? "" : "; ") + Outcome.Server.Text() + ": " + Outcome.Error;
    State.Current = (State.Current + 1) % State.Servers.size();
    if (Tried == State.Servers.size()) {
      Outcome.Error = Errors;
      return Outcome;
    }
  }
}

TSmtpOutcome TSmtpClient::AttemptOne(const std::vector<std::string>& Recipients, const std::string* Message,
                                     const char* Command) {
  TState& State = *FState;
  const TSmtpServer& Server = State.Servers[State.Current];
  TSlist List;
  for (const std::string& Recipient : Recipients) List.Append("<" + Recipient + ">");
  State.Message = Message;
  State.Sent = 0;
  State.Quitting = false;
  State.Replies = TSmtpReplies{};
  State.Refused.clear();
  State.Deferred.clear();
  State.Facts = TAttemptFacts{};
  State.Facts.Recipients = static_cast<int>(Recipients.size());
  State.Facts.Sender = State.Settings.SenderAddress;
  State.Facts.EarlierRefusals = State.EarlierRefusals;
  State.ErrorText[0] = '\0';
  CURL* H = State.Handle;
  curl_easy_setopt(H, CURLOPT_URL, UrlOf(State.Settings, Server).c_str());
  curl_easy_setopt(H, CURLOPT_MAIL_RCPT, List.List);
  curl_easy_setopt(H, CURLOPT_UPLOAD, Message != nullptr ? 1L : 0L);
  curl_easy_setopt(H, CURLOPT_CUSTOMREQUEST, Command);
  curl_easy_setopt(H, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(Message != nullptr ? Message->size() : 0));
  curl_easy_setopt(H, CURLOPT_FRESH_CONNECT, State.Fresh ? 1L : 0L);
  State.Facts.Code = curl_easy_perform(H);
  State.Fresh = State.Facts.Code != CURLE_OK;
  curl_easy_setopt(H, CURLOPT_MAIL_RCPT, nullptr);
  State.Facts.StopRequested = State.Stopped && State.Stopped();
  // Without a reply to its last command the connection is dead or mute.
  State.Broken = State.Facts.Code != CURLE_OK && State.Facts.Reply.empty();

  TSmtpOutcome Outcome;
  Outcome.Server = Server;
  Outcome.Class = ClassifyAttempt(State.Facts);
  long NewConnections = 0;
  curl_easy_getinfo(H, CURLINFO_NUM_CONNECTS, &NewConnections);
  Outcome.Connected = NewConnections > 0 && Outcome.Class != TFailureClass::fcOutage;
  Outcome.Refused = State.Refused;
  State.EarlierRefusals.insert(State.EarlierRefusals.end(), State.Refused.begin(), State.Refused.end());
  Outcome.Deferred = State.Deferred;
  Outcome.Replies = State.Replies;
  Outcome.Silent = State.Broken;
  if (State.Facts.Code == CURLE_OK) return Outcome;
  Outcome.Reply = State.Facts.Reply;
  Outcome.Error = State.ErrorText[0] != '\0' ? State.ErrorText : curl_easy_strerror(State.Facts.Code);
  // The reply of the command that failed, never QUIT's.
  const std::string& Reply = State.Facts.Reply;
  if (!Reply.empty() && Outcome.Error.find(Reply) == std::string::npos) Outcome.Error += " (" + Reply + ")";
  return Outcome;
}

}  // namespace relaybird::mail
