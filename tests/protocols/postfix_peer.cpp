/*
 * Runs a private Postfix instance in a test folder through the shell script postfix_instance.sh,
 * and reads back what it delivered and logged. The constructor stops any leftover instance and
 * empties the folder. Start chooses a port once and waits until that port accepts connections.
 * Reconfigure writes configuration files and waits for the log to show a reload, and Stop runs the
 * script's stop only after a start. Delivered, ClearMail and MailLog read the Maildir and maillog
 * in the same folder, and HeaderOf picks a header out of one delivered message.
 */
#include "postfix_peer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "smtp_peer.h"
#include "test_support.h"

namespace relaybird::test {

namespace fs = std::filesystem;

TPostfixPeer::TPostfixPeer(std::string Folder) : FFolder(std::move(Folder)) {
  // An instance a run that ended early left running goes first.
  Script("stop " + FFolder);
  // The stop runs before the removal, so the files are not deleted from under a running instance.
  fs::remove_all(FFolder);
  fs::create_directories(FFolder);
}

TPostfixPeer::~TPostfixPeer() {
  try {
    // Exceptions are swallowed here because one escaping a destructor would end the program.
    Stop();
  } catch (const std::exception&) {
    // A peer that does not stop is reported by the next start's failure.
  }
}

void TPostfixPeer::Script(const std::string& Arguments) const {
  const std::string Command = "bash " RB_SMTP_KEEPER_DIR "/postfix_instance.sh " + Arguments;
  // A nonzero exit raises, and the message carries the mail log, so a failed script shows
  // Postfix's own account of it.
  if (std::system(Command.c_str()) != 0) throw std::runtime_error("Failed: " + Command + "\n" + MailLog());
}

void TPostfixPeer::Start() {
  // The port is chosen only once, so a peer started again listens where the tests already point.
  if (FPort == 0) FPort = FreePort();
  Script("start " + FFolder + " " + std::to_string(FPort) + " " + TestCertificates().CertFile + " " +
         TestCertificates().KeyFile);
  // This is set before the wait, so a start that never takes connections is still stopped by Stop
  // or the destructor.
  FStarted = true;
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Listening(FPort)) {
    if (std::chrono::steady_clock::now() > Until) throw std::runtime_error("Postfix takes no connections");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void TPostfixPeer::Reconfigure(const std::string& Lines, const std::map<std::string, std::string>& Maps) {
  for (const auto& [Name, Text] : Maps) WriteFileBytes(Etc() + Name, Text);
  WriteFileBytes(Etc() + "extra.cf", Lines);
  const auto Reloads = [this] {
    const std::string Log = MailLog();
    std::size_t Count = 0;
    const std::string Line = "reload -- version";
    // Every occurrence is counted, with each search resuming one past the last hit; two logged
    // reloads give 2.
    for (std::size_t At = Log.find(Line); At != std::string::npos; At = Log.find(Line, At + 1)) ++Count;
    return Count;
  };
  // The count is taken before the reload command, so the loop below waits for a new line and not
  // for one left by an earlier reload.
  const std::size_t Before = Reloads();
  Script("reload " + FFolder);
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Reloads() == Before) {
    if (std::chrono::steady_clock::now() > Until) throw std::runtime_error("Postfix logs no reload\n" + MailLog());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void TPostfixPeer::Stop() {
  if (!FStarted) return;
  FStarted = false;
  Script("stop " + FFolder);
}

std::vector<std::string> TPostfixPeer::Delivered() const {
  std::vector<std::string> Messages;
  for (const char* Part : {"/mail/vmail/new", "/mail/vmail/cur"}) {
    // A missing folder means nothing has been delivered there yet; it is not an error.
    if (!fs::is_directory(FFolder + Part)) continue;
    for (const auto& Entry : fs::directory_iterator(FFolder + Part)) {
      // The order follows the directory listing, which std::filesystem leaves unspecified.
      Messages.push_back(ReadFileBytes(Entry.path().string()));
    }
  }
  return Messages;
}

void TPostfixPeer::ClearMail() const {
  for (const char* Part : {"/mail/vmail/new", "/mail/vmail/cur"}) {
    if (!fs::is_directory(FFolder + Part)) continue;
    for (const auto& Entry : fs::directory_iterator(FFolder + Part)) fs::remove(Entry.path());
  }
}

std::string TPostfixPeer::MailLog() const {
  return fs::exists(FFolder + "/maillog") ? ReadFileBytes(FFolder + "/maillog") : "";
}

std::string HeaderOf(const std::string& Message, const std::string& Name) {
  // Without a blank line, the whole message is taken as the head.
  const std::string Head = Message.substr(0, Message.find("\n\n"));
  const std::string Key = "\n" + Name + ": ";
  // The added leading newline lets the first header match like any other. Matching is
  // case-sensitive, and only the first line of a folded header is returned.
  const std::size_t At = ("\n" + Head).find(Key);
  if (At == std::string::npos) return "";
  // At indexes the prefixed string, so the value starts at At - 1 + Key.size() in Head. For
  // example, Head "Subject: Hi\nFrom: a" with Name "From" gives At 12 and Start 18, and the value
  // is "a".
  const std::size_t Start = At + Key.size() - 1;
  // With no newline after the value, npos - Start is a huge length, so substr takes the rest of
  // the head.
  return Head.substr(Start, Head.find('\n', Start) - Start);
}

}  // namespace relaybird::test
