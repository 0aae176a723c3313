// The configuration window driven through its actions and controls on the
// offscreen platform, with a service manager double.
#include "app/config_form.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTest>
#include <filesystem>
#include <mutex>

#include "i18n/lang_manager.h"
#include "i18n/translator.h"
#include "platform/exe_path.h"
#include "qt_fixtures.h"
#include "relaybird/catalogue.h"
#include "relaybird/ini_file.h"
#include "test_support.h"

namespace relaybird {
namespace {

using test::ReadFileBytes;
using test::RemovePath;
using test::TModalAnswerer;
using test::TTempDir;
using test::WriteFileBytes;

// Answers with a state set by the test and records the commands; the window
// asks from a worker thread, so the mutex guards both.
class TServiceControlDouble : public TServiceControl {
 public:
  // Owned jointly by the fixture and by the double that the window owns, so the test can still set
  // the answer and read the commands after the double has moved into the window. Queries counts
  // every answer, so a test can tell that a poll has run.
  struct TShared {
    std::mutex Lock;
    TServiceStateCode State = sscNotInstalled;
    std::vector<TServiceCommand> Commands;
    int Queries = 0;
  };
  explicit TServiceControlDouble(std::shared_ptr<TShared> Shared) : FShared(std::move(Shared)) {}
  TServiceStateCode QueryServiceState(const std::string&) override {
    std::lock_guard Guard(FShared->Lock);
    ++FShared->Queries;
    return FShared->State;
  }
  void SendServiceCommand(const std::string&, TServiceCommand Command) override {
    std::lock_guard Guard(FShared->Lock);
    FShared->Commands.push_back(Command);
  }

 private:
  std::shared_ptr<TShared> FShared;
};

// Copies only the smMonitor and smConfig bits into a TStartModes; any other bit is dropped. For
// example, smConfig | smMonitor gives a set with both.
TStartModes Modes(unsigned Bits) {
  TStartModes Result;
  if (Bits & smMonitor) Result.Include(smMonitor);
  if (Bits & smConfig) Result.Include(smConfig);
  return Result;
}

class ConfigWindow : public ::testing::Test {
 protected:
  // Each test gets its own runtime directory, and the settings file next to the executable is
  // removed, so a window starts from defaults unless the test writes that file first. The
  // translation list, the settings file name and the language manager are all set up before any
  // window is built.
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1);
    RemovePath(ExecutableDir() + "Relaybird.ini");
    CreateTransFormList();
    InitSettingsFileName();
    CreateLangManager();
    Shared = std::make_shared<TServiceControlDouble::TShared>();
  }
  // The window is destroyed before the language manager and the translation list it was built with
  // are freed.
  void TearDown() override {
    Window.reset();
    FreeLangManager();
    FreeTransFormList();
    RemovePath(ExecutableDir() + "Relaybird.ini");
  }

  // The state is set before the window is constructed, since construction may already query it.
  // The old window is destroyed before the new one is made, so two windows never exist at once.
  // The new double shares Shared with the fixture.
  TfrmConfig& Open(unsigned Bits, TServiceStateCode State = sscNotInstalled) {
    Shared->State = State;
    Window.reset();
    Window = std::make_unique<TfrmConfig>(Modes(Bits), std::make_unique<TServiceControlDouble>(Shared));
    Window->show();
    return *Window;
  }
  // Returns a copy taken under the lock, because the window's worker thread may append at the same
  // time.
  std::vector<TServiceCommand> Commands() {
    std::lock_guard Guard(Shared->Lock);
    return Shared->Commands;
  }
  // Raw bytes, so a test can check that the file is unchanged byte for byte.
  static std::string Ini() { return ReadFileBytes(ExecutableDir() + "Relaybird.ini"); }

  TTempDir Runtime;
  std::shared_ptr<TServiceControlDouble::TShared> Shared;
  std::unique_ptr<TfrmConfig> Window;
};

// Config alone hides the monitor tab and opens on the common tab. Monitor alone hides the
// configuration tabs, the toolbar buttons and the service menu. Both modes show everything and
// open on the monitor tab. In every mode Save starts disabled.
TEST_F(ConfigWindow, VisibilityOfEachMode) {
  struct TCase {
    unsigned Bits;
    bool MonitorTab, CommonTab, DbTab, Buttons, ServiceMenu;
    const char* ActivePage;
  };
  for (const TCase& Case : {TCase{smConfig, false, true, true, true, true, "tsCommon"},
                            TCase{smMonitor, false, false, false, false, false, "tsMonitor"},
                            TCase{smConfig | smMonitor, true, true, true, true, true, "tsMonitor"}}) {
    SCOPED_TRACE(Case.Bits);
    TfrmConfig& W = Open(Case.Bits);
    TPageControlWidget* Pages = W.pcItems->Object();
    EXPECT_EQ(Pages->TabVisible(W.tsMonitor->Object()), Case.MonitorTab);
    EXPECT_EQ(Pages->TabVisible(W.tsCommon->Object()), Case.CommonTab);
    EXPECT_EQ(Pages->TabVisible(W.tsDB->Object()), Case.DbTab);
    EXPECT_EQ(Pages->ActivePage()->objectName().toStdString(), Case.ActivePage);
    for (TToolButton* Button : {W.tbtInstall, W.tbtUninstall, W.tbtSave, W.tbrSep1, W.tbrSep2})
      EXPECT_EQ(Button->Visible(), Case.Buttons) << Button->Name();
    EXPECT_EQ(W.mitService->Object()->isVisible(), Case.ServiceMenu);
    EXPECT_EQ(W.mitSeparator1->Object()->isVisible(), Case.ServiceMenu);
    EXPECT_FALSE(W.btnLangs->Visible());
    EXPECT_EQ(W.windowTitle().toStdString(), "Настройка службы Relaybird");
    EXPECT_FALSE(W.acSave->Enabled());
  }
}

// A stored connect timeout of 0 is raised to 1 in both the spin box and the settings. That makes
// the window modified, so leaving asks whether to save, and the Cancel answer keeps it open.
TEST_F(ConfigWindow, StoredTimeoutConnectZeroIsShownAsOneAndAsksOnLeaving) {
  WriteFileBytes(ExecutableDir() + "Relaybird.ini", "[Service]\r\nTimeoutConnect=0\r\n");
  TfrmConfig& W = Open(smConfig);
  EXPECT_EQ(W.sedConnect->Object()->value(), 1);
  EXPECT_EQ(W.FSettings.TimeoutConnect, 1);
  EXPECT_TRUE(W.IsModified());
  TModalAnswerer Answerer({QMessageBox::Cancel});
  W.acExitExecute();
  ASSERT_EQ(Answerer.Boxes().size(), 1u);
  EXPECT_EQ(Answerer.Boxes()[0].Text, "Вы хотите сохранить внесенные изменения настроек?");
  EXPECT_EQ(Answerer.Boxes()[0].Caption, "Информация");
  EXPECT_FALSE(W.Closed());
}

TEST_F(ConfigWindow, KeyFilter) {
  struct TCase {
    const char* Text;
    char Key;
    bool Refused;
  };
  // The filter accepts a result of 1440 and refuses 1441 and 9995. It refuses comma, period and
  // minus, and lets 'x' through, since letters are not its concern.
  for (const TCase& Case : {TCase{"999", '5', true}, TCase{"144", '0', false}, TCase{"144", '1', true},
                            TCase{"1", ',', true}, TCase{"1", '.', true}, TCase{"", '-', true},
                            TCase{"", '7', false}, TCase{"12", 'x', false}}) {
    SCOPED_TRACE(std::string(Case.Text) + Case.Key);
    EXPECT_EQ(TfrmConfig::KeyRefused(Case.Text, QChar(Case.Key)), Case.Refused);
  }
  // Typed into the spin box, the 5 and the comma after "999" are dropped, the value stays 999, and
  // the edit enables Save.
  TfrmConfig& W = Open(smConfig);
  TSpinBox* Spin = W.sedDelay->Object();
  Spin->selectAll();
  QTest::keyClicks(Spin, "999");
  QTest::keyClick(Spin, Qt::Key_5, Qt::NoModifier);
  QTest::keyClick(Spin, Qt::Key_Comma, Qt::NoModifier);
  EXPECT_EQ(Spin->Text().toStdString(), "999");
  EXPECT_EQ(W.FSettings.TimeoutDelay, 999);
  EXPECT_TRUE(W.acSave->Enabled());
}

// A monitor-only window ignores the edits, the save action and the folder action. Its settings
// stay equal, Save stays disabled, ConfirmSave has nothing to ask, and the file is untouched.
TEST_F(ConfigWindow, WithoutConfigModeNothingChanges) {
  TfrmConfig& W = Open(smMonitor);
  const std::string Before = Ini();
  const TServiceSettings Settings = W.FSettings;
  W.edWinUser->Object()->setText("host\\other");
  W.sedDelay->Object()->setValue(77);
  W.acSaveExecute(W.acSave);
  // The answerer is armed, so any box or dialog would be answered instead of blocking; the zero
  // counts below prove that none opened.
  TModalAnswerer Answerer({QMessageBox::Ok}, ToQt(ExecutableDir()));
  W.acSelLogDirExecute();
  EXPECT_EQ(W.FSettings, Settings);
  EXPECT_FALSE(W.acSave->Enabled());
  EXPECT_TRUE(W.ConfirmSave());
  EXPECT_EQ(Answerer.Boxes().size(), 0u);
  EXPECT_EQ(Answerer.Dialogs(), 0);
  EXPECT_EQ(Ini(), Before);
}

TEST_F(ConfigWindow, FolderDialogTakesOnlyAnotherFolder) {
  TTempDir Folder;
  // The path has its trailing delimiters removed so that it matches what the dialog returns.
  const QString Chosen = ToQt(ExcludeTrailingPathDelimiters(Folder.Path()));
  TfrmConfig& W = Open(smConfig);
  W.edLogPath->Object()->setText(Chosen);
  // Save is disabled by hand, so only the dialog's result can enable it again.
  W.acSave->SetEnabled(false);
  {
    TModalAnswerer Answerer({QMessageBox::Ok}, Chosen);
    W.acSelLogDirExecute();
    EXPECT_EQ(Answerer.Dialogs(), 1);
  }
  // Choosing the folder that is already in the field is not a change.
  EXPECT_FALSE(W.acSave->Enabled());
  W.edTempDir->Object()->setText("/nowhere");
  W.acSave->SetEnabled(false);
  {
    TModalAnswerer Answerer({QMessageBox::Ok}, Chosen);
    W.acSelTempDirExecute();
  }
  EXPECT_EQ(W.edTempDir->Object()->text(), Chosen);
  EXPECT_EQ(W.FSettings.TempDir, ToStd(Chosen));
  EXPECT_TRUE(W.acSave->Enabled());
}

// With an unsaved edit, start, pause and exit each ask once, which gives three boxes. Cancel stops
// both the service command and the closing.
TEST_F(ConfigWindow, CancelKeepsTheWindowAndStartsNothing) {
  TfrmConfig& W = Open(smConfig, sscStopped);
  W.edWinUser->Object()->setText("host\\changed");
  TModalAnswerer Answerer({QMessageBox::Cancel});
  W.acStartExecute();
  W.acPauseExecute();
  W.acExitExecute();
  EXPECT_EQ(Answerer.Boxes().size(), 3u);
  EXPECT_TRUE(Commands().empty());
  EXPECT_FALSE(W.Closed());
}

// A Yes answer saves before acting; for a running service the pause action sends scRestart. Only
// the question box appears, with no reboot note after this save.
TEST_F(ConfigWindow, YesSavesBeforeTheCommandWithoutTheRebootNote) {
  TfrmConfig& W = Open(smConfig, sscRunning);
  W.edWinUser->Object()->setText("host\\changed");
  TModalAnswerer Answerer({QMessageBox::Yes});
  W.acPauseExecute();
  ASSERT_EQ(Answerer.Boxes().size(), 1u);
  EXPECT_EQ(Commands(), std::vector<TServiceCommand>{scRestart});
  EXPECT_EQ(TIniFile(SettingsFileName).ReadString("Service", "WinAccount", ""), "host\\changed");
}

// Saving through the action's trigger shows the reboot note only while the state is running or
// unknown. Save is disabled afterwards in every case.
TEST_F(ConfigWindow, RebootNoteOnlyWhileTheServiceRuns) {
  for (const auto& [State, Note] : {std::pair{sscRunning, true}, std::pair{sscUnknown, true},
                                    std::pair{sscStopped, false}, std::pair{sscNotInstalled, false}}) {
    SCOPED_TRACE(State);
    TfrmConfig& W = Open(smConfig, State);
    // The state's number goes into the path, so each freshly opened window gets a path that
    // differs from the one the previous case saved.
    W.edLogPath->Object()->setText(QString("/var/log/relaybird%1/").arg(State));
    TModalAnswerer Answerer;
    W.acSave->Object()->trigger();
    ASSERT_EQ(Answerer.Boxes().size(), Note ? 1u : 0u);
    if (Note) {
      EXPECT_EQ(Answerer.Boxes()[0].Text, "Для корректной работы службы необходимо перезагрузить компьютер.");
    }
    EXPECT_FALSE(W.acSave->Enabled());
  }
}

// Keys already in the section keep their place, and an unknown key survives. The window's own keys
// follow in the order checked below, and the other section is left byte for byte.
TEST_F(ConfigWindow, SaveWritesTheServiceKeys) {
  WriteFileBytes(ExecutableDir() + "Relaybird.ini",
                 "[Service]\r\nTimeoutReconnect=7\r\nOwnKey=kept\r\n[Connection]\r\nItem_0=0#A#B#00#C\r\n");
  TfrmConfig& W = Open(smConfig);
  // The value is read back later without the surrounding spaces. Changing this field alone is
  // enough to count as a modification.
  W.edMetricsAddress->Object()->setText(" 127.0.0.1:9464 ");
  EXPECT_TRUE(W.acSave->Enabled());
  EXPECT_TRUE(W.IsModified()) << "the metrics address alone";
  W.sedConnect->Object()->setValue(15);
  W.sedDelay->Object()->setValue(0);
  W.edWinUser->Object()->setText("host\\svc");
  W.edWinPass->Object()->setText("secret");
  W.edLogPath->Object()->setText("/logs/");
  W.edTempDir->Object()->setText("/temp/");
  W.edLeaseStatement->Object()->setText("select relaybird_lease(:INSTANCE, :SECONDS) from dual");
  // With an empty instance name, the field hints that the host name is used.
  EXPECT_EQ(W.edInstanceName->Object()->placeholderText().toStdString(), HostName()) << "empty means the host";
  W.edInstanceName->Object()->setText(" node-b ");
  W.sedLeaseSeconds->Object()->setValue(4);
  // The spin box clamps 4 up to its minimum of 5.
  EXPECT_EQ(W.sedLeaseSeconds->Object()->value(), 5) << "at least 5 seconds";
  W.sedLeaseSeconds->Object()->setValue(45);
  static_cast<QCheckBox*>(W.cbSystemLog->Object())->setChecked(true);
  W.acSaveExecute(nullptr);
  TIniFile Ini(SettingsFileName);
  std::vector<std::string> Keys;
  for (const auto& [Key, Value] : Ini.ReadSectionValues("Service")) Keys.push_back(Key);
  EXPECT_EQ(Keys, (std::vector<std::string>{"TimeoutReconnect", "OwnKey", "TimeoutConnect", "AccessSysLog",
                                            "AccessLogPath", "TimeoutDelay", "TempDir", "WinAccount", "WinPassword",
                                            "WinVersion", "LeaseStatement", "InstanceName", "LeaseSeconds",
                                            "MetricsAddress"}));
  EXPECT_EQ(LoadMetricsAddress(), "127.0.0.1:9464");
  TServiceSettings Stored;
  LoadServiceSettings(Stored);
  EXPECT_EQ(Stored.TimeoutConnect, 15);
  EXPECT_EQ(Stored.TimeoutDelay, 0);
  EXPECT_EQ(Stored.WinAccount, "host\\svc");
  EXPECT_EQ(Stored.WinPassword, "secret");
  // The file does not hold the password as typed, yet LoadServiceSettings returns it as typed.
  EXPECT_NE(Ini.ReadString("Service", "WinPassword", ""), "secret");
  EXPECT_EQ(Stored.AccessLogPath, "/logs/");
  EXPECT_EQ(Stored.TempDir, "/temp/");
  EXPECT_TRUE(Stored.AccessSysLog);
  EXPECT_EQ(Stored.TimeoutReconnect, 7);
  EXPECT_EQ(Ini.ReadString("Service", "OwnKey", ""), "kept");
  EXPECT_EQ(LoadLeaseStatement(), "select relaybird_lease(:INSTANCE, :SECONDS) from dual");
  EXPECT_EQ(LoadInstanceName(), "node-b");
  EXPECT_EQ(LoadLeaseSeconds(), 45);
  EXPECT_FALSE(W.edLeaseStatement->Object()->toolTip().isEmpty()) << "the page explains the statement";
  EXPECT_EQ(Ini.ReadString("Connection", "Item_0", ""), "0#A#B#00#C");
  // After the save the window is unmodified. Clearing the statement, or changing only the lease
  // length, marks it modified again.
  EXPECT_FALSE(W.IsModified());
  W.edLeaseStatement->Object()->setText("");
  EXPECT_TRUE(W.IsModified());
  W.edLeaseStatement->Object()->setText("select relaybird_lease(:INSTANCE, :SECONDS) from dual");
  W.sedLeaseSeconds->Object()->setValue(60);
  EXPECT_TRUE(W.IsModified()) << "the lease length alone";
}

TEST_F(ConfigWindow, EnablingTable) {
  struct TRow {
    TServiceStateCode Code;
    bool Start, Stop, Pause, Install, Uninstall;
  };
  TfrmConfig& W = Open(smConfig);
  // Running enables stop and pause; paused enables start and stop; stopped enables start and
  // uninstall; unknown enables only uninstall; not installed enables only install.
  for (const TRow& Row : {TRow{sscRunning, false, true, true, false, false},
                          TRow{sscPaused, true, true, false, false, false},
                          TRow{sscStopped, true, false, false, false, true},
                          TRow{sscUnknown, false, false, false, false, true},
                          TRow{sscNotInstalled, false, false, false, true, false}}) {
    SCOPED_TRACE(Row.Code);
    {
      // Locked, because a poll on the worker thread may be reading the state.
      std::lock_guard Guard(Shared->Lock);
      Shared->State = Row.Code;
    }
    // After the command the window asks for the state again and sets every action from the answer.
    W.DoServiceCommand(scStop);
    EXPECT_EQ(W.acStart->Enabled(), Row.Start);
    EXPECT_EQ(W.acStop->Enabled(), Row.Stop);
    EXPECT_EQ(W.acPause->Enabled(), Row.Pause);
    EXPECT_EQ(W.acInstall->Enabled(), Row.Install);
    EXPECT_EQ(W.acUninstall->Enabled(), Row.Uninstall);
    // The toolbar button follows its action's enabled state.
    EXPECT_EQ(W.findChild<QToolButton*>("tbtInstall")->isEnabled(), Row.Install);
  }
}

TEST_F(ConfigWindow, PollFollowsTheServiceWithoutBlocking) {
  TfrmConfig& W = Open(smMonitor, sscStopped);
  EXPECT_TRUE(W.acStart->Enabled());
  {
    std::lock_guard Guard(Shared->Lock);
    Shared->State = sscRunning;
  }
  // Waits up to 50 × 100 ms = 5 s. qWait keeps the event loop running, so the poll's answer can
  // arrive while the test waits, which is how the non-blocking behaviour is checked.
  for (int i = 0; i < 50 && !W.acStop->Enabled(); ++i) QTest::qWait(100);
  EXPECT_TRUE(W.acStop->Enabled());
  EXPECT_FALSE(W.acStart->Enabled());
  W.acStopExecute();
  EXPECT_EQ(Commands(), std::vector<TServiceCommand>{scStop});
}

TEST_F(ConfigWindow, APollStartedBeforeACommandIsNotApplied) {
  TfrmConfig& W = Open(smConfig, sscStopped);
  // The uninstall then runs a program that exits at once.
  W.FInstallerPath = "/bin/true";
  const auto Queries = [this] {
    std::lock_guard Guard(Shared->Lock);
    return Shared->Queries;
  };
  const int Before = Queries();
  // Starts a poll by hand instead of waiting for the timer.
  W.tmrStatusTimer();
  // The poll has its answer ("stopped") before the state changes.
  for (int i = 0; i < 100 && Queries() == Before; ++i) QTest::qWait(10);
  {
    std::lock_guard Guard(Shared->Lock);
    ASSERT_GT(Shared->Queries, Before);
    Shared->State = sscNotInstalled;
  }
  W.acUninstallExecute();
  // The uninstall applies the new state right away.
  EXPECT_TRUE(W.acInstall->Enabled());
  // The poll of before would be applied as soon as it is ready; every later
  // poll knows better.
  for (int i = 0; i < 20 && !W.acUninstall->Enabled(); ++i) {
    QTest::qWait(50);
    // Each round starts a fresh poll that sees the not-installed state. The loop ends early if the
    // stale answer ever re-enables uninstall.
    W.tmrStatusTimer();
  }
  EXPECT_FALSE(W.acUninstall->Enabled());
  EXPECT_TRUE(W.acInstall->Enabled());
}

TEST_F(ConfigWindow, AFailureWhileTheWindowIsBuiltIsShownAndTheWindowOpens) {
  // The caption and the message are taken in the current language before the language file is
  // switched.
  TranslateConstants();
  const std::string ErrorCaption = cstErrorStr;
  const std::string LoadError = cstConfigParamLoadError;
  // A language file that lacks the catalogue's keys, and a missing-phrases
  // file that cannot be written.
  TTempDir Dir;
  WriteFileBytes(Dir.Path() + "Lang_xx.ini", "[WORDS]\r\ncstLang=Sprache\r\n");
  SetLanguageFile(Dir.Path() + "Lang_xx.ini");
  LoadPhrases();
  const std::string Missing = ExecutableDir() + "default.ini";
  RemovePath(Missing);
  // A directory in place of default.ini makes writing the missing phrases fail.
  std::filesystem::create_directory(Missing);
  TModalAnswerer Answerer;
  TfrmConfig& W = Open(smConfig);
  // Removed at once, so that later tests can write the file again.
  RemovePath(Missing);
  ASSERT_EQ(Answerer.Boxes().size(), 1u);
  EXPECT_EQ(Answerer.Boxes()[0].Caption, ErrorCaption);
  // The box text is the load error, then CRLF, then the write error.
  EXPECT_TRUE(Answerer.Boxes()[0].Text.starts_with(LoadError + "\r\nUnable to write to " + Missing))
      << Answerer.Boxes()[0].Text;
  EXPECT_EQ(Answerer.Boxes()[0].Icon, QMessageBox::Critical);
  EXPECT_TRUE(W.isVisible());
  EXPECT_FALSE(W.acSave->Enabled());
}

// An account without a backslash shows the format error, switches to the common tab where the
// account is entered, leaves install enabled and does not start the status timer.
TEST_F(ConfigWindow, InstallWithoutBackslashShowsTheFormatBox) {
  TfrmConfig& W = Open(smConfig | smMonitor);
  W.FInstallerPath = ExecutableDir() + "installer-must-not-run";
  W.edWinUser->Object()->setText("nobackslash");
  TModalAnswerer Answerer;
  W.acInstallExecute();
  ASSERT_EQ(Answerer.Boxes().size(), 1u);
  EXPECT_EQ(Answerer.Boxes()[0].Caption, "Ошибка");
  EXPECT_EQ(Answerer.Boxes()[0].Text, cstConfigRightsFrmError);
  EXPECT_EQ(Answerer.Boxes()[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(W.pcItems->Object()->ActivePage(), W.tsCommon->Object());
  EXPECT_TRUE(W.acInstall->Enabled());
  EXPECT_FALSE(W.tmrStatus->Enabled());
}

TEST_F(ConfigWindow, UninstallStartsTheExecutableByItsFullPathWithoutWaiting) {
  TTempDir Dir;
  // The space in the name checks that the full path is passed as a single program name.
  const std::string Script = Dir.Path() + "fake installer";
  const std::string Out = Dir.Path() + "args";
  const std::string Go = Dir.Path() + "go";
  // The stand-in answers only once the test has looked (or after 30 s), and
  // its answer appears whole.
  WriteFileBytes(Script, "#!/bin/sh\nfor i in $(seq 600); do [ -e '" + Go + "' ] && break; sleep 0.05; done\n"
                         "echo \"$0 $*\" > '" + Out + ".part' && mv '" + Out + ".part' '" + Out + "'\n");
  // Replaces every permission bit with owner read, write and execute, so the script can run.
  std::filesystem::permissions(Script, std::filesystem::perms::owner_all);
  TfrmConfig& W = Open(smConfig, sscStopped);
  W.FInstallerPath = Script;
  W.acUninstallExecute();
  // The action returns before the child has written anything, which proves it did not wait for the
  // child.
  EXPECT_FALSE(W.acUninstall->Enabled());
  EXPECT_FALSE(std::filesystem::exists(Out));
  WriteFileBytes(Go, "");
  // Waits up to 30 s while the event loop keeps running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(Out); }, 30000));
  // "$0" shows the exact path that was started, followed by the two arguments.
  EXPECT_EQ(ReadFileBytes(Out), Script + " /uninstall /silent\n");
  // Nothing of it is left for this process to reap.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

// The first window holds the instance mutex, so a second window is refused. Destroying the first
// releases the mutex, and the second can then take it.
TEST_F(ConfigWindow, SecondInstanceRefused) {
  TfrmConfig& First = Open(smConfig);
  EXPECT_TRUE(First.AcquireInstanceMutex());
  TfrmConfig Second(Modes(smMonitor), std::make_unique<TServiceControlDouble>(Shared));
  EXPECT_FALSE(Second.AcquireInstanceMutex());
  Window.reset();
  EXPECT_TRUE(Second.AcquireInstanceMutex());
}

TEST_F(ConfigWindow, HidingWithoutNotificationAreaKeepsTheWindow) {
  // The offscreen platform has no notification area; the test relies on that.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  TfrmConfig& W = Open(smMonitor);
  W.acHideExecute();
  EXPECT_TRUE(W.isVisible());
  EXPECT_TRUE(W.acHide->Enabled());
}

TEST_F(ConfigWindow, HintsGoToPanelZeroAndPanelZeroFollowsTheWidth) {
  TfrmConfig& W = Open(smConfig);
  QStatusTipEvent Tip("Сохранить настройки");
  QApplication::sendEvent(&W, &Tip);
  EXPECT_EQ(W.sbrEvents->Panels[0].Text(), "Сохранить настройки");
  // Panel 0 takes the client width less 150, next to a 120 wide panel 1.
  EXPECT_EQ(W.sbrEvents->Panels[0].Width(), TfrmConfig::ClientWidth - 150);
  EXPECT_EQ(W.sbrEvents->Panels[1].Width(), 120);
}

TEST_F(ConfigWindow, FailedSaveShowsTheErrorAndKeepsTheValues) {
  TfrmConfig& W = Open(smConfig);
  W.edWinUser->Object()->setText("host\\kept");
  // A directory in place of the settings file refuses every write.
  RemovePath(SettingsFileName);
  std::filesystem::create_directory(SettingsFileName);
  TModalAnswerer Answerer;
  // rfind with position 0 below is a starts-with check on the save error text. The edited account
  // stays in the settings, and Save ends up disabled.
  W.acSaveExecute(W.acSave);
  RemovePath(SettingsFileName);
  ASSERT_EQ(Answerer.Boxes().size(), 1u);
  EXPECT_EQ(Answerer.Boxes()[0].Text.rfind("Ошибка сохранения параметров: ", 0), 0u);
  EXPECT_EQ(W.FSettings.WinAccount, "host\\kept");
  EXPECT_FALSE(W.acSave->Enabled());
}

}  // namespace
}  // namespace relaybird
