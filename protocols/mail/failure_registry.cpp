/*
 * Keeps, under one mutex, a map from letter id to its failures, give-up flag, first-failure and
 * next-attempt times and waiting recipients, plus a multiset of ids in flight. Begin marks a batch
 * in flight, and each outcome call (Delivered, GiveUp, Defer, Keep) goes through Settle, which
 * drops one in-flight mark and finds or creates the entry. State writes the failed entries as
 * lines of text, turning steady times into wall milliseconds. Restore reads such a text back and
 * replaces the whole map only after every line has passed its checks.
 */
#include "failure_registry.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "mail_settings.h"

namespace relaybird::mail {

namespace {

using TWallClock = std::chrono::system_clock;
using std::chrono::milliseconds;

// First line of every state text; Restore takes a text only when its first line is exactly this.
constexpr std::string_view StateHeader = "Relaybird MAIL state 1";
// Times beyond the year 9999 are no times a registry made.
constexpr std::int64_t LastWallMs = 253402300799999;
// A wall clock set far off must not push a steady time out of its range.
constexpr milliseconds FarestOffset = std::chrono::hours(24 * 365 * 100);

// A field of a state line: no blank, no line break; an empty text is "%".
std::string Encode(std::string_view Text) {
  if (Text.empty()) return "%";
  static const char Digits[] = "0123456789ABCDEF";
  std::string Field;
  for (const char Character : Text) {
    const auto C = static_cast<unsigned char>(Character);
    // Blanks and control bytes would break the blank- and line-split layout, and "%" itself must
    // be escaped to stay reversible: "a b%" becomes "a%20b%25".
    if (C <= 0x20 || C == 0x7F || C == '%') {
      Field += '%';
      Field += Digits[C >> 4];
      Field += Digits[C & 15];
    } else {
      Field += Character;
    }
  }
  return Field;
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool Decode(std::string_view Field, std::string& Text) {
  Text.clear();
  if (Field == "%") return true;
  for (std::size_t I = 0; I < Field.size(); ++I) {
    if (Field[I] != '%') {
      Text += Field[I];
      continue;
    }
    // A "%" needs two more characters after it, so a "%2" at the end of a field fails the whole
    // field instead of being taken literally.
    if (I + 2 >= Field.size()) return false;
    const int High = HexDigit(Field[I + 1]);
    const int Low = HexDigit(Field[I + 2]);
    if (High < 0 || Low < 0) return false;
    Text += static_cast<char>(High * 16 + Low);
    I += 2;
  }
  return !Text.empty();
}

template <typename T>
bool Number(std::string_view Field, T Least, T Most, T& Value) {
  // The whole field must parse, so "12x" or " 12" fail, and the value must lie within Least..Most;
  // from_chars takes no leading "+".
  const auto [End, Error] = std::from_chars(Field.data(), Field.data() + Field.size(), Value);
  return Error == std::errc() && End == Field.data() + Field.size() && Value >= Least && Value <= Most;
}

std::vector<std::string_view> Split(std::string_view Text, char Separator) {
  std::vector<std::string_view> Parts;
  std::size_t Start = 0;
  while (true) {
    const std::size_t End = Text.find(Separator, Start);
    // Every separator yields a part, empty ones included: "a  b" gives "a", "", "b", and a
    // trailing separator gives a final empty part, which Restore uses to see that the text ends
    // with a line break.
    Parts.push_back(Text.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start));
    if (End == std::string_view::npos) return Parts;
    Start = End + 1;
  }
}

// The two clocks read once, so that every time of one state moves alike.
struct TClocks {
  TMailTime Steady = TMailClock::now();
  std::int64_t WallMs =
      std::chrono::duration_cast<milliseconds>(TWallClock::now().time_since_epoch()).count();

  // 0 stands for a time never set.
  std::int64_t ToWall(TMailTime Time) const {
    if (Time == TMailTime{}) return 0;
    // A steady time is placed by its distance from the sampled steady now: a retry due 30 s from
    // now, with WallMs at W, is written as W + 30000.
    const std::int64_t Ms = WallMs + std::chrono::duration_cast<milliseconds>(Time - Steady).count();
    // The floor of 1 keeps a set time from ever writing 0, which means never set; the ceiling
    // keeps it within what Restore accepts.
    return std::clamp<std::int64_t>(Ms, 1, LastWallMs);
  }
  TMailTime ToSteady(std::int64_t Ms) const {
    if (Ms == 0) return TMailTime{};
    return Steady + std::clamp(milliseconds(Ms - WallMs), -FarestOffset, FarestOffset);
  }
};

}  // namespace

void TFailureRegistry::Begin(const std::vector<std::string>& Ids) {
  std::lock_guard<std::mutex> Guard(FLock);
  for (const std::string& Id : Ids) {
    if (!Id.empty()) FInFlight.insert(Id);
  }
}

// Callers must already hold FLock. Removes a single in-flight mark for Id, if any, and returns its
// entry, creating one with no failures and unset times for a new id.
TFailureRegistry::TLetter& TFailureRegistry::Settle(const std::string& Id) {
  const auto Found = FInFlight.find(Id);
  if (Found != FInFlight.end()) FInFlight.erase(Found);
  return FLetters[Id];
}

bool TFailureRegistry::Due(const std::string& Id, TMailTime Now) const {
  std::lock_guard<std::mutex> Guard(FLock);
  const auto Found = FLetters.find(Id);
  // An id with no entry has never been deferred and is due at once.
  return Found == FLetters.end() || Found->second.NextAttempt <= Now;
}

void TFailureRegistry::Delivered(const std::string& Id) {
  std::lock_guard<std::mutex> Guard(FLock);
  Settle(Id);
  FLetters.erase(Id);
}

void TFailureRegistry::GiveUp(const std::string& Id) {
  std::lock_guard<std::mutex> Guard(FLock);
  Settle(Id).GivenUp = true;
}

TFailureRegistry::TDeferral TFailureRegistry::Defer(const std::string& Id, TMailTime Now, const TRetryPolicy& Policy,
                                                    std::vector<std::string> Recipients) {
  std::lock_guard<std::mutex> Guard(FLock);
  TLetter& Letter = Settle(Id);
  Letter.DeferredRecipients = std::move(Recipients);
  // FirstFailure is set only on the first failure, so the lifetime runs from there: with a
  // Lifetime of two days, the first deferral more than two days after it marks the letter given
  // up.
  if (Letter.Failures == 0) Letter.FirstFailure = Now;
  ++Letter.Failures;
  TDeferral Deferral{Letter.Failures, Now - Letter.FirstFailure > Policy.Lifetime, RetryDelay(Letter.Failures, Policy)};
  Letter.GivenUp = Letter.GivenUp || Deferral.GivenUp;
  Letter.NextAttempt = Now + Deferral.Delay;
  return Deferral;
}

void TFailureRegistry::Keep(const std::string& Id, std::vector<std::string> Recipients) {
  std::lock_guard<std::mutex> Guard(FLock);
  TLetter& Letter = Settle(Id);
  // An empty Recipients leaves the earlier list as it was, so a letter kept after a partial
  // delivery still knows who waits.
  if (!Recipients.empty()) Letter.DeferredRecipients = std::move(Recipients);
}

std::vector<std::string> TFailureRegistry::DeferredRecipients(const std::string& Id) const {
  std::lock_guard<std::mutex> Guard(FLock);
  const auto Found = FLetters.find(Id);
  return Found == FLetters.end() ? std::vector<std::string>{} : Found->second.DeferredRecipients;
}

int TFailureRegistry::Count(const std::string& Id) const {
  std::lock_guard<std::mutex> Guard(FLock);
  const auto Found = FLetters.find(Id);
  if (Found == FLetters.end()) return 0;
  return Found->second.GivenUp ? GiveUpCount : Found->second.Failures;
}

std::string TFailureRegistry::Report() const {
  std::lock_guard<std::mutex> Guard(FLock);
  std::string Text;
  for (const auto& [Id, Letter] : FLetters) {
    if (Id.empty() || FInFlight.count(Id) != 0) continue;
    // A waiting letter's count is clamped to 1..GiveUpCount-1: a kept letter with no failures
    // shows 1, one with 9 failures shows 4, and only the given-up flag yields GiveUpCount.
    const int Count = Letter.GivenUp ? GiveUpCount : std::clamp(Letter.Failures, 1, GiveUpCount - 1);
    Text += Id + "\r\n" + std::to_string(Count) + "\r\n";
  }
  return Text;
}

}  // namespace relaybird::mail

namespace relaybird::mail {

std::string TFailureRegistry::State(const std::string& Installation) const {
  const TClocks Clocks;
  std::lock_guard<std::mutex> Guard(FLock);
  std::string Text = std::string(StateHeader) + "\ninstallation " + Encode(Installation) + "\n";
  std::size_t Count = 0;
  for (const auto& [Id, Letter] : FLetters) {
    // A letter only kept has nothing to remember.
    if (Id.empty() || (Letter.Failures == 0 && !Letter.GivenUp)) continue;
    // Each line reads: letter, encoded id, failures, given-up 0 or 1, first-failure and
    // next-attempt wall milliseconds (0 when unset), recipient count, then the encoded recipients.
    Text += "letter " + Encode(Id) + " " + std::to_string(Letter.Failures) + " " + (Letter.GivenUp ? "1" : "0") +
            " " + std::to_string(Letter.Failures == 0 ? 0 : Clocks.ToWall(Letter.FirstFailure)) + " " +
            std::to_string(Clocks.ToWall(Letter.NextAttempt)) + " " +
            std::to_string(Letter.DeferredRecipients.size());
    for (const std::string& Recipient : Letter.DeferredRecipients) Text += " " + Encode(Recipient);
    Text += "\n";
    ++Count;
  }
  return Text + "end " + std::to_string(Count) + "\n";
}

bool TFailureRegistry::Restore(std::string_view Text, const std::string& Installation, std::string& Problem) {
  const TClocks Clocks;
  std::vector<std::string_view> Lines = Split(Text, '\n');
  // The text ends with a line break: the last part is empty.
  if (Lines.size() < 4 || !Lines.back().empty() || Lines[0] != StateHeader) {
    Problem = "not a state file of this module";
    return false;
  }
  Lines.pop_back();
  std::string Owner;
  if (Lines[1].substr(0, 13) != "installation " || !Decode(Lines[1].substr(13), Owner)) {
    Problem = "line 2 names no installation";
    return false;
  }
  if (Owner != Installation) {
    Problem = "it belongs to the installation of " + Owner;
    return false;
  }
  std::size_t Count = 0;
  // With Lines now header, installation, letters and end, the letters number Lines.size() - 3, and
  // the end count must equal exactly that: 5 lines hold 2 letters and must end with "end 2".
  if (Lines.back().substr(0, 4) != "end " ||
      !Number<std::size_t>(Lines.back().substr(4), 0, Lines.size() - 3, Count) || Count != Lines.size() - 3) {
    Problem = "it is cut short";
    return false;
  }
  // Letters are read into a local map and moved in only after every line has passed, so any
  // failure leaves the registry as it was.
  std::map<std::string, TLetter> Letters;
  // The wait of a letter is never longer than the longest the settings allow.
  const TMailTime LatestAttempt = Clocks.Steady + std::chrono::seconds(MaxRetryDelayLimit);
  for (std::size_t I = 2; I + 1 < Lines.size(); ++I) {
    const std::vector<std::string_view> Fields = Split(Lines[I], ' ');
    std::string Id;
    TLetter Letter;
    int GivenUp = 0;
    std::int64_t First = 0;
    std::int64_t Next = 0;
    std::size_t Recipients = 0;
    const bool Read = Fields.size() >= 7 && Fields[0] == "letter" && Decode(Fields[1], Id) && !Id.empty() &&
                      Number(Fields[2], 0, std::numeric_limits<int>::max(), Letter.Failures) &&
                      Number(Fields[3], 0, 1, GivenUp) && Number<std::int64_t>(Fields[4], 0, LastWallMs, First) &&
                      Number<std::int64_t>(Fields[5], 0, LastWallMs, Next) &&
                      Number<std::size_t>(Fields[6], 0, Fields.size() - 7, Recipients) &&
                      Recipients == Fields.size() - 7;
    // A duplicate id fails the whole text rather than one line overriding another.
    if (!Read || Letters.count(Id) != 0) {
      Problem = "line " + std::to_string(I + 1) + " is not a letter";
      return false;
    }
    for (std::size_t R = 7; R < Fields.size(); ++R) {
      std::string Recipient;
      if (!Decode(Fields[R], Recipient)) {
        Problem = "line " + std::to_string(I + 1) + " is not a letter";
        return false;
      }
      Letter.DeferredRecipients.push_back(std::move(Recipient));
    }
    Letter.GivenUp = GivenUp == 1;
    // As State leaves it out: nothing to remember.
    if (Letter.Failures == 0 && !Letter.GivenUp) continue;
    // A clock set back since must not make a letter younger or wait longer.
    Letter.FirstFailure = std::min(Clocks.ToSteady(First), Clocks.Steady);
    Letter.NextAttempt = std::min(Clocks.ToSteady(Next), LatestAttempt);
    Letters.emplace(std::move(Id), std::move(Letter));
  }
  std::lock_guard<std::mutex> Guard(FLock);
  FLetters = std::move(Letters);
  return true;
}

}  // namespace relaybird::mail
