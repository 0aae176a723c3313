#pragma once
// One letter as a MIME message in UTF-8, ready for the SMTP DATA phase.
// Pure and thread-safe: any bytes make a well-formed message.
#include <chrono>
#include <string>
#include <vector>

#include "address_list.h"

namespace relaybird::mail {

struct TMailLetter {
  std::string SenderAddress;
  std::string SenderName;
  std::vector<TMailbox> Recipients;  // the To: header, names kept
  std::string Subject;
  std::string Body;
  bool ReadReceipt = false;  // asks for a Disposition-Notification-To
};

// Lines end in CR LF, long headers are folded. Names and the subject become
// RFC 2047 encoded words in UTF-8 where they are not plain ASCII; controls in
// them become blanks, so no header can be forged. The body is sent base64 as
// text/html when it looks like HTML, else as text/plain; bytes that are not
// UTF-8 become U+FFFD. MessageId is "left@right" without angle brackets.
std::string BuildMimeMessage(const TMailLetter& Letter, std::chrono::system_clock::time_point Time,
                             const std::string& MessageId);

bool LooksLikeHtml(const std::string& Body);

}  // namespace relaybird::mail
