// Start and stop of the service object, its report and its folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/exe_path.h"
#include "relaybird/catalogue.h"
#include "relaybird/process_log.h"
#include "service_fixture.h"

namespace relaybird::test {
namespace {

class TLifecycleTest : public TServiceFixture {};

TEST_F(TLifecycleTest, TheStartReportsTheSettingsAndEachConnectionButNoPassword) {
  Install("rb_recorder");
  Configure(2, 1, 10, {ConnectionEntry("KOBALTIX_DOWN", "kobaltix5_intake")}, {"RECORDER"});
  Start();
  const std::vector<std::string> Lines = LogLines();
  ASSERT_EQ(Lines.size(), 9u);
  EXPECT_EQ(Lines[2], "Каталог хранения логов: " + LogDir.Path());
  EXPECT_EQ(Lines[3], "Системные ошибки: False");
  EXPECT_EQ(Lines[4], "Период проверки соединения с базой: 1 минут");
  EXPECT_EQ(Lines[5], "Задержка запуска: 2 минут");
  EXPECT_EQ(Lines[6], "[#0] Соединение с сервером: KOBALTIX_DOWN");
  EXPECT_EQ(Lines[7], "[#0] Соединение по схеме: kobaltix5_intake");
  EXPECT_EQ(Lines[8], "[#0] Пользователь: kobaltix5");
  Stop();
  // After Stop, the last line is the shutdown line, and the service keeps neither modules nor a
  // timer queue.
  EXPECT_EQ(LogLines().back(), "Завершение работы службы Relaybird");
  EXPECT_EQ(Service->Modules(), nullptr);
  EXPECT_EQ(Service->TimerQueue(), nullptr);
}

TEST_F(TLifecycleTest, EachNamedServiceGetsAnEmptiedTemporaryFolder) {
  Install("rb_recorder");
  Install("rb_unnamed_service");
  // No module is switched on, and no connection is configured.
  Configure(2, 1, 10, {}, {});
  const std::string Temp = LogDir.Path() + "Temp/";
  // ALPHA is filled before the start with a file at top level and one in a subfolder.
  std::filesystem::create_directories(Temp + "ALPHA/sub");
  WriteFileBytes(Temp + "ALPHA/a.txt", "a");
  WriteFileBytes(Temp + "ALPHA/sub/b.txt", "b");
  Start();
  EXPECT_EQ(Service->TempDirectory(), Temp);
  EXPECT_FALSE(std::filesystem::exists(Temp + "ALPHA/a.txt"));
  EXPECT_FALSE(std::filesystem::exists(Temp + "ALPHA/sub/b.txt"));
  // The clean-out removes files but keeps folders: sub stays behind, empty.
  EXPECT_TRUE(std::filesystem::is_directory(Temp + "ALPHA/sub"));
  EXPECT_TRUE(std::filesystem::is_directory(Temp + "BETA")) << "created for a module that is off too";
  std::size_t Entries = 0;
  // Counts only subfolders of Temp: ALPHA and BETA.
  for (const auto& Entry : std::filesystem::directory_iterator(Temp)) Entries += Entry.is_directory();
  EXPECT_EQ(Entries, 2u) << "no folder for an unnamed service";
}

// The temporary folder may be shared (/tmp) while the service runs as root:
// what a link or an odd file name points at stays.
TEST_F(TLifecycleTest, TheCleanOutStaysInsideTheTemporaryFolder) {
  namespace fs = std::filesystem;
  Install("rb_recorder");
  Configure(2, 1, 10, {}, {});
  const std::string Temp = LogDir.Path() + "Temp/";
  const std::string Outside = LogDir.Path() + "outside/";
  fs::create_directories(Temp + "ALPHA");
  fs::create_directories(Outside + "dir");
  WriteFileBytes(Outside + "dir/kept.txt", "kept");
  WriteFileBytes(Outside + "kept.txt", "kept");
  // A link inside ALPHA to a folder outside; next, a file whose name holds a line break followed
  // by kept.txt; then BETA itself as a link to Outside.
  fs::create_directory_symlink(Outside + "dir", Temp + "ALPHA/link");
  WriteFileBytes(Temp + "ALPHA/x\nkept.txt", "x");
  fs::create_directory_symlink(Outside, Temp + "BETA");
  const fs::path Working = fs::current_path();
  // With the working folder at Outside, a relative kept.txt would name the file there, and that
  // file must survive; the folder is restored right after the start.
  fs::current_path(Outside);
  Start();
  fs::current_path(Working);
  EXPECT_TRUE(fs::exists(Outside + "dir/kept.txt"));
  EXPECT_TRUE(fs::exists(Outside + "kept.txt"));
  // The link inside ALPHA is removed as a link, while its target's file stays.
  EXPECT_FALSE(fs::exists(Temp + "ALPHA/link"));
  EXPECT_FALSE(fs::exists(Temp + "ALPHA/x\nkept.txt"));
  // BETA stays a link, and nothing under Outside is removed through it.
  EXPECT_TRUE(fs::is_symlink(Temp + "BETA"));
}

TEST_F(TLifecycleTest, ABlankTemporaryFolderSettingMeansTempBesideTheProgram) {
  // TempDir holds only blanks. A start delay of 5 minutes gives the connection timer 5 × 60000 =
  // 300000 ms.
  WriteSettings("[Service]\nAccessLogPath=" + LogDir.Path() + "\nTempDir=  \nTimeoutDelay=5\n");
  Start();
  EXPECT_EQ(Service->TempDirectory(), ExecutableDir() + "Temp/");
  EXPECT_EQ(Service->tmrOraConnection.Interval(), 300000);
  EXPECT_TRUE(Service->tmrOraConnection.Enabled());
}

TEST_F(TLifecycleTest, TheInstallHookWritesTheDescriptionOrLogsAMissingUnit) {
  Configure(2, 1, 10, {}, {});
  // Built but never started, so no settings are read.
  Service = std::make_unique<TRelaybirdSrv>(Loop);
  const std::string Unit = LogDir.Path() + "RelaybirdSrv.service";
  WriteFileBytes(Unit, "[Unit]\nDescription=Relaybird\n\n[Service]\nType=notify\n");
  Service->ServiceAfterInstall(Unit);
  EXPECT_EQ(ReadFileBytes(Unit),
            "[Unit]\nDescription=Служба рассылки сообщений Orvanta+\n\n[Service]\nType=notify\n");
  // A language file's text: a line break in it must not add lines to root's unit.
  const std::string Kept = cstServiceDesc;
  // The text holds LF, CRLF and a percent sign.
  cstServiceDesc = "Mail\n[Service]\r\nExecStartPre=+/tmp/payload 100%";
  Service->ServiceAfterInstall(Unit);
  cstServiceDesc = Kept;
  // Each CR and LF became a space, so CRLF gives two spaces, and % is doubled; the unit keeps its
  // original lines.
  EXPECT_EQ(ReadFileBytes(Unit),
            "[Unit]\nDescription=Mail [Service]  ExecStartPre=+/tmp/payload 100%%\n\n[Service]\nType=notify\n");
  // A missing unit file is logged as an error.
  Service->ServiceAfterInstall(LogDir.Path() + "missing.service");
  // Nothing is read before the start: the log lies beside the program.
  const std::string Log = ReadFileBytes(ProcessLogFileName(Service.get(), "", ""));
  // Removed, so no log stays behind beside the program.
  RemovePath(ProcessLogFileName(Service.get(), "", ""));
  EXPECT_TRUE(Log.ends_with("]  Ошибка установки сервиса:  не найдена ветка реестра\r\n")) << Log;
}

}  // namespace
}  // namespace relaybird::test
