// The journal for real: a systemd-journald of the test's own (run under
// with_private_journald.sh), entries sent through libsystemd and read back
// with journalctl, first from the journal class, then from the program in
// the service role as systemd starts it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "diagnostics/systemd_journal.h"
#include "test_support.h"

namespace relaybird::test {
namespace {

using namespace std::chrono_literals;
using TEntry = std::map<std::string, std::string>;

std::string JournalDir() {
  const char* Dir = std::getenv("RELAYBIRD_JOURNAL_DIR");
  return Dir ? Dir : "";
}

std::string Capture(const std::string& Command) {
  std::string Output;
  if (FILE* Pipe = popen(Command.c_str(), "r")) {
    char Buffer[4096];
    for (std::size_t Size; (Size = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Output.append(Buffer, Size);
    pclose(Pipe);
  }
  return Output;
}

// journalctl's export format: KEY=VALUE lines, a blank line after each
// entry. The values here are text, which that format writes as it is.
std::vector<TEntry> ReadJournal(const std::string& Filters) {
  const std::string Text = Capture("journalctl -q -D " + JournalDir() + " -o export " + Filters + " 2>/dev/null");
  std::vector<TEntry> Entries(1);
  std::size_t Start = 0;
  while (Start < Text.size()) {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    const std::string Line = Text.substr(Start, End - Start);
    if (Line.empty()) {
      if (!Entries.back().empty()) Entries.emplace_back();
    } else if (const std::size_t Equals = Line.find('='); Equals != std::string::npos) {
      Entries.back()[Line.substr(0, Equals)] = Line.substr(Equals + 1);
    }
    Start = End + 1;
  }
  if (Entries.back().empty()) Entries.pop_back();
  return Entries;
}

// The journal takes a datagram in its own time: wait, bounded, for Count.
std::vector<TEntry> WaitForEntries(const std::string& Filters, std::size_t Count) {
  std::vector<TEntry> Entries;
  for (int Try = 0; Try < 100; ++Try) {
    Entries = ReadJournal(Filters);
    if (Entries.size() >= Count) break;
    std::this_thread::sleep_for(100ms);
  }
  return Entries;
}

std::string Marker() {
  std::random_device Random;
  return "m" + std::to_string(Random()) + std::to_string(Random());
}

class SystemdJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(JournalDir(), "") << "run under tests/app/with_private_journald.sh";
  }
};

TEST_F(SystemdJournal, EntriesAreReadBackWithTheirPriorityAndFields) {
  const std::string Id = "0123456789ABCDEF0123456789ABCDEF";
  const std::string Tag = Marker();
  TSystemdJournal Journal;
  Journal.Send({TJournalPriority::Error, "[#1] MAIL. Ошибка " + Tag, {1, "MAIL", Id}});
  Journal.Send({TJournalPriority::Info, "Версия ОС " + Tag, {}});
  Journal.Send({TJournalPriority::Warning, "MAIL. Письмо снято с отправки " + Tag, {-1, "MAIL", ""}});

  const std::vector<TEntry> Both = WaitForEntries("SYSLOG_IDENTIFIER=RelaybirdSrv", 3);
  ASSERT_EQ(Both.size(), 3u);
  EXPECT_EQ(Both[0].at("MESSAGE"), "[#1] MAIL. Ошибка " + Tag);
  EXPECT_EQ(Both[0].at("PRIORITY"), "3");
  EXPECT_EQ(Both[0].at("RELAYBIRD_CONNECTION"), "1");
  EXPECT_EQ(Both[0].at("RELAYBIRD_SERVICE"), "MAIL");
  EXPECT_EQ(Both[0].at("RELAYBIRD_PROCESS_ID"), Id);
  EXPECT_EQ(Both[1].at("MESSAGE"), "Версия ОС " + Tag);
  EXPECT_EQ(Both[1].at("PRIORITY"), "6");
  EXPECT_EQ(Both[1].count("RELAYBIRD_CONNECTION"), 0u);
  EXPECT_EQ(Both[1].count("RELAYBIRD_SERVICE"), 0u);
  EXPECT_EQ(Both[2].at("PRIORITY"), "4");

  // What an administrator types: filters by field and by priority.
  EXPECT_EQ(ReadJournal("RELAYBIRD_SERVICE=MAIL").size(), 2u);
  EXPECT_EQ(ReadJournal("-p err SYSLOG_IDENTIFIER=RelaybirdSrv").size(), 1u);
  EXPECT_EQ(ReadJournal("-p warning SYSLOG_IDENTIFIER=RelaybirdSrv").size(), 2u);
}

TEST_F(SystemdJournal, TheServiceStartedBySystemdWritesItsLinesThereAndStillToItsDailyFile) {
  TTempDir Dir;
  const std::string App = Dir.Path() + "app/";
  std::filesystem::create_directories(App);
  CopyProgram(RELAYBIRD_BIN_DIR, App);
  WriteFileBytes(App + "Relaybird.ini", "[Service]\nAccessLogPath=" + Dir.Path() + "log\nTempDir=" + Dir.Path() +
                                            "temp\nTimeoutDelay=0\nTimeoutConnect=1\n[Connection]\n"
                                            "Item_0=0#KOBALTIX_DOWN#kobaltix5##kobaltix5\n");
  // As systemd starts a service; the program ends by SIGTERM below.
  setenv("INVOCATION_ID", "0123456789abcdef0123456789abcdef", 1);
  TServiceProcess Program(App + "relaybird");
  Program.Start();
  unsetenv("INVOCATION_ID");
  const std::vector<TEntry> Failed =
      WaitForEntries("SYSLOG_IDENTIFIER=RelaybirdSrv RELAYBIRD_CONNECTION=0 PRIORITY=3", 1);
  ASSERT_EQ(Program.Stop(), 0);
  ASSERT_FALSE(Failed.empty()) << "no connect error in the journal";
  EXPECT_EQ(Failed[0].at("MESSAGE").rfind("[#0] Ошибка соединения с базой данных: ", 0), 0u) << Failed[0].at("MESSAGE");

  // The program has ended: its daily file is complete, and the journal
  // gets the same lines.
  std::vector<std::string> FileLines;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path() + "log")) {
    for (std::string& Text : ProcessLogTexts(Entry.path())) FileLines.push_back(std::move(Text));
  }
  ASSERT_FALSE(FileLines.empty());
  std::vector<std::string> Messages;
  for (const TEntry& Entry :
       WaitForEntries("SYSLOG_IDENTIFIER=RelaybirdSrv _PID=" + Failed[0].at("_PID"), FileLines.size())) {
    Messages.push_back(Entry.at("MESSAGE"));
  }
  EXPECT_EQ(Messages, FileLines);
  EXPECT_EQ(Messages.back(), "Завершение работы службы Relaybird");
}

}  // namespace
}  // namespace relaybird::test
