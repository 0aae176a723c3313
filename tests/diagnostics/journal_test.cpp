// The journal copy of the log lines, through a recording journal: which
// fields a line carries and how it is ranked.
#include "diagnostics/journal.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "relaybird/base_thread.h"

namespace relaybird {

// Readable fields in a failure message.
void PrintTo(const TJournalFields& Fields, std::ostream* Out) {
  *Out << "{connection " << Fields.Connection << ", service \"" << Fields.Service << "\", process id \""
       << Fields.ProcessID << "\"}";
}

namespace {

// Stands in for the journal and keeps every entry it is sent. The mutex lets Send be called from
// several threads.
class TRecordingJournal : public TJournal {
 public:
  void Send(const TJournalEntry& Entry) override {
    std::lock_guard<std::mutex> Guard(FLock);
    Entries.push_back(Entry);
  }
  std::mutex FLock;
  std::vector<TJournalEntry> Entries;
};

// A TBaseThread whose steps do nothing, so Log can be called without running any loop.
class TWorker : public TBaseThread {
 public:
  void ExtraStep() override {}

 protected:
  void LoadMessages() override {}
  void ProcessMessages() override {}
};

// Thirty-two upper-case hexadecimal characters. The cases below reject lower case, an extra digit
// and a glued prefix.
const std::string Id = "0123456789ABCDEF0123456789ABCDEF";

// A leading "[#N]" gives connection N, and anything else gives -1. A process id comes from "(NAME
// <Id>)" or from an Id following "MAIL. ". The service is never taken from the line, and a number
// too large for the field yields -1.
TEST(JournalFields, AreFoundByTheFormOfTheLine) {
  const struct {
    std::string Line;
    TJournalFields Fields;
  } Cases[] = {
      {"[#0] MAIL. Получен список новых сообщений", {0, "", ""}},
      {"[#12] Установлено соединение с Oracle №0", {12, "", ""}},
      {"(MAIL " + Id + ") Отправлено 3 из 3", {-1, "", Id}},
      {"[#1] MAIL. " + Id + ".", {1, "", Id}},
      {"Версия ОС: Linux [#1]", {-1, "", ""}},
      {"[#] x", {-1, "", ""}},
      {"[#1 x", {-1, "", ""}},
      {"[#99999999999] x", {-1, "", ""}},
      {"(MAIL " + Id + "0) one digit too many", {-1, "", ""}},
      {"(MAIL X" + Id + ") part of a longer word", {-1, "", ""}},
      {"(MAIL 0123456789abcdef0123456789abcdef) lower case", {-1, "", ""}},
  };
  // Streaming Case.Line names the failing row.
  for (const auto& Case : Cases) EXPECT_EQ(JournalFieldsOf(Case.Line), Case.Fields) << Case.Line;
}

class JournalCopy : public ::testing::Test {
 protected:
  // The journal is set per test and cleared afterwards, so other tests send nowhere.
  void SetUp() override { SetJournal(Journal); }
  void TearDown() override { SetJournal(nullptr); }
  std::shared_ptr<TRecordingJournal> Journal = std::make_shared<TRecordingJournal>();
};

TEST_F(JournalCopy, FieldsTheCallerGivesWinAndLineBreaksBecomeBlanksAsInTheFile) {
  // Fields passed by the caller replace those in the line, so connection is 0 although the line
  // starts with [#2]. CR LF becomes one space.
  WriteJournal(TJournalPriority::Error, "[#2] MAIL. first\r\nsecond", TJournalFields{0, "MAIL", Id});
  ASSERT_EQ(Journal->Entries.size(), 1u);
  EXPECT_EQ(Journal->Entries[0].Priority, TJournalPriority::Error);
  EXPECT_EQ(Journal->Entries[0].Message, "[#2] MAIL. first second");
  EXPECT_EQ(Journal->Entries[0].Fields, (TJournalFields{0, "MAIL", Id}));

  // Once the journal is cleared, writes are dropped and the recorded count stays at one.
  SetJournal(nullptr);
  WriteJournal(TJournalPriority::Info, "after the journal went", {});
  EXPECT_EQ(Journal->Entries.size(), 1u);
}

TEST_F(JournalCopy, AWorkerLineGoesUnderItsServiceRankedByTheCallerWhateverTheEventLogSwitch) {
  TWorker Worker;
  Worker.ServiceName = "MAIL";
  Worker.ThreadName = "MAIL " + Id;
  // With the event log switch off, lines still reach the journal.
  Worker.Settings.AccessSysLog = false;
  // The second argument ranks the line: true gives Error and false gives Info.
  Worker.Log("Ошибка соединения", true);
  Worker.Log("Отправлено 1 из 1", false);
  ASSERT_EQ(Journal->Entries.size(), 2u);
  EXPECT_EQ(Journal->Entries[0].Message, "(MAIL " + Id + ") Ошибка соединения");
  EXPECT_EQ(Journal->Entries[0].Priority, TJournalPriority::Error);
  // Connection is -1 because the line starts with "(", and the process id comes from ThreadName.
  EXPECT_EQ(Journal->Entries[0].Fields, (TJournalFields{-1, "MAIL", Id}));
  EXPECT_EQ(Journal->Entries[1].Priority, TJournalPriority::Info);
}

}  // namespace
}  // namespace relaybird
