// What the e-mail module keeps across a reload, and what it does with
// settings it cannot use: the letters handed over are never stranded.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogue_environment.h"
#include "mail_fixture.h"
#include "relaybird/catalogue.h"
#include "relaybird/ini_file.h"
#include "relaybird/text_format.h"

namespace relaybird::test {
namespace {

using ::testing::HasSubstr;

const auto* const CatalogueEnvironment = ::testing::AddGlobalTestEnvironment(new TCatalogueEnvironment);

std::size_t Occurrences(const std::string& Text, const std::string& Part) {
  std::size_t Count = 0;
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Count;
  return Count;
}

const std::vector<TTestLetter> Two = {{"H1", "h1@example.test"}, {"H2", "h2@example.test"}};

struct THoldCase {
  const char* Name;
  // Makes the settings unusable, and mends them.
  std::function<void(TMailModuleTest&)> Break;
  std::function<void(TMailModuleTest&)> Mend;
  std::string Said;  // what the error line says
};

class TMailHoldTest : public TMailModuleTest {
 public:
  void Write(const std::string& Key, const std::string& Value) { WriteMailKey(Key, Value); }
  static void Mode(mode_t Mode) { chmod(SettingsFileName.c_str(), Mode); }
};

// The settings file a root-owned program may not write is one without a write
// bit; an account of its own meets one it does not own (the chain's test).
TEST_F(TMailHoldTest, SettingsThatCannotBeUsedHoldTheModuleAndHandTheBatchBackUncounted) {
  const std::string Key(64, 'c');
  const std::vector<THoldCase> Cases = {
      {"a read-only settings file without MessageIdKey",
       [](TMailModuleTest&) { Mode(0444); }, [](TMailModuleTest&) { Mode(0600); },
       "key MessageIdKey of section [MAIL] is missing and a new key cannot be stored: Unable to write to " +
           SettingsFileName},
      {"a read-only settings file without a key of an upgrade",
       [](TMailModuleTest& Test) {
         static_cast<TMailHoldTest&>(Test).Write("MessageIdKey", std::string(64, 'd'));
         TIniFile(SettingsFileName).DeleteKey("MAIL", "RetryLifetime");
         Mode(0444);
       },
       [](TMailModuleTest&) { Mode(0600); },
       "key RetryLifetime of section [MAIL] is missing and cannot be added: Unable to write to " + SettingsFileName},
      {"a sender with a name", [](TMailModuleTest& Test) {
         static_cast<TMailHoldTest&>(Test).Write("SenderAddress", "Relaybird <noreply@relaybird.test>");
       },
       [](TMailModuleTest& Test) { static_cast<TMailHoldTest&>(Test).Write("SenderAddress", "noreply@relaybird.test"); },
       Format(cstMailInvalidUserAdr, "Relaybird <noreply@relaybird.test>")},
      {"a key with a typo", [&Key](TMailModuleTest& Test) {
         static_cast<TMailHoldTest&>(Test).Write("MessageIdKey", Key.substr(1) + "x");
       },
       [&Key](TMailModuleTest& Test) { static_cast<TMailHoldTest&>(Test).Write("MessageIdKey", Key); },
       "key MessageIdKey of section [MAIL] in " + SettingsFileName + " is not 64 hexadecimal digits"},
  };
  std::size_t Arrived = 0;
  for (const THoldCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A fresh load reads the key afresh; every other key is written first.
    Manager.reset();
    LoadModule();
    Module->GetInterval("MAIL");
    Case.Break(*this);
    EXPECT_EQ(Module->GetInterval("MAIL"), 60);
    Dispatch(Two, false);
    // Handed back at once, counted for nothing; no other dispatch is taken.
    EXPECT_EQ(Failed(), (std::map<std::string, int>{{"H1", 1}, {"H2", 1}}));
    EXPECT_FALSE(Module->AccessNewProcess());
    EXPECT_EQ(Peer.Received().size(), Arrived);
    EXPECT_EQ(Occurrences(LogText(), "The settings cannot be used: " + Case.Said), 1u) << LogText();
    EXPECT_FALSE(Module->AccessNewProcess());
    EXPECT_EQ(Occurrences(LogText(), Case.Said), 1u) << "told once";
    Case.Mend(*this);
    ASSERT_TRUE(WaitIdle(5));
    Dispatch(Two);
    Arrived += 2;
    EXPECT_TRUE(Failed().empty());
    EXPECT_EQ(Peer.Received().size(), Arrived);
  }
  EXPECT_EQ(Occurrences(LogText(), "The settings can be used again; delivery resumes"), Cases.size());
  // A key that is no key is left for the administrator to mend.
  EXPECT_EQ(TIniFile(SettingsFileName).ReadString("MAIL", "MessageIdKey", ""), Key);
}

TEST_F(TMailModuleTest, AReloadCarriesOnTheLifetimeOfADeferredLetter) {
  Peer.Start(TPeerTls::ptNone, {"defer=late@example.test"});
  MailKeys["SmtpPort"] = std::to_string(Peer.Port());
  MailKeys["Period"] = "1";
  MailKeys["PeriodType"] = "0";
  MailKeys["RetryLifetime"] = "0";
  LoadModule();
  const std::vector<TTestLetter> Late = {{"L1", "late@example.test"}};
  Dispatch(Late);
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"L1", 1}}));
  struct stat Status {};
  ASSERT_EQ(stat(StateFile().c_str(), &Status), 0);
  EXPECT_EQ(Status.st_mode & 07777, 0600u);

  Manager.reset();
  LoadModule();
  // Still waiting, and its lifetime (none) went on: its next attempt gives
  // it up, where a fresh start would defer it once more.
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"L1", 1}}));
  EXPECT_TRUE(WaitFor([&] {
    Dispatch(Late);
    return Failed() == std::map<std::string, int>{{"L1", 5}};
  }));
  EXPECT_EQ(Occurrences(LogText(), "; deferred, next attempt in "), 1u) << LogText();
  EXPECT_THAT(LogText(), HasSubstr("; deferred for more than 0 h, given up"));
  // Given up, it stays given up after the next reload.
  Manager.reset();
  LoadModule();
  EXPECT_EQ(Failed(), (std::map<std::string, int>{{"L1", 5}}));
}

TEST_F(TMailModuleTest, AStateFileThatCannotBeUsedIsToldOnceAndTheModuleStartsAfresh) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Said;
  } Cases[] = {
      {"cut short", "Relaybird MAIL state 1\ninstallation " + SettingsFileName + "\nletter X1 4 0 1765600000000 0 0\n",
       "(it is cut short)"},
      {"with a broken line",
       "Relaybird MAIL state 1\ninstallation " + SettingsFileName + "\nletter X1 4 0 -1 0 0\nend 1\n",
       "(line 3 is not a letter)"},
      {"another installation's",
       "Relaybird MAIL state 1\ninstallation /srv/other/Relaybird.ini\nletter X1 4 0 1765600000000 0 0\nend 1\n",
       "(it belongs to the installation of /srv/other/Relaybird.ini)"},
      {"binary", std::string("\x7f" "ELF\0\0\x01", 7), "(not a state file of this module)"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteFileBytes(StateFile(), Case.Text);
    LoadModule();
    EXPECT_TRUE(Failed().empty());
    Dispatch({{"F1", "f1@example.test"}});
    Dispatch({{"F2", "f2@example.test"}});
    EXPECT_EQ(Occurrences(LogText(), "The state file " + StateFile() + " is not used " + Case.Said +
                                         ": the counts of failed letters start afresh"),
              1u)
        << LogText();
    Manager.reset();
  }
  EXPECT_EQ(Peer.Received().size(), 2 * std::size(Cases));
}

}  // namespace
}  // namespace relaybird::test
