#pragma once
// A copy of the process log lines for the system journal, with a priority
// and fields an administrator filters on. Nothing is copied until a journal
// is set: the service sets systemd's when systemd runs it.
#include <memory>
#include <string>

#include "relaybird/export.h"

namespace relaybird {

// Empty or negative: the line has no such field.
struct TJournalFields {
  int Connection = -1;
  std::string Service;
  std::string ProcessID;

  bool operator==(const TJournalFields&) const = default;
};

// Error: the lines the service would copy to the event log; Warning: what an
// administrator must hear of without an error, such as a letter given up.
enum class TJournalPriority { Info, Warning, Error };

struct TJournalEntry {
  TJournalPriority Priority = TJournalPriority::Info;
  std::string Message;
  TJournalFields Fields;
};

// The narrow interface to the journal. Send must not raise and must be
// thread-safe: the service and the modules' workers write at once.
class TJournal {
 public:
  virtual ~TJournal() = default;
  virtual void Send(const TJournalEntry& Entry) = 0;
};

// Null switches the copy off. Thread-safe; a line being sent keeps the
// journal it started with alive.
RELAYBIRD_API void SetJournal(std::shared_ptr<TJournal> Journal);

// Copies one line. Fields the caller leaves out are taken from the line
// itself, as JournalFieldsOf finds them.
RELAYBIRD_API void WriteJournal(TJournalPriority Priority, const std::string& Message, TJournalFields Fields = {});

// The fields a line carries by its form: "[#N]" at its start names the
// connection, a word of 32 upper-case hexadecimal digits the dispatch.
RELAYBIRD_API TJournalFields JournalFieldsOf(const std::string& Message);

}  // namespace relaybird
