// A letter of any texts as the stored procedure may give it: the message
// holds only the headers the program writes, every line ends in CR LF and
// none is longer than mail allows.
#include <fuzzer/FuzzedDataProvider.h>

#include <set>

#include "fuzz_check.h"
#include "protocols/mail/mime_message.h"

using namespace relaybird::mail;

namespace {

const std::set<std::string> Headers = {"Date", "From", "To", "Subject", "Message-ID", "Disposition-Notification-To",
                                       "MIME-Version", "Content-Type", "Content-Transfer-Encoding"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  TMailLetter Letter;
  Letter.ReadReceipt = Input.ConsumeBool();
  const auto Seconds = Input.ConsumeIntegralInRange<std::int64_t>(0, 7258118400);  // up to the year 2200
  Letter.SenderAddress = Input.ConsumeRandomLengthString(64);
  Letter.SenderName = Input.ConsumeRandomLengthString(128);
  const std::size_t Count = Input.ConsumeIntegralInRange<std::size_t>(0, 3);
  for (std::size_t i = 0; i < Count; ++i) Letter.Recipients.push_back(Input.ConsumeRandomLengthString(64));
  Letter.Subject = Input.ConsumeRandomLengthString(1200);
  Letter.Body = Input.ConsumeRemainingBytesAsString();

  const std::string Message = BuildMimeMessage(
      Letter, std::chrono::system_clock::time_point(std::chrono::seconds(Seconds)), NewMessageId(Letter.SenderAddress));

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
      FUZZ_CHECK(Headers.count(Line.substr(0, Line.find(": "))) == 1);
    }
    Start = End + 2;
  }
  FUZZ_CHECK(!InHeader);
  return 0;
}
