// Runs the real executable in a fresh copy of the build tree.
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "platform/named_mutex.h"
#include "relaybird/module_abi.h"
#include "relaybird/scrambler.h"
#include "relaybird/settings.h"
#include "test_support.h"

extern char** environ;

namespace relaybird {
namespace {

using test::ReadFileBytes;
using test::RemovePath;
using test::TTempDir;
using test::WriteFileBytes;

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    test::CopyProgram(RELAYBIRD_BIN_DIR, Tree.Path());
  }

  // The exit status; what the program printed is in Out and Err.
  int Run(std::vector<std::string> Args = {}) {
    Args.insert(Args.begin(), Tree.Path() + "relaybird");
    std::vector<char*> Argv;
    for (std::string& Arg : Args) Argv.push_back(Arg.data());
    Argv.push_back(nullptr);
    const std::string OutFile = Output.Path() + "out", ErrFile = Output.Path() + "err";
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Actions, 2, ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t Pid = 0;
    const int Spawned = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Spawned != 0) return -1;
    const int Status = test::WaitForChild(Pid);
    Out = ReadFileBytes(OutFile);
    Err = ReadFileBytes(ErrFile);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }

  bool Exists(const std::string& Name) const { return std::filesystem::exists(Tree.Path() + Name); }

  TTempDir Tree;
  TTempDir Output;
  std::string Out, Err;
};

TEST_F(ProgramStart, EmptyTreeGetsLangsAndNothingElse) {
  EXPECT_EQ(Run(), 1) << "started by hand, the service cannot run";
  EXPECT_NE(Err.find("systemctl start RelaybirdSrv"), std::string::npos) << Err;
  EXPECT_TRUE(std::filesystem::is_directory(Tree.Path() + "Langs"));
  EXPECT_FALSE(Exists("default.ini"));
  EXPECT_FALSE(Exists("Relaybird.ini"));
  EXPECT_FALSE(Exists("Relaybird_Errors.log"));
}

TEST_F(ProgramStart, LanguageFileWithoutCatalogueKeysAndOldDatabaseSection) {
  std::filesystem::create_directory(Tree.Path() + "Langs");
  WriteFileBytes(Tree.Path() + "Langs/Lang_en.ini",
                 "[LANG]\r\nValue=English\r\n[WORDS]\r\nSomethingElse=Text\r\n");
  WriteFileBytes(Tree.Path() + "Relaybird.ini",
                 "[Service]\r\nTimeoutDelay=5\r\n"
                 "[Connection]\r\nItem_0=1#A#B#00#C\r\nItem_1=2#D#E#00#F\r\n"
                 "[Database]\r\nOraServer=ORCL\r\n");

  EXPECT_EQ(Run(), 1);

  // Every catalogue text with its built-in default, in the catalogue's order.
  EXPECT_EQ(ReadFileBytes(Tree.Path() + "default.ini"),
            ReadFileBytes(std::string(RB_FIXTURES_DIR) + "missing_phrases_ru.ini"));
  EXPECT_EQ(ReadFileBytes(Tree.Path() + "Relaybird.ini"),
            "[Service]\r\nTimeoutDelay=5\r\n[Connection]\r\nItem_0=0#ORCL#KOBALTIX5#" +
                ScrambleText(DefaultOraPassword, ScrambleKey) + "#KOBALTIX5\r\n");
  EXPECT_FALSE(Exists("Relaybird_Errors.log"));
}

// Neither start may open a window here: the first finds no display, the
// second finds the window lock held (by this test) and ends at once.
TEST_F(ProgramStart, WindowSwitchesWithoutDisplayOrWithAnotherWindowOpenEnd) {
  TTempDir Runtime;
  setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1);
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(Name);
  EXPECT_EQ(Run({"/CONFIG", "-monitor"}), 1) << "the window cannot run without a display";
  EXPECT_NE(Err.find("нет дисплея"), std::string::npos) << Err;
  EXPECT_TRUE(std::filesystem::is_directory(Tree.Path() + "Langs"));

  TNamedMutex OtherWindow("F754FF24-7750-4717-9F25-1BA783B57C43");
  ASSERT_TRUE(OtherWindow.Held());
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(Run({"/config"}), 0);
  unsetenv("QT_QPA_PLATFORM");
}

// The window is a package of its own: without a library it can load, a
// window role names the package to install and the loader's reason, and
// fails. The lock stays held, so that a window that opened would end at once.
TEST_F(ProgramStart, WindowRoleWithoutItsLibraryNamesThePackage) {
  TTempDir Runtime;
  setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TNamedMutex OtherWindow("F754FF24-7750-4717-9F25-1BA783B57C43");
  ASSERT_TRUE(OtherWindow.Held());
  const std::string Library = Tree.Path() + "librelaybird_window.so";
  const char* const Text = "This is no library, only some text that is long enough to hold an ELF header.\n";
  struct TCase {
    const char* Bytes;  // null: no file
    mode_t Mode;
    const char* Reason;
  };
  const TCase Cases[] = {
      {nullptr, 0, "librelaybird_window.so: cannot open shared object file: No such file or directory"},
      {Text, 0644, "librelaybird_window.so: invalid ELF header"},
      // Never loaded, whatever it holds: its code would run as root.
      {Text, 0666, "librelaybird_window.so: others may change the library (mode 0666)"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Reason);
    RemovePath(Library);
    if (Case.Bytes) {
      WriteFileBytes(Library, Case.Bytes);
      chmod(Library.c_str(), Case.Mode);
    }
    EXPECT_EQ(Run({"/CONFIG", "/MONITOR"}), 1);
    EXPECT_EQ(Err.rfind("relaybird: Окно настройки и наблюдения не установлено: установите пакет relaybird-window "
                        "(sudo apt install relaybird-window). Библиотека окна не загружается: " + Library, 0), 0u)
        << Err;
    EXPECT_NE(Err.find(Case.Reason), std::string::npos) << Err;
  }
  unsetenv("QT_QPA_PLATFORM");
}

TEST_F(ProgramStart, UnwritableSettingsFileIsRecordedAndTheProgramGoesOn) {
  const std::string Settings = "[Database]\r\nOraServer=ORCL\r\n";
  WriteFileBytes(Tree.Path() + "Relaybird.ini", Settings);
  chmod((Tree.Path() + "Relaybird.ini").c_str(), 0444);

  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(ReadFileBytes(Tree.Path() + "Relaybird.ini"), Settings);
  const std::string Errors = ReadFileBytes(Tree.Path() + "Relaybird_Errors.log");
  EXPECT_NE(Errors.find("Relaybird\t"), std::string::npos) << Errors;
  EXPECT_NE(Errors.find("Unable to write to " + Tree.Path() + "Relaybird.ini"), std::string::npos)
      << Errors;
}

// Every way of asking for help gets the roles on standard output; a switch
// the program does not know gets them on standard error, and nothing runs.
TEST_F(ProgramStart, TheCommandLineAnswersHelpVersionAndUnknownSwitches) {
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    bool HelpOnOut, HelpOnErr;
  };
  const TCase Cases[] = {
      {{"--help"}, 0, true, false},     {{"-h"}, 0, true, false},          {{"/?"}, 0, true, false},
      {{"/HELP"}, 0, true, false},      {{"-Help"}, 0, true, false},       {{"/config", "/?"}, 0, true, false},
      {{"--frobnicate"}, 2, false, true}, {{"/CONFIG=1"}, 2, false, true}, {{"--config"}, 2, false, true},
      {{"/check", "-x"}, 2, false, true}, {{"/"}, 2, false, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Args.front());
    EXPECT_EQ(Run(Case.Args), Case.Status);
    for (const char* Role : {"/CONFIG", "/MONITOR", "/CHECK", "/SCRAMBLE", "/install", "/uninstall", "--version"}) {
      EXPECT_EQ(Out.find(Role) != std::string::npos, Case.HelpOnOut) << Role << "\n" << Out;
      EXPECT_EQ(Err.find(Role) != std::string::npos, Case.HelpOnErr) << Role << "\n" << Err;
    }
    if (Case.Status == 2) {
      EXPECT_EQ(Err.rfind("relaybird: Неизвестный ключ: " + Case.Args.back(), 0), 0u) << Err;
    }
  }
  EXPECT_FALSE(Exists("Relaybird.ini")) << "help changes no settings";

  EXPECT_EQ(Run({"--VERSION"}), 0);
  EXPECT_EQ(Out, "relaybird " + std::string(RELAYBIRD_VERSION) + ", контракт модулей " +
                     std::to_string(RELAYBIRD_CONTRACT_VERSION_MAJOR) + "." +
                     std::to_string(RELAYBIRD_CONTRACT_VERSION_MINOR) + "\n");
}

// The manual names every switch the help names.
TEST(ManualPage, NamesTheSwitchesOfTheHelp) {
  const std::string Manual = ReadFileBytes(RELAYBIRD_SOURCE_DIR "/packaging/relaybird.1");
  for (const char* Switch : {"/CONFIG", "/MONITOR", "/CHECK", "/SCRAMBLE", "/install", "/uninstall", "/silent",
                             "/HELP", "\\-\\-help", "\\-h", "/?", "\\-\\-version"}) {
    EXPECT_NE(Manual.find(Switch), std::string::npos) << Switch;
  }
  EXPECT_NE(Manual.find("EXIT STATUS"), std::string::npos);
}

}  // namespace
}  // namespace relaybird
