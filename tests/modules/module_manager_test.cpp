/*
 * Exercises TModuleManager, which on construction scans the fixture's protocols folder, loads each
 * library that has the expected exports, and lists the accepted ones as TModule items. Each test
 * installs prepared libraries through the fixture and steers their behaviour through environment
 * variables such as RB_FAULT_* and RB_ID. It then builds a fresh manager and checks its list, the
 * [Protocols] section of the settings file, the recorded export calls, and whether each library
 * stays mapped. A module's key in that section decides whether it is Loaded. ModuleRefusalTest
 * routes assertions into the error log so that each refusal can be read back.
 */
#include "modules/module_manager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/file_helpers.h"
#include "diagnostics/assertion.h"
#include "diagnostics/error_log.h"
#include "relaybird/settings.h"
#include "module_fixture.h"
#include "relaybird/ini_file.h"

namespace relaybird {
namespace {

using test::LibraryMapped;
using test::SetModuleEnv;
using test::TModuleFixture;
using test::WriteFileBytes;

using ModuleManagerTest = TModuleFixture;

// Reads the [Protocols] key names afresh from disk on each call, so the test sees what the manager
// wrote rather than any cached copy.
std::vector<std::string> Keys() { return TIniFile(SettingsFileName).ReadSection("Protocols"); }

// Returns "-" for an absent key, which keeps a missing switch apart from a written "0".
std::string Key(const std::string& Name) { return TIniFile(SettingsFileName).ReadString("Protocols", Name, "-"); }

TEST_F(ModuleManagerTest, ListsACompleteModuleWithItsInfoAndServices) {
  const std::string Path = Install("rb_recorder");
  TModuleManager Manager;

  // Only index 0 is valid here; indexes past the end and negative ones both give nullptr rather
  // than failing.
  ASSERT_EQ(Manager.Count(), 1);
  const TModule* Module = Manager.Items(0);
  EXPECT_EQ(Module->FileName(), Path);
  EXPECT_EQ(Module->Name(), "Записывающий модуль rb_recorder");
  EXPECT_EQ(Module->ID(), "RECORDER");
  EXPECT_EQ(Module->Description(), "Records every call");
  EXPECT_EQ(Module->Info().Reserved, 7u);
  ASSERT_EQ(Module->Icon().Size(), 6u);
  EXPECT_EQ(std::string(static_cast<const char*>(Module->Icon().Data()), 6), "\x89PNG\r\n");
  EXPECT_EQ(Module->Services(), (TServicesList{"ALPHA", "BETA"}));
  // Asking for a service past the last one yields an empty string, not an error.
  EXPECT_EQ(Module->ServiceName(1), "BETA");
  EXPECT_EQ(Module->ServiceName(2), "");
  EXPECT_EQ(Manager.Items(1), nullptr);
  EXPECT_EQ(Manager.Items(-1), nullptr);
  // Listing a module calls only the two info exports, in this order; no Initialize or Terminate
  // happens until the module is used.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"GetModuleInfo", "GetServicesList"}));
}

TEST_F(ModuleManagerTest, LeavesOutWhatIsNoCompleteModule) {
  std::filesystem::create_directories(ProtocolsDir());
  // A file that is not a library, a library without its own Terminate, and a copy whose name ends
  // in ".off" are each left out of the list.
  WriteFileBytes(ProtocolsDir() + "notes.so", "not a library");
  const std::string Incomplete = Install("rb_no_terminate");
  std::filesystem::copy_file(std::string(RB_TEST_MODULE_DIR) + "rb_recorder.so", ProtocolsDir() + "rb_recorder.so.off");

  TModuleManager Manager;

  // The library lacking Terminate had to be opened to be checked, and the check must close it
  // again.
  EXPECT_EQ(Manager.Count(), 0);
  // Its dependency defines a Terminate, which is not the module's.
  EXPECT_FALSE(LibraryMapped(Incomplete));
}

// What a refused library leaves in the error log for the administrator.
class ModuleRefusalTest : public TModuleFixture {
 protected:
  // Assertions go through WriteErrorLog so each refusal lands in the log file; the old log is
  // removed first so that searches only match this test's lines.
  void SetUp() override {
    TModuleFixture::SetUp();
    test::RemovePath(ErrorLogFileName());
    SetAssertHandler(&WriteErrorLog);
  }
  void TearDown() override {
    // The handler is cleared before the fixture tears down so that later tests do not write to the
    // log.
    SetAssertHandler(nullptr);
    test::RemovePath(ErrorLogFileName());
    TModuleFixture::TearDown();
  }
};

TEST_F(ModuleRefusalTest, EveryRefusedLibraryIsRecordedWithItsReason) {
  std::filesystem::create_directories(ProtocolsDir());
  WriteFileBytes(ProtocolsDir() + "notes.so", "not a library");
  Install("rb_no_terminate");
  Install("rb_next_major");
  const std::string Thrower = Install("rb_recorder");
  // Makes rb_recorder's GetModuleInfo throw, so that each of the four libraries is refused for a
  // different reason.
  SetModuleEnv("RB_FAULT_GetModuleInfo", "throw");

  TModuleManager Manager;

  EXPECT_EQ(Manager.Count(), 0);
  const std::string Log = test::ReadFileBytes(ErrorLogFileName());
  // Each message is searched for anywhere in the log; the not-a-library entry is matched only up
  // to the loader's own text, which follows its last colon.
  for (const std::string& Expected :
       {ProtocolsDir() + "notes.so is not used: not a loadable library: " + ProtocolsDir() +
            "notes.so: ",
        ProtocolsDir() + "rb_no_terminate.so is not used: the export \"Terminate\" is missing",
        ProtocolsDir() +
            "rb_next_major.so is not used: built for contract version 2.0, this host has 1.1",
        Thrower + " is not used: GetModuleInfo refused"}) {
    EXPECT_NE(Log.find(Expected), std::string::npos) << Expected << "\nin:\n" << Log;
  }
}

// Root's window loads every library of the folder: one that another account
// could have written is never loaded.
TEST_F(ModuleRefusalTest, ALibraryAnotherAccountCanChangeIsNotLoaded) {
  // Only root may hand a file to another account, so without root the test is skipped rather than
  // failed.
  if (geteuid() != 0) GTEST_SKIP() << "giving a library to another account needs root";
  const std::string Theirs = Install("rb_recorder");
  const std::string Open = Install("rb_no_terminate");
  // Giving the first library uid and gid 1 makes it belong to another account, which the expected
  // message names as daemon.
  ASSERT_EQ(chown(Theirs.c_str(), 1, 1), 0);
  // Mode 0666 lets any account rewrite the second library, and that alone is reason enough to
  // refuse it.
  ASSERT_EQ(chmod(Open.c_str(), 0666), 0);

  TModuleManager Manager;

  EXPECT_EQ(Manager.Count(), 0);
  const std::string Log = test::ReadFileBytes(ErrorLogFileName());
  for (const std::string& Expected :
       {Theirs + " is not used: the library belongs to daemon, whose code would run as this program's user",
        Open + " is not used: others may change the library (mode 0666)"}) {
    EXPECT_NE(Log.find(Expected), std::string::npos) << Expected << "\nin:\n" << Log;
  }
}

// A library without the version export is accepted as it is and leaves no error log at all.
TEST_F(ModuleRefusalTest, AModuleFromBeforeTheVersionExportLoadsQuietly) {
  Install("rb_unversioned");

  TModuleManager Manager;

  ASSERT_EQ(Manager.Count(), 1);
  EXPECT_EQ(Manager.Items(0)->ID(), "UNVERSIONED");
  EXPECT_FALSE(std::filesystem::exists(ErrorLogFileName()));
}

// The first manager runs without the folder and the second with the folder present but empty.
TEST_F(ModuleManagerTest, MissingOrEmptyProtocolsFolderGivesNoModules) {
  EXPECT_EQ(TModuleManager().Count(), 0);
  std::filesystem::create_directories(ProtocolsDir());
  EXPECT_EQ(TModuleManager().Count(), 0);
}

// With no settings file, each listed module gets its ID written as "0" and stays unloaded.
TEST_F(ModuleManagerTest, FirstStartWritesEveryModuleAsOff) {
  Install("rb_recorder");
  Install("rb_twin_services");
  TModuleManager Manager;

  ASSERT_EQ(Manager.Count(), 2);
  EXPECT_FALSE(Manager.Items(0)->Loaded());
  EXPECT_FALSE(Manager.Items(1)->Loaded());
  EXPECT_EQ(Key("RECORDER"), "0");
  EXPECT_EQ(Key("TWINS"), "0");
}

// Each new manager re-reads the settings. A missing module key is appended as "0" after the
// existing keys, giving OTHER then RECORDER.
TEST_F(ModuleManagerTest, SettingsFileSwitchesModulesOnAndOff) {
  Install("rb_recorder");
  WriteSettings("[Protocols]\r\nRECORDER=1\r\n");
  EXPECT_TRUE(TModuleManager().Items(0)->Loaded());

  WriteSettings("[Protocols]\r\nRECORDER=0\r\n");
  EXPECT_FALSE(TModuleManager().Items(0)->Loaded());

  WriteSettings("[Protocols]\r\nOTHER=1\r\n");
  EXPECT_FALSE(TModuleManager().Items(0)->Loaded());
  EXPECT_EQ(Keys(), (std::vector<std::string>{"OTHER", "RECORDER"}));
  EXPECT_EQ(Key("RECORDER"), "0");
}

TEST_F(ModuleManagerTest, ModulesWithOneIdShareOneSwitch) {
  Install("rb_shared_id_a");
  Install("rb_shared_id_b");
  {
    // The first manager is destroyed at the end of the block, before the settings are rewritten
    // for the second.
    TModuleManager Manager;
    ASSERT_EQ(Manager.Count(), 2);
    // Two libraries reporting the same ID write a single key, and setting that key to 1 loads
    // both.
    EXPECT_EQ(Keys(), std::vector<std::string>{"SHARED"});
  }
  WriteSettings("[Protocols]\r\nSHARED=1\r\n");
  TModuleManager Manager;
  EXPECT_TRUE(Manager.Items(0)->Loaded());
  EXPECT_TRUE(Manager.Items(1)->Loaded());
}

TEST_F(ModuleManagerTest, ServiceListedTwiceHasOneFrameEntry) {
  Install("rb_twin_services");
  TModuleManager Manager;
  const TModule* Module = Manager.Items(0);
  // Services keeps the list as the module reported it, duplicates included, while ServiceFrames
  // holds one entry per distinct name.
  EXPECT_EQ(Module->Services(), (TServicesList{"TWIN", "TWIN"}));
  ASSERT_EQ(Module->ServiceFrames().size(), 1u);
  EXPECT_EQ(Module->ServiceFrames()[0].ServiceName, "TWIN");
}

TEST_F(ModuleManagerTest, LibraryFoundLaterReplacesOneOfTheSameFileName) {
  // Only folders whose names match the mask are entered.
  const std::string First = Install("rb_recorder");
  // The second copy lies inside a folder named more.so, which the mask matches, so both copies
  // share one file name.
  const std::string Second = Install("rb_recorder", "more.so/");
  const std::string Listed = FindFiles(ProtocolsDir(), TModuleManager::ModuleMask);
  // FindFiles separates paths with "\r\n", so the last path found is the text after the final
  // separator; the later library wins and the earlier one is unmapped.
  const std::string Later = Listed.substr(Listed.rfind("\r\n") + 2);
  const std::string Earlier = Later == First ? Second : First;

  TModuleManager Manager;

  ASSERT_EQ(Manager.Count(), 1);
  EXPECT_EQ(Manager.Items(0)->FileName(), Later);
  EXPECT_FALSE(LibraryMapped(Earlier));
  EXPECT_TRUE(LibraryMapped(Later));
}

TEST_F(ModuleManagerTest, FindModuleByPathOrFileNameWithoutRegardToCase) {
  const std::string Path = Install("rb_recorder");
  TModuleManager Manager;
  const TModule* Module = Manager.Items(0);

  // Lookups compare only file names, ignoring case and folder, so a path in another folder still
  // matches; a file name that is not installed gives nullptr.
  EXPECT_EQ(Manager.FindModule(ProtocolsDir() + "RB_Recorder.SO"), Module);
  EXPECT_EQ(Manager.FindModule("/elsewhere/RB_RECORDER.so"), Module);
  EXPECT_EQ(Manager.FindModule("rb_recorder.so"), Module);
  EXPECT_EQ(Manager.FindModule(ProtocolsDir() + "rb_twin_services.so"), nullptr);
}

TEST_F(ModuleManagerTest, RemoveModuleSwitchesOffAndUnloads) {
  const std::string Path = Install("rb_recorder");
  WriteSettings("[Protocols]\r\nRECORDER=1\r\n");
  TModuleManager Manager;
  Manager.Items(0)->Initialize("ALPHA", "P1");
  // Recorded calls are cleared after Initialize so that only the calls made by the removal are
  // checked.
  ForgetCalls();

  Manager.RemoveModule(Path);

  EXPECT_EQ(Manager.Count(), 0);
  // One Terminate per service the module lists follows, as the release test shows with ALPHA and
  // BETA, and afterwards the library is unmapped.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"Terminate", "Terminate"}));
  EXPECT_FALSE(LibraryMapped(Path));
}

TEST_F(ModuleManagerTest, ReleaseSwitchesEveryModuleOff) {
  Install("rb_recorder");
  Install("rb_twin_services");
  WriteSettings("[Protocols]\r\nRECORDER=1\r\nTWINS=0\r\n");
  {
    TModuleManager Manager;
    Manager.FindModule("rb_recorder.so")->Initialize("ALPHA", "P1");
    Manager.FindModule("rb_twin_services.so")->Initialize("TWIN", "P2");
    // Leaving this block destroys the manager, which releases every module; twin_services is off,
    // so it gets no Terminate although it was initialized.
    ForgetCalls();
  }
  // Only the module that is on is asked to terminate.
  const std::vector<std::vector<std::string>> Expected = {
      {"rb_recorder", "Terminate", "ALPHA", "P1"},
      {"rb_recorder", "Terminate", "BETA", "P1"},
  };
  // Each record holds the library, the export, the service and the second Initialize argument,
  // here P1 for both of recorder's services.
  EXPECT_EQ(Calls(), Expected);
}

// One fault case: the export to disturb, the fault mode passed to the library, and whether the
// module should still be listed.
struct TLoadFault {
  const char* Export;
  const char* Fault;
  bool Listed;
};

class ModuleLoadFaultTest : public TModuleFixture, public ::testing::WithParamInterface<TLoadFault> {};

TEST_P(ModuleLoadFaultTest, HostSurvivesWhatTheModuleDoesAtLoad) {
  const TLoadFault& Case = GetParam();
  const std::string Path = Install("rb_recorder");
  SetModuleEnv(std::string("RB_FAULT_") + Case.Export, Case.Fault);

  TModuleManager Manager;

  // A throw from either info export drops the module and unmaps its library, while a null result
  // is tolerated and keeps it listed.
  EXPECT_EQ(Manager.Count(), Case.Listed ? 1 : 0);
  EXPECT_EQ(LibraryMapped(Path), Case.Listed);
}

INSTANTIATE_TEST_SUITE_P(Faults, ModuleLoadFaultTest,
                         ::testing::Values(TLoadFault{"GetModuleInfo", "throw", false},
                                           TLoadFault{"GetModuleInfo", "throw-other", false},
                                           TLoadFault{"GetServicesList", "throw", false},
                                           TLoadFault{"GetServicesList", "null", true},
                                           TLoadFault{"GetModuleInfo", "null", true}));

TEST_F(ModuleManagerTest, NullServicesArrayReadsAsNoServices) {
  Install("rb_recorder");
  SetModuleEnv("RB_FAULT_GetServicesList", "null");
  TModuleManager Manager;
  // A null services array reads as an empty list, which in turn gives no frames.
  EXPECT_TRUE(Manager.Items(0)->Services().empty());
  EXPECT_TRUE(Manager.Items(0)->ServiceFrames().empty());
}

TEST_F(ModuleManagerTest, ModuleWithoutIdStaysOffAndWritesNoKey) {
  Install("rb_recorder");
  SetModuleEnv("RB_FAULT_GetModuleInfo", "null");
  TModuleManager Manager;

  // With GetModuleInfo returning null, all info fields read empty, the module stays off and
  // nothing is written under [Protocols].
  const TModule* Module = Manager.Items(0);
  EXPECT_EQ(Module->Name(), "");
  EXPECT_EQ(Module->ID(), "");
  EXPECT_TRUE(Module->Icon().Empty());
  EXPECT_FALSE(Module->Loaded());
  EXPECT_TRUE(Keys().empty());
}

// The ID is the module's key in the settings file: one that would not read
// back as that key must neither switch the module on nor write anything.
TEST_F(ModuleManagerTest, AnIdThatCannotBeAKeyLeavesTheModuleOffAndTheSettingsAsTheyWere) {
  Install("rb_recorder");
  const std::string Settings = "[Protocols]\r\nRECORDER=1\r\n[Connection]\r\nItem_0=x\r\n";
  // Each ID would read back as something else, or is blank, multi-line, or raw bytes. For each one
  // SwitchKey is empty, and the module stays off despite RECORDER=1. The file also keeps every
  // byte.
  for (const char* ID : {"[Connection]", "RECORDER=1", ";RECORDER", "   ", "A\nRECORDER", "\xCF\xEE\xF7"}) {
    SCOPED_TRACE(ID);
    WriteSettings(Settings);
    SetModuleEnv("RB_ID", ID);
    TModuleManager Manager;
    EXPECT_EQ(Manager.Items(0)->SwitchKey(), "");
    EXPECT_FALSE(Manager.Items(0)->Loaded());
    EXPECT_EQ(test::ReadFileBytes(SettingsFileName), Settings);
  }
  // Blanks around an ID are no part of its key.
  SetModuleEnv("RB_ID", " RECORDER ");
  TModuleManager Manager;
  EXPECT_EQ(Manager.Items(0)->SwitchKey(), "RECORDER");
  EXPECT_TRUE(Manager.Items(0)->Loaded());
}

TEST_F(ModuleManagerTest, FailureWhileReadingStatesLeavesEveryModuleOff) {
  Install("rb_recorder");
  Install("rb_twin_services");
  WriteSettings("[Protocols]\r\nRECORDER=1\r\nTWINS=1\r\n");
  // RB_FAULT_ONLY confines the fault to rb_twin_services. A failure while switch states are read
  // must leave both modules listed but off, even though both keys say 1.
  SetModuleEnv("RB_FAULT_ONLY", "rb_twin_services");
  SetModuleEnv("RB_FAULT_GetModuleInfo", "throw-later");

  TModuleManager Manager;

  ASSERT_EQ(Manager.Count(), 2);
  EXPECT_FALSE(Manager.Items(0)->Loaded());
  EXPECT_FALSE(Manager.Items(1)->Loaded());
}

}  // namespace
}  // namespace relaybird
