#pragma once
// The Message-ID of a notice's letter: the same for every message of one
// notice, in every run of the service, so that a receiver recognises a
// letter sent again after a crash. It tells nothing about the database.
#include <stdexcept>
#include <string>
#include <string_view>

namespace relaybird::mail {

// "hash@domain" without the angle brackets: the first 128 bits of
// HMAC-SHA256 over "<Source>:<NoticeId>" keyed with Key, in hexadecimal, at
// the sender's domain in ASCII ("localhost" when the sender has none).
// Without the key nobody can tell which notice, or which source, it names.
// An empty NoticeId names no notice: it gets a random Message-ID.
std::string NoticeMessageId(std::string_view NoticeId, int Source, const std::string& SenderAddress,
                            std::string_view Key);

// A stored key that is not one: it is never replaced behind the
// administrator's back.
class EBadMessageIdKey : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The installation's key: key "MessageIdKey" of section "MAIL" in FileName,
// 256 random bits in hexadecimal (either case, used in lower case), made and
// written back when missing; read once per load of the module. Raises
// EIniFileError when a new key cannot be written: a key kept nowhere would
// give the next run other Message-IDs; EBadMessageIdKey when the stored key
// is not 64 hexadecimal digits. Thread-safe.
std::string MessageIdKey(const std::string& FileName);

}  // namespace relaybird::mail
