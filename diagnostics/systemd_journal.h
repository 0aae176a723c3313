#pragma once
// The journal of systemd, reached through libsystemd's sd_journal_sendv on
// the journal's socket (/run/systemd/journal/socket). A line that cannot be
// sent is dropped: the daily log files keep it.
#include "diagnostics/journal.h"

namespace relaybird {

// Thread-safe: each entry is one datagram.
class RELAYBIRD_API TSystemdJournal : public TJournal {
 public:
  void Send(const TJournalEntry& Entry) override;

  // systemd sets INVOCATION_ID for every service it runs and NOTIFY_SOCKET
  // for one of Type=notify.
  static bool StartedBySystemd();
};

}  // namespace relaybird
