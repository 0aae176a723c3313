// A letter of any texts as the stored procedure may give it, under the
// Message-ID of its notice: the message holds only the headers the program
// writes, each once, every line ends in CR LF and none is longer than mail
// allows.
#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "fuzz_check.h"
#include "protocols/mail/gmime_library.h"
#include "protocols/mail/mail_address.h"
#include "protocols/mail/message_id.h"
#include "protocols/mail/mime_message.h"

using namespace relaybird::mail;

namespace {

const std::string Key(64, 'a');

// Header names are case-insensitive; GMime writes "Message-Id".
std::string LowerCase(std::string Text) {
  for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Text;
}

// An address the service can send from or to: UTF-8 and valid, so that it
// stands in the headers as it is.
bool Sendable(const std::string& Address) {
  return g_utf8_validate(Address.data(), static_cast<gssize>(Address.size()), nullptr) &&
         ValidAddress(AsciiAddress(Address));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  TMailLetter Letter;
  Letter.ReadReceipt = Input.ConsumeBool();
  const auto Seconds = Input.ConsumeIntegralInRange<std::int64_t>(0, 7258118400);  // up to the year 2200
  Letter.SenderAddress = Input.ConsumeRandomLengthString(64);
  Letter.SenderName = Input.ConsumeRandomLengthString(128);
  const std::size_t Count = Input.ConsumeIntegralInRange<std::size_t>(0, 3);
  for (std::size_t i = 0; i < Count; ++i) {
    TMailbox Recipient;
    Recipient.Address = Input.ConsumeRandomLengthString(64);
    Recipient.Name = Input.ConsumeRandomLengthString(64);
    Letter.Recipients.push_back(std::move(Recipient));
  }
  Letter.Subject = Input.ConsumeRandomLengthString(1200);
  const int Source = Input.ConsumeIntegral<int>();
  const std::string NoticeId = Input.ConsumeRandomLengthString(32);
  Letter.Body = Input.ConsumeRemainingBytesAsString();

  const std::string MessageId = NoticeMessageId(NoticeId, Source, Letter.SenderAddress, Key);
  FUZZ_CHECK(MessageId.size() > 33 && MessageId[32] == '@');
  FUZZ_CHECK(MessageId.find_first_not_of("0123456789abcdef") == 32);
  FUZZ_CHECK(MessageId.substr(33) == "localhost" || ValidAddress(MessageId));

  const std::string Message =
      BuildMimeMessage(Letter, std::chrono::system_clock::time_point(std::chrono::seconds(Seconds)), MessageId);

  std::map<std::string, int> Headers;
  bool InHeader = true;
  std::size_t Start = 0;
  while (Start < Message.size()) {
    const std::size_t End = Message.find("\r\n", Start);
    FUZZ_CHECK(End != std::string::npos);
    const std::string Line = Message.substr(Start, End - Start);
    FUZZ_CHECK(Line.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(Line.size() <= 998);
    if (InHeader && Line.empty()) {
      InHeader = false;
    } else if (InHeader && Line[0] != ' ' && Line[0] != '\t') {
      const std::size_t Colon = Line.find(':');
      FUZZ_CHECK(Colon != std::string::npos);
      const std::string Name = LowerCase(Line.substr(0, Colon));
      ++Headers[Name];
      if (Name == "message-id") FUZZ_CHECK(Line.substr(Colon) == ": <" + MessageId + ">");
    }
    Start = End + 2;
  }
  FUZZ_CHECK(!InHeader);
  std::map<std::string, int> Expected = {{"date", 1},         {"from", 1},         {"subject", 1},
                                         {"message-id", 1},   {"mime-version", 1}, {"content-type", 1},
                                         {"content-transfer-encoding", 1}};
  if (!Letter.Recipients.empty()) Expected["to"] = 1;
  // Only a letter asking for a receipt has one, and always when its sender
  // is sendable.
  const bool SenderValid = Sendable(Letter.SenderAddress);
  const int Receipts = Headers["disposition-notification-to"];
  Headers.erase("disposition-notification-to");
  FUZZ_CHECK(Receipts <= (Letter.ReadReceipt ? 1 : 0));
  FUZZ_CHECK(Receipts == 1 || !(Letter.ReadReceipt && SenderValid));
  FUZZ_CHECK(Headers == Expected);

  // Read back, the sender is one mailbox at most, never a group, and one
  // when its address is valid; a receipt goes to it alone.
  const TGObject<GMimeStream> Stream(g_mime_stream_mem_new_with_buffer(Message.data(), Message.size()));
  const TGObject<GMimeParser> Parser(g_mime_parser_new_with_stream(Stream.get()));
  const TGObject<GMimeMessage> Parsed(g_mime_parser_construct_message(Parser.get(), nullptr));
  FUZZ_CHECK(Parsed != nullptr);
  InternetAddressList* From = g_mime_message_get_from(Parsed.get());
  const int Senders = internet_address_list_length(From);
  FUZZ_CHECK(Senders <= 1 && (!SenderValid || Senders == 1));
  if (Senders == 1) FUZZ_CHECK(INTERNET_ADDRESS_IS_MAILBOX(internet_address_list_get_address(From, 0)));
  // Recipients of valid addresses, as the parser gives them, read back one
  // mailbox each whatever their names hold.
  const bool RecipientsValid = std::all_of(Letter.Recipients.begin(), Letter.Recipients.end(),
                                           [](const TMailbox& R) { return Sendable(R.Address); });
  if (RecipientsValid) {
    InternetAddressList* To = g_mime_message_get_to(Parsed.get());
    FUZZ_CHECK(internet_address_list_length(To) == static_cast<int>(Letter.Recipients.size()));
    for (int I = 0; I < internet_address_list_length(To); ++I) {
      FUZZ_CHECK(INTERNET_ADDRESS_IS_MAILBOX(internet_address_list_get_address(To, I)));
    }
  }
  if (Receipts == 1) {
    FUZZ_CHECK(Senders == 1);
    const char* Value = g_mime_object_get_header(GMIME_OBJECT(Parsed.get()), "Disposition-Notification-To");
    FUZZ_CHECK(Value != nullptr);
    const TGObject<InternetAddressList> Receipt(internet_address_list_parse(nullptr, Value));
    FUZZ_CHECK(Receipt && internet_address_list_length(Receipt.get()) == 1);
    InternetAddress* To = internet_address_list_get_address(Receipt.get(), 0);
    FUZZ_CHECK(INTERNET_ADDRESS_IS_MAILBOX(To));
    FUZZ_CHECK(std::string_view(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(To))) ==
               internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(internet_address_list_get_address(From, 0))));
  }
  return 0;
}
