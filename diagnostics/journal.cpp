/*
 * Holds the process-wide journal behind a mutex and copies log lines to it, filling any field the
 * caller left out from the line's own text. WriteJournal takes a shared_ptr copy under the lock
 * and sends outside it, so SetJournal may swap or clear the journal while a send is still running.
 * With no journal set, nothing is parsed or sent.
 */
#include "diagnostics/journal.h"

#include <cctype>
#include <mutex>

#include "platform/text_encoding.h"

namespace relaybird {

namespace {

std::mutex JournalLock;
std::shared_ptr<TJournal> CurrentJournal;

std::shared_ptr<TJournal> Journal() {
  std::lock_guard<std::mutex> Guard(JournalLock);
  return CurrentJournal;
}

int LeadingConnection(const std::string& Message) {
  if (Message.rfind("[#", 0) != 0) return -1;
  std::size_t End = 2;
  while (End < Message.size() && std::isdigit(static_cast<unsigned char>(Message[End]))) ++End;
  // End > 11 caps the number at nine digits, so stoi cannot overflow. For example, "[#42] x" gives
  // End 4 with Message[4] == ']' and returns 42, while "[#] x" or "[#42 x" return -1.
  if (End == 2 || End > 11 || End >= Message.size() || Message[End] != ']') return -1;
  return std::stoi(Message.substr(2, End - 2));
}

bool IsProcessIdChar(char C) { return std::isdigit(static_cast<unsigned char>(C)) || (C >= 'A' && C <= 'F'); }

// A dispatch's identifier stands alone: 32 such digits, and no more.
std::string ProcessIdIn(const std::string& Message) {
  constexpr std::size_t Length = 32;
  std::size_t Start = 0;
  while (Start < Message.size()) {
    if (!std::isalnum(static_cast<unsigned char>(Message[Start]))) {
      ++Start;
      continue;
    }
    std::size_t End = Start;
    while (End < Message.size() && std::isalnum(static_cast<unsigned char>(Message[End]))) ++End;
    // Whole alphanumeric runs are measured, so 32 hex digits inside a longer word, or lower-case
    // digits, do not count.
    if (End - Start == Length) {
      bool Hex = true;
      for (std::size_t I = Start; I < End && Hex; ++I) Hex = IsProcessIdChar(Message[I]);
      if (Hex) return Message.substr(Start, Length);
    }
    Start = End;
  }
  return {};
}

}  // namespace

void SetJournal(std::shared_ptr<TJournal> Journal) {
  std::lock_guard<std::mutex> Guard(JournalLock);
  CurrentJournal = std::move(Journal);
}

TJournalFields JournalFieldsOf(const std::string& Message) {
  TJournalFields Fields;
  Fields.Connection = LeadingConnection(Message);
  Fields.ProcessID = ProcessIdIn(Message);
  return Fields;
}

void WriteJournal(TJournalPriority Priority, const std::string& Message, TJournalFields Fields) {
  const std::shared_ptr<TJournal> Target = Journal();
  if (!Target) return;
  const TJournalFields Found = JournalFieldsOf(Message);
  if (Fields.Connection < 0) Fields.Connection = Found.Connection;
  if (Fields.ProcessID.empty()) Fields.ProcessID = Found.ProcessID;
  // The same line as in the daily file.
  Target->Send(TJournalEntry{Priority, ReplaceAll(Message, "\r\n", " "), std::move(Fields)});
}

}  // namespace relaybird
