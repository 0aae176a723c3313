/*
 * Sets up and drives the e-mail module for the tests. SetUp clears leftovers, copies the built
 * module to Protocols/mail.so beside the executable and starts the SMTP peer. LoadModule then
 * writes the settings file and builds the module manager that loads the module, and Dispatch hands
 * it one table of letters in the host's order of calls. WaitIdle, ActiveThreads and WaitFor poll
 * the module's state, while Failed and LogText read its report and its log directory. LoadModule
 * must run before any dispatch, because Module is set only there.
 */
#include "mail_fixture.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/settings_block.h"
#include "core/settings_file.h"
#include "service/message_intake.h"
#include "platform/exe_path.h"
#include "relaybird/ini_file.h"
#include "relaybird/process_log.h"
#include "relaybird/virtual_table.h"

namespace relaybird::test {

namespace {

// One lock, given to the log in SetUp, that outlives every test.
std::recursive_mutex LogLock;

}  // namespace

void TMailModuleTest::SetUp() {
  // Leftovers of an earlier run are removed, so the manager finds only this copy and no state file
  // carries over.
  RemovePath(ExecutableDir() + "Protocols");
  RemovePath(ExecutableDir() + "Relaybird.ini");
  RemovePath(StateFile());
  std::filesystem::create_directories(ExecutableDir() + "Protocols");
  // With default options copy_file throws when the target exists, which is one more reason the
  // directory is removed above.
  std::filesystem::copy_file(RB_MAIL_MODULE, ExecutableDir() + "Protocols/mail.so");
  InitSettingsFileName();
  SetLogLock(&LogLock);
  ServiceSettings.AccessLogPath = FDir.Path() + "logs/";
  ServiceSettings.TempDir = FDir.Path() + "temp/";
  std::filesystem::create_directories(ServiceSettings.AccessLogPath);
  // The peer starts before MailKeys is filled because SmtpPort takes its port.
  Peer.Start();
  MailKeys = {{"SmtpHost", "127.0.0.1"},
              {"SmtpPort", std::to_string(Peer.Port())},
              {"SenderAddress", "notices@relaybird.test"},
              {"SenderName", "Relaybird"},
              {"ConnectTimeout", "2"},
              {"CommandTimeout", "5"}};
}

void TMailModuleTest::TearDown() {
  // The manager goes first, so the module is unloaded while its peer still runs.
  Manager.reset();
  Peer.Stop();
  RemovePath(ExecutableDir() + "Protocols");
  RemovePath(ExecutableDir() + "Relaybird.ini");
  RemovePath(StateFile());
}

std::string TMailModuleTest::StateFile() { return ExecutableDir() + "Relaybird_MAIL.state"; }

void TMailModuleTest::WriteMailKey(const std::string& Key, const std::string& Value) {
  // Written while the module may already be loaded; the tests that change a key here rely on the
  // next dispatch or probe reading it.
  TIniFile(SettingsFileName).WriteString("MAIL", Key, Value);
}

void TMailModuleTest::LoadModule() {
  TIniFile Ini(SettingsFileName);
  // The manager is built only after this entry is written, and it must then find exactly one
  // module.
  Ini.WriteString("Protocols", "MAIL", "1");
  for (const auto& [Key, Value] : MailKeys) Ini.WriteString("MAIL", Key, Value);
  Manager = std::make_unique<TModuleManager>();
  ASSERT_EQ(Manager->Count(), 1);
  Module = Manager->Items(0);
  ASSERT_TRUE(Module->Loaded());
}

void TMailModuleTest::Dispatch(const std::vector<TTestLetter>& Letters, bool Wait) {
  TVirtualTable Messages;
  AddMessageFields(Messages);
  Messages.Open();
  for (const TTestLetter& Letter : Letters) {
    Messages.AppendRecord({Letter.Id, Letter.IdType, Letter.Target, Letter.Body, Letter.Subject, 1, 100, 0});
  }
  char ProcessID[33];
  // The dispatch counter becomes a 32-digit upper-case hex ID: the first dispatch gives 31 zeros
  // and "1"; the buffer has room for the terminating null.
  std::snprintf(ProcessID, sizeof ProcessID, "%032X", ++FDispatches);
  std::vector<std::uint8_t> Block = BuildSettingsBlock(ServiceSettings);
  Module->GetFailedMessages();
  // The module must accept a new dispatch before Initialize; the calls then follow the host's
  // order: Initialize, the four SetData calls, then Execute.
  ASSERT_TRUE(Module->AccessNewProcess());
  Module->Initialize("MAIL", ProcessID);
  Module->SetData("MAIL", ProcessID, mdkSession, &HostSession, 36);
  Module->SetData("MAIL", ProcessID, mdkLock, &HostLock, 4);
  Module->SetData("MAIL", ProcessID, mdkSettings, Block.data(), 36);
  Module->SetData("MAIL", ProcessID, mdkMessages, &Messages, 4);
  // The table is emptied before Execute, yet the tests still find the letters delivered, so the
  // module takes the rows while SetData hands the table over.
  Messages.Clear();
  Module->Execute("MAIL", ProcessID);
  if (Wait) {
    ASSERT_TRUE(WaitIdle());
  }
}

bool TMailModuleTest::WaitIdle(int Seconds) {
  // Both must hold at once: no worker counted and a new dispatch accepted, which is false while
  // the module is held after an outage.
  return WaitFor([this] { return ActiveThreads() == 0 && Module->AccessNewProcess(); }, Seconds);
}

int TMailModuleTest::ActiveThreads() {
  const std::string Library = ExecutableDir() + "Protocols/mail.so";
  // RTLD_NOLOAD only finds a library that is already mapped, so this never loads it; the dlclose
  // below drops the reference that this call added.
  void* Handle = dlopen(Library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (Handle == nullptr) return -1;
  auto* Proc = reinterpret_cast<TGetActiveThreadsProc>(dlsym(Handle, "GetActiveThreads"));
  const int Count = Proc != nullptr ? Proc("MAIL") : -1;
  dlclose(Handle);
  return Count;
}

bool TMailModuleTest::WaitFor(const std::function<bool()>& Done, int Seconds) {
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (!Done()) {
    // Done is asked once more before the deadline is checked, so even Seconds of 0 calls it once.
    if (std::chrono::steady_clock::now() > Until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::map<std::string, int> TMailModuleTest::Failed() {
  std::map<std::string, int> Counts;
  // Keyed by message ID, so a duplicate ID keeps the count of its last entry.
  for (const TFailedMessage& Message : Module->GetFailedMessages()) Counts[Message.ID] = Message.Count;
  return Counts;
}

std::string TMailModuleTest::LogText() const {
  std::string Text;
  // Every file in the log directory is appended in iteration order, so tests only search the text
  // and never rely on order.
  for (const auto& Entry : std::filesystem::directory_iterator(ServiceSettings.AccessLogPath)) {
    Text += ReadFileBytes(Entry.path().string());
  }
  return Text;
}

}  // namespace relaybird::test
