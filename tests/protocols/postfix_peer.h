#pragma once
// Debian's Postfix as a real MTA for the tests: a private instance
// (postfix_instance.sh) with its configuration, queue, Maildir and log in
// one folder, on a free loopback port, offering STARTTLS with the tests'
// server certificate. Recipients whose local part starts with "refused-"
// get 550. Needs root.
#include <map>
#include <string>
#include <vector>

namespace relaybird::test {

class TPostfixPeer {
 public:
  // Folder is emptied first (an instance left running there is stopped); a
  // peer started again keeps its port and mail.
  explicit TPostfixPeer(std::string Folder);
  ~TPostfixPeer();
  TPostfixPeer(const TPostfixPeer&) = delete;
  TPostfixPeer& operator=(const TPostfixPeer&) = delete;

  // Raises when the instance does not start and take connections.
  void Start();
  void Stop();
  int Port() const { return FPort; }
  // The folder of main.cf and the maps.
  std::string Etc() const { return FFolder + "/etc/"; }
  // main.cf is the base with Lines after it (a later line overrides an
  // earlier one); Maps are files written to Etc() first. Returns once the
  // master has logged the reload.
  void Reconfigure(const std::string& Lines, const std::map<std::string, std::string>& Maps = {});

  bool Running() const { return FStarted; }
  // Every message delivered to the Maildir, as stored.
  std::vector<std::string> Delivered() const;
  // Empties the Maildir.
  void ClearMail() const;
  std::string MailLog() const;

 private:
  void Script(const std::string& Arguments) const;

  std::string FFolder;
  int FPort = 0;
  bool FStarted = false;
};

// The value of the first header Name of a stored message; empty without.
std::string HeaderOf(const std::string& Message, const std::string& Name);

}  // namespace relaybird::test
