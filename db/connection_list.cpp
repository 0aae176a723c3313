/*
 * Keeps the list of database connections read from and written to the connection section of the
 * settings file, each stored as one value of five '#'-separated fields. A list made WithSessions
 * also keeps, at the same positions, a session in TOraSessionList and a counter of connect
 * attempts. Add, Remove and Clear change all three together, and ApplySettings pushes an item's
 * settings into its session. Without sessions the list holds only settings, and the session and
 * attempt calls return null or zero.
 */
#include "db/connection_list.h"

#include <algorithm>
#include <exception>
#include <string>

#include "relaybird/scrambler.h"
#include "db/ora_client_homes.h"
#include "db/ora_session_list.h"
#include "relaybird/ini_file.h"
#include "platform/text_encoding.h"

namespace relaybird {

namespace {

const char* const ConnectionSection = "Connection";
const char* const DefaultServer = "KOBALTIX";
const char* const DefaultUser = "KOBALTIX5";
const char* const DefaultSchema = "KOBALTIX5";
// A connection counts as given up after this many attempts; see AttemptsExhausted.
constexpr std::int32_t AttemptLimit = 5;

// Splits on every '#', so there is one more field than there are '#': "0#A##B#C" gives five fields
// with an empty third, and "" gives one empty field.
std::vector<std::string> SplitFields(const std::string& Value) {
  std::vector<std::string> Fields(1);
  for (char C : Value) {
    if (C == '#') {
      Fields.emplace_back();
    } else {
      Fields.back() += C;
    }
  }
  return Fields;
}

// Only server, user and schema are checked: a '#' would shift the fields and a line break would
// split the ini value.
void CheckStorable(int Index, const char* Field, const std::string& Value) {
  if (Value.find_first_of("#\r\n") != std::string::npos) {
    throw EConnectionListError("Connection " + std::to_string(Index) + ": the " + Field +
                               " \"" + Value + "\" cannot be saved (\"#\" or a line break)");
  }
}

[[noreturn]] void IndexError(int Index) {
  throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
}

}  // namespace

TConnectionList::TConnectionList(bool WithSessions) : FWithSessions(WithSessions) {
  if (FWithSessions) FSessions = std::make_unique<TOraSessionList>();
}

// Clear rethrows a session's failure, which a destructor must not pass on.
TConnectionList::~TConnectionList() {
  try {
    Clear();
  } catch (...) {
    // Everything is freed whatever a driver answered.
  }
}

void TConnectionList::LoadConnections() {
  // Clear runs first; if it throws, nothing is loaded.
  Clear();
  TIniFile Ini(SettingsFileName);
  for (const auto& [Key, Value] : Ini.ReadSectionValues(ConnectionSection)) {
    std::vector<std::string> Fields = SplitFields(Value);
    // A value that does not have exactly five fields is skipped without notice.
    if (Fields.size() != 5) continue;
    TConnectionSettings Settings;
    if (!TryStrToInt(Fields[0], Settings.OraHome)) Settings.OraHome = 0;
    Settings.OraServer = Trim(Fields[1]);
    Settings.OraUser = Trim(Fields[2]);
    std::string Password = Trim(Fields[3]);
    // An empty stored password means the default one, and the default constant is used as it
    // stands, not unscrambled.
    Settings.OraPassword = Password.empty() ? DefaultOraPassword : UnscrambleText(Password, ScrambleKey);
    Settings.OraSchema = Trim(Fields[4]);
    if (Settings.OraServer.empty()) Settings.OraServer = DefaultServer;
    if (Settings.OraUser.empty()) Settings.OraUser = DefaultUser;
    if (Settings.OraSchema.empty()) Settings.OraSchema = DefaultSchema;
    Add(Settings);
  }
}

// Every value is checked before the section is erased, so an unstorable item throws with the file
// untouched. Items are renumbered Item_0, Item_1 and so on in list order.
void TConnectionList::SaveConnections() const {
  for (int I = 0; I < Count(); ++I) {
    CheckStorable(I, "server", FItems[I]->OraServer);
    CheckStorable(I, "user", FItems[I]->OraUser);
    CheckStorable(I, "schema", FItems[I]->OraSchema);
  }
  TIniFile Ini(SettingsFileName);
  Ini.EraseSection(ConnectionSection);
  for (int I = 0; I < Count(); ++I) {
    const TConnectionSettings& Item = *FItems[I];
    // A blank password is saved as the default, matching what LoadConnections gives for an empty
    // field.
    std::string Password = Trim(Item.OraPassword).empty() ? DefaultOraPassword : Item.OraPassword;
    Ini.WriteString(ConnectionSection, "Item_" + std::to_string(I),
                    std::to_string(Item.OraHome) + "#" + Item.OraServer + "#" + Item.OraUser + "#" +
                        ScrambleText(Password, ScrambleKey) + "#" + Item.OraSchema);
  }
}

int TConnectionList::Add(const TConnectionSettings& Settings) {
  FItems.push_back(std::make_unique<TConnectionSettings>(Settings));
  int Index = Count() - 1;
  // The session slot and the counter are added at the item's index. ApplySettings then configures
  // the session and may throw with all three already in place.
  if (FWithSessions) {
    FSessions->LockList().Add();
    FAttempts.push_back(0);
    ApplySettings(Index);
  }
  return Index;
}

void TConnectionList::Update(int Index, const TConnectionSettings& Settings) {
  // An index out of range is ignored here, while Delete and Items throw std::out_of_range.
  if (!InRange(Index)) return;
  *FItems[Index] = Settings;
  if (FWithSessions) ApplySettings(Index);
}

void TConnectionList::Delete(int Index) {
  if (!InRange(Index)) IndexError(Index);
  Remove(Index);
}

void TConnectionList::Clear() {
  std::exception_ptr Failure;
  // Removing from the end keeps the remaining indices valid. A failure is kept while the rest are
  // still removed, and the first one is rethrown.
  while (!FItems.empty()) {
    try {
      Remove(Count() - 1);
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  }
  if (Failure) std::rethrow_exception(Failure);
}

void TConnectionList::Remove(int Index) {
  // The item is moved out before the erase, so it is destroyed when Remove returns, after its
  // counter and session slot are deleted.
  std::unique_ptr<TConnectionSettings> Item = std::move(FItems[Index]);
  FItems.erase(FItems.begin() + Index);
  if (FWithSessions) {
    // The counter goes with its item, so positions stay paired.
    FAttempts.erase(FAttempts.begin() + Index);
    FSessions->LockList().Delete(Index);
  }
}

// Compares pointers, not contents, so an item outside this list gives -1 even when its settings
// are equal.
int TConnectionList::IndexOf(const TConnectionSettings* Item) const {
  auto Found = std::find_if(FItems.begin(), FItems.end(),
                            [Item](const std::unique_ptr<TConnectionSettings>& P) { return P.get() == Item; });
  return Found == FItems.end() ? -1 : static_cast<int>(Found - FItems.begin());
}

TConnectionSettings* TConnectionList::Items(int Index) const {
  if (!InRange(Index)) IndexError(Index);
  return FItems[Index].get();
}

TOraSession* TConnectionList::Sessions(int Index) const {
  if (!FWithSessions) return nullptr;
  return FSessions->LockList().Get(Index);
}

std::shared_ptr<TOraSession> TConnectionList::SharedSession(int Index) const {
  if (!FWithSessions) return nullptr;
  return FSessions->LockList().Share(Index);
}

std::shared_ptr<TOraSession> TConnectionList::RenewSession(int Index) {
  if (!FWithSessions) return nullptr;
  return FSessions->LockList().Renew(Index);
}

std::int32_t TConnectionList::Attempts(int Index) const {
  if (!FWithSessions || !InRange(Index)) return 0;
  return FAttempts[Index];
}

void TConnectionList::IncAttempts(int Index) {
  if (FWithSessions && InRange(Index)) ++FAttempts[Index];
}

// Without sessions FAttempts is empty, so this changes nothing.
void TConnectionList::ResetAttempts() { std::fill(FAttempts.begin(), FAttempts.end(), 0); }

void TConnectionList::ResetAttempts(int Index) {
  if (FWithSessions && InRange(Index)) FAttempts[Index] = 0;
}

// True only when every connection has reached AttemptLimit. An empty list gives true; a non-empty
// list without sessions gives false, since Attempts returns 0 there.
bool TConnectionList::AttemptsExhausted() const {
  for (int I = 0; I < Count(); ++I) {
    if (Attempts(I) < AttemptLimit) return false;
  }
  return true;
}

void TConnectionList::ApplySettings(int Index) {
  if (!FWithSessions || !InRange(Index)) return;
  const TConnectionSettings& Item = *FItems[Index];
  const TOraClientHomes& Homes = OraClientHomes();
  std::exception_ptr Failure;
  {
    // The block ends the life of LockList's result before the counter is reset and the failure
    // rethrown.
    auto Sessions = FSessions->LockList();
    TOraSession* Session = Sessions.Get(Index);
    try {
      Session->Disconnect();
    } catch (...) {
      // The connection is closed anyway; configure the session before
      // reporting the failure.
      Failure = std::current_exception();
    }
    // OraHome indexes the known client homes; a negative or too large number, such as 3 with two
    // homes, gives an empty home name.
    bool KnownHome = Item.OraHome >= 0 && Item.OraHome < static_cast<int>(Homes.Names.size());
    Session->SetHomeName(KnownHome ? Homes.Names[Item.OraHome] : std::string());
    Session->SetServer(Item.OraServer);
    Session->SetUsername(Item.OraUser);
    Session->SetPassword(Item.OraPassword);
    Session->SetSchema(Item.OraSchema);
  }
  // A changed connection starts counting its attempts again.
  FAttempts[Index] = 0;
  if (Failure) std::rethrow_exception(Failure);
}

}  // namespace relaybird
