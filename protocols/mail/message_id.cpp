#include "message_id.h"

#include <glib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "address_list.h"
#include "mail_address.h"
#include "mail_settings.h"
#include "relaybird/ini_file.h"

namespace relaybird::mail {

namespace {

constexpr const char* KeyName = "MessageIdKey";
constexpr std::size_t KeyDigits = 64;
constexpr std::size_t IdDigits = 32;

bool ValidKey(const std::string& Key) {
  return Key.size() == KeyDigits && Key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string NewKey() {
  std::random_device Random;
  std::string Key;
  while (Key.size() < KeyDigits) {
    char Digits[9];
    std::snprintf(Digits, sizeof Digits, "%08x", Random());
    Key += Digits;
  }
  return Key;
}

}  // namespace

std::string NoticeMessageId(std::string_view NoticeId, int Source, const std::string& SenderAddress,
                            std::string_view Key) {
  // Letters without an id share nothing that makes them one message.
  const std::string Data = std::to_string(Source) + ":" + (NoticeId.empty() ? NewKey() : std::string(NoticeId));
  const std::unique_ptr<gchar, decltype(&g_free)> Hash(
      g_compute_hmac_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(Key.data()), Key.size(),
                              reinterpret_cast<const guchar*>(Data.data()), Data.size()),
      &g_free);
  const std::string Sender = AsciiAddress(SenderAddress);
  const std::string Domain = ValidAddress(Sender) ? Sender.substr(Sender.rfind('@') + 1) : "localhost";
  return std::string(Hash.get(), IdDigits) + "@" + Domain;
}

std::string MessageIdKey(const std::string& FileName) {
  static std::mutex Lock;
  static std::map<std::string, std::string> Keys;
  const std::lock_guard<std::mutex> Guard(Lock);
  if (const auto Known = Keys.find(FileName); Known != Keys.end()) return Known->second;
  TIniFile Ini(FileName);
  std::string Key = Ini.ReadString(MailSection, KeyName, "");
  if (!ValidKey(Key)) {
    Key = NewKey();
    Ini.WriteString(MailSection, KeyName, Key);
  }
  return Keys[FileName] = Key;
}

}  // namespace relaybird::mail
