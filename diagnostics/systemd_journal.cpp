/*
 * Turns a journal entry into sd_journal_sendv fields: the message, a syslog priority, the
 * service's identifier and any relaybird fields that are set. StartedBySystemd checks the
 * environment variables systemd sets for its services.
 */
#include "diagnostics/systemd_journal.h"

#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "relaybird/catalogue.h"

namespace relaybird {

void TSystemdJournal::Send(const TJournalEntry& Entry) {
  std::vector<std::string> Fields;
  Fields.push_back("MESSAGE=" + Entry.Message);
  // Indexed by the enum's order, Info, Warning, Error, so a new priority needs a matching entry
  // here.
  static constexpr int Priorities[] = {LOG_INFO, LOG_WARNING, LOG_ERR};
  Fields.push_back("PRIORITY=" + std::to_string(Priorities[static_cast<int>(Entry.Priority)]));
  Fields.push_back(std::string("SYSLOG_IDENTIFIER=") + ServiceSysName);
  if (Entry.Fields.Connection >= 0) {
    Fields.push_back("RELAYBIRD_CONNECTION=" + std::to_string(Entry.Fields.Connection));
  }
  if (!Entry.Fields.Service.empty()) Fields.push_back("RELAYBIRD_SERVICE=" + Entry.Fields.Service);
  if (!Entry.Fields.ProcessID.empty()) Fields.push_back("RELAYBIRD_PROCESS_ID=" + Entry.Fields.ProcessID);
  std::vector<iovec> Vector;
  Vector.reserve(Fields.size());
  // The iovecs point into the strings of Fields, which must outlive the send and must not grow
  // after this loop.
  for (std::string& Field : Fields) Vector.push_back(iovec{Field.data(), Field.size()});
  sd_journal_sendv(Vector.data(), static_cast<int>(Vector.size()));
}

bool TSystemdJournal::StartedBySystemd() {
  for (const char* Name : {"INVOCATION_ID", "NOTIFY_SOCKET"}) {
    const char* Value = std::getenv(Name);
    if (Value && *Value) return true;
  }
  return false;
}

}  // namespace relaybird
