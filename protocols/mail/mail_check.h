#pragma once
// What relaybird /CHECK says about section "MAIL": whatever would make the
// service hold its e-mail delivery, found without writing anything.
#include <string>
#include <vector>

namespace relaybird::mail {

enum class TMailVerdict { mvOk, mvInfo, mvWarning, mvFailed };

struct TMailFinding {
  TMailVerdict Verdict;
  std::string Text;
};

// FileName is the settings file; Writable says whether the checking account
// may rewrite it, and if not, why (WriteProblem). TwoMachines: a lease
// statement is set, so another machine may send the same notices.
std::vector<TMailFinding> CheckMailSettings(const std::string& FileName, bool Writable,
                                            const std::string& WriteProblem, bool TwoMachines);

}  // namespace relaybird::mail
