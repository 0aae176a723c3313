/*
 * Derives a Message-ID for a notice from a secret key kept in the settings file. MessageIdKey
 * reads that key once per file name, makes and stores one when it is missing, and caches it in
 * lower case. NoticeMessageId runs HMAC-SHA256 under the key over the source and notice id, and
 * joins the hash to the sender's domain. NewKey gives both the fresh key and the random data used
 * for a notice without an id.
 */
#include "message_id.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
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

// 64 hexadecimal digits are 256 bits. The HMAC's 64 hex digits are cut to 32, which is 128 bits.
constexpr std::size_t KeyDigits = 64;
constexpr std::size_t IdDigits = 32;

std::string NewKey() {
  std::random_device Random;
  std::string Key;
  while (Key.size() < KeyDigits) {
    char Digits[9];
    // Each round appends the eight hex digits of one random_device draw, so eight rounds make the
    // 64 digits.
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
  // g_compute_hmac_for_data returns a newly allocated hex string, which the unique_ptr releases
  // with g_free.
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
  // A key already cached is returned without reading the file again. An edit to the file therefore
  // takes effect only in a new load of the module.
  if (const auto Known = Keys.find(FileName); Known != Keys.end()) return Known->second;
  TIniFile Ini(FileName);
  std::string Key = Ini.ReadString(MailSection, MessageIdKeyName, "");
  if (Key.empty()) {
    Key = NewKey();
    try {
      Ini.WriteString(MailSection, MessageIdKeyName, Key);
    } catch (const EIniFileError& Error) {
      throw EIniFileError(std::string("key ") + MessageIdKeyName + " of section [" + MailSection +
                          "] is missing and a new key cannot be stored: " + Error.what());
    }
  } else if (!WellFormedMessageIdKey(Key)) {
    // Most likely a copy of the other machine's key that went wrong: a new
    // key in its place would part the two machines' Message-IDs for good.
    throw EBadMessageIdKey(std::string("key ") + MessageIdKeyName + " of section [" + MailSection + "] in " +
                           FileName + " is not 64 hexadecimal digits; it is left as it is: copy the key of "
                           "the other machine, or remove the line to have a new key made");
  }
  // The same key copied in upper case makes the same Message-IDs.
  std::transform(Key.begin(), Key.end(), Key.begin(), [](unsigned char C) { return std::tolower(C); });
  // The cache holds the lower-cased key, so every later call returns the same text as this one.
  return Keys[FileName] = Key;
}

}  // namespace relaybird::mail
