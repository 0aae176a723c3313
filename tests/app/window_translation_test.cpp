// The form translator on the real window: keys, a change of language, and
// the English language file shipped with the program.
#include <gtest/gtest.h>

#include <QCheckBox>

#include "app/config_form.h"
#include "app/connect_edit.h"
#include "i18n/form_translator.h"
#include "i18n/lang_manager.h"
#include "i18n/translator.h"
#include "platform/exe_path.h"
#include "platform/text_encoding.h"
#include "qt_fixtures.h"
#include "relaybird/catalogue.h"
#include "relaybird/ini_file.h"
#include "test_support.h"
#include "tests/app/fixed_service_state.h"

namespace relaybird {
namespace {

using test::RemovePath;
using test::TTempDir;
using test::WriteFileBytes;

// Each test starts with no settings file beside the executable. SetUp creates the form list, the
// settings name and the language manager in that order, and TearDown frees them in reverse before
// it removes the ini files a test may have left.
class WindowTranslation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime folder named in the environment becomes this test's temporary folder.
    setenv("XDG_RUNTIME_DIR", Dir.Path().c_str(), 1);
    RemovePath(ExecutableDir() + "Relaybird.ini");
    CreateTransFormList();
    InitSettingsFileName();
    CreateLangManager();
  }
  void TearDown() override {
    FreeLangManager();
    FreeTransFormList();
    RemovePath(ExecutableDir() + "Relaybird.ini");
    RemovePath(ExecutableDir() + "default.ini");
  }
  // Builds the window with only the requested start modes and with a service state fixed at not
  // installed.
  std::unique_ptr<TfrmConfig> NewWindow(unsigned Bits = smConfig) {
    TStartModes Modes;
    if (Bits & smConfig) Modes.Include(smConfig);
    if (Bits & smMonitor) Modes.Include(smMonitor);
    return std::make_unique<TfrmConfig>(Modes, test::FixedServiceState(sscNotInstalled));
  }
  TTempDir Dir;
};

// The first file covers a title, an action caption and hint, a page, a label, a group, a status
// panel, a grid column, a menu item and a check box. Its lines for Name, Category, an unknown
// component and a column 9 must change nothing.
TEST_F(WindowTranslation, WindowSectionSetsTextsUnderTheirKeysAndAgainAfterAChange) {
  const std::string First = Dir.Path() + "Lang_first.ini";
  const std::string Second = Dir.Path() + "Lang_second.ini";
  WriteFileBytes(First,
                 "[frmConfig]\r\n"
                 "frmConfig.Caption=First caption\r\n"
                 "frmConfig.acSave.Caption=Save it\r\n"
                 "frmConfig.acSave.Hint=Save hint\r\n"
                 "frmConfig.tsCommon.Caption=Service\r\n"
                 "frmConfig.lblDelay.Caption=Delay\r\n"
                 "frmConfig.gbLog.Caption=Logging\r\n"
                 "frmConfig.sbrEvents.Panels_1.Text=Panel one\r\n"
                 "frmConfig.grdConn.Columns_1.Title.Caption=Server\r\n"
                 "frmConfig.mitService.Caption=Service menu\r\n"
                 "frmConfig.cbSystemLog.Caption=Copy errors\r\n"
                 "frmConfig.Name=Renamed\r\n"
                 "frmConfig.acSave.Category=Other\r\n"
                 "frmConfig.noSuchThing.Caption=Ignored\r\n"
                 "frmConfig.grdConn.Columns_9.Title.Caption=Ignored\r\n");
  WriteFileBytes(Second,
                 "[frmConfig]\r\n"
                 "frmConfig.acSave.Caption=Store\r\n"
                 "frmConfig.grdConn.Columns_1.Title.Caption=Host\r\n"
                 "frmConfig.sbrEvents.Panels_1.Text=Second panel\r\n");
  SetLanguageFile(First);
  auto Window = NewWindow();
  // The panel gets a text before translation, so the check below shows that the file's text
  // replaces a text already set.
  Window->sbrEvents->Panels[1].SetText("status");
  TranslateForm(*Window);
  EXPECT_EQ(Window->windowTitle().toStdString(), "First caption");
  EXPECT_EQ(Window->acSave->Caption(), "Save it");
  EXPECT_EQ(Window->acSave->Hint(), "Save hint");
  EXPECT_EQ(Window->pcItems->Object()->Caption(Window->tsCommon->Object()).toStdString(), "Service");
  EXPECT_EQ(Window->lblDelay->Object()->text().toStdString(), "Delay");
  EXPECT_EQ(Window->gbLog->Object()->title().toStdString(), "Logging");
  EXPECT_EQ(Window->sbrEvents->Panels[1].Text(), "Panel one");
  EXPECT_EQ(Window->grdConn->Model()->headerData(1, Qt::Horizontal).toString().toStdString(), "Server");
  EXPECT_EQ(Window->mitService->Object()->text().toStdString(), "Service menu");
  EXPECT_EQ(Window->cbSystemLog->Object()->text().toStdString(), "Copy errors");
  EXPECT_EQ(Window->Name(), "frmConfig");
  // Category stays "Main" even though the file sets it to "Other".
  EXPECT_EQ(Window->acSave->Category, "Main");
  // The tool button shows what its action says.
  EXPECT_EQ(Window->findChild<QToolButton*>("tbtSave")->text().toStdString(), "Save it");

  // ChangeLanguage translates the registered window again, without a new TranslateForm call.
  TransFormList->ChangeLanguage(Second);
  EXPECT_EQ(Window->acSave->Caption(), "Store");
  EXPECT_EQ(Window->grdConn->Model()->headerData(1, Qt::Horizontal).toString().toStdString(), "Host");
  EXPECT_EQ(Window->sbrEvents->Panels[1].Text(), "Second panel");
  // A text the second file does not hold keeps the first file's wording.
  EXPECT_EQ(Window->lblDelay->Object()->text().toStdString(), "Delay");
}

// Translating the same window twice registers it only once, and destroying it removes it from the
// list. The language change that follows names a file that does not exist, and it runs after the
// window is gone.
TEST_F(WindowTranslation, DestroyedWindowLeavesTheRegistry) {
  auto Window = NewWindow();
  TranslateForm(*Window);
  TranslateForm(*Window);
  EXPECT_EQ(TransFormList->Forms.size(), 1u);
  Window.reset();
  EXPECT_TRUE(TransFormList->Forms.empty());
  TransFormList->ChangeLanguage(Dir.Path() + "Lang_none.ini");
}

// Writes a language file into the manager's folder and recreates the manager, so the menu lists
// the file under its LANG Value. Triggering that item must check it, store the path under
// Languages/LangPath, translate the window and cstLang, and keep the active page.
TEST_F(WindowTranslation, LanguageMenuPicksAFileAndRetranslatesTheWindow) {
  ForceDirectories(TLangManager::LangsDir());
  const std::string Other = TLangManager::LangsDir() + "Lang_xx_TEST.ini";
  WriteFileBytes(Other,
                 "[LANG]\r\nValue=Test language\r\n[WORDS]\r\ncstLang=Sprache\r\n"
                 "[frmConfig]\r\nfrmConfig.acExit.Caption=Leave\r\n");
  FreeLangManager();
  CreateLangManager();
  auto Window = NewWindow();
  // The window is shown and moved to the database page, so the last check shows that switching
  // language leaves the active page alone.
  Window->show();
  Window->pcItems->Object()->SetActivePage(Window->tsDB->Object());
  QAction* Item = nullptr;
  for (QAction* Candidate : Window->pmLangs->Object()->actions())
    if (Candidate->text() == "Test language") Item = Candidate;
  ASSERT_NE(Item, nullptr);
  EXPECT_FALSE(Item->isChecked());
  Item->trigger();
  EXPECT_TRUE(Item->isChecked());
  EXPECT_EQ(TIniFile(SettingsFileName).ReadString("Languages", "LangPath", ""), Other);
  EXPECT_EQ(Window->acExit->Caption(), "Leave");
  EXPECT_EQ(cstLang, "Sprache");
  EXPECT_EQ(Window->btnLangs->Object()->text().toStdString(), "Sprache");
  EXPECT_EQ(Window->pcItems->Object()->ActivePage(), Window->tsDB->Object());
  // The window and its menu go first; the manager then leaves the menu alone.
  Window.reset();
  FreeLangManager();
  RemovePath(Other);
}

// A language file written for the original windows names the data fields
// of the tables; a column title of the file's own wins over its field.
TEST_F(WindowTranslation, DataFieldLabelsReachTheColumnTitles) {
  const std::string File = Dir.Path() + "Lang_carried.ini";
  WriteFileBytes(File,
                 "[frmConfig]\r\n"
                 "frmConfig.vtConnectServer.DisplayLabel=Server of the database\r\n"
                 "frmConfig.vtConnectHome.DisplayLabel=Client\r\n"
                 "frmConfig.grdConn.Columns_3.Title.Caption=Client home\r\n"
                 "frmConfig.cdsModulesLoaded.DisplayLabel=Switched on\r\n");
  SetLanguageFile(File);
  // Both modes are set, because the modules grid is checked as well.
  auto Window = NewWindow(smConfig | smMonitor);
  TranslateForm(*Window);
  // Title looks a column up by its field name, so each check holds wherever that column sits.
  const auto Title = [](TDBGrid* Grid, const char* Field) {
    return Grid->Model()->headerData(Grid->ColumnOf(Field), Qt::Horizontal).toString().toStdString();
  };
  EXPECT_EQ(Title(Window->grdConn, "Server"), "Server of the database");
  EXPECT_EQ(Title(Window->grdConn, "Home"), "Client home");
  // Fields the file does not name keep their built-in titles.
  EXPECT_EQ(Title(Window->grdConn, "User"), "Пользователь");
  EXPECT_EQ(Title(Window->grdModules, "Loaded"), "Switched on");
  EXPECT_EQ(Title(Window->grdModules, "Name"), "Модуль");
}

// Every missing key goes into one string, so a failure lists all of them together. Catalogue keys
// count as missing when their WORDS value is blank after trimming. Window keys are checked under
// frmConfig for each start mode, and a key already listed is not added a second time.
TEST_F(WindowTranslation, EnglishFileHoldsEveryCatalogueAndWindowKey) {
  const std::string English = std::string(RELAYBIRD_SOURCE_DIR) + "/Langs/Lang_en_US.ini";
  TIniFile File(English);
  EXPECT_EQ(File.ReadString("LANG", "Value", ""), "English");
  std::string Missing;
  for (const TCatalogueEntry& Entry : CatalogueEntries())
    if (Trim(File.ReadString("WORDS", Entry.Key, "")).empty()) Missing += std::string("WORDS ") + Entry.Key + "\n";
  TranslateConstants();
  for (unsigned Bits : {unsigned(smConfig), unsigned(smMonitor)}) {
    auto Window = NewWindow(Bits);
    for (const auto& [Key, Text] : TTranslatorComponents::TextKeys(*Window))
      if (File.ReadString("frmConfig", Key, "").empty() && Missing.find(Key + "=") == std::string::npos)
        Missing += Key + "=" + Text + "\n";
  }
  // The designed texts: the lists are refilled with data at creation.
  TfrmConnectEdit Editor;
  Editor.cbbOraHome->Object()->clear();
  Editor.cbbOraHome->Object()->addItem("Default");
  Editor.cbbServerName->Object()->clear();
  for (const auto& [Key, Text] : TTranslatorComponents::TextKeys(Editor))
    if (File.ReadString("frmConnectEdit", Key, "").empty()) Missing += Key + "=" + Text + "\n";
  EXPECT_EQ(Missing, "");
}

}  // namespace
}  // namespace relaybird
