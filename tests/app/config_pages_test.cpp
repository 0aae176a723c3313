// The database page with its connection editor against the PostgreSQL test
// database, and the modules page with the module settings pages of real
// module libraries, driven on the offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/config_form.h"
#include "app/connect_edit.h"
#include "database_fixture.h"
#include "db/connection_test.h"
#include "db/ora_client_homes.h"
#include "i18n/lang_manager.h"
#include "i18n/translator.h"
#include "platform/exe_path.h"
#include "qt_fixtures.h"
#include "relaybird/catalogue.h"
#include "relaybird/ini_file.h"
#include "relaybird/scrambler.h"
#include "test_support.h"
#include "tests/app/fixed_service_state.h"

namespace relaybird {
namespace {

using test::ReadFileBytes;
using test::RemovePath;
using test::TModalAnswerer;
using test::TTempDir;
using test::WriteFileBytes;

using TDialogDriver = test::TDialogDriver<TfrmConnectEdit>;

// Fills the connection editor the way a user would and confirms it with OK. It selects the
// PostgreSQL home first and only then sets the server text, user and password. The TDialogDriver
// callbacks pass it the dialog that the add action opens modally.
void Fill(TfrmConnectEdit& Dialog, const char* Server, const std::string& User, const std::string& Password) {
  Dialog.cbbOraHome->Object()->setCurrentIndex(test::PostgresHomeIndex());
  Dialog.cbbServerName->Object()->setCurrentText(Server);
  Dialog.edtUser->Object()->setText(ToQt(User));
  Dialog.edtPassword->Object()->setText(ToQt(Password));
  Dialog.btnOK->Object()->click();
}

// Builds the text that Relaybird.ini holds for one connection: home index, server, user, scrambled
// password and schema, joined by '#' in that order. Tests use it to write the ini file by hand and
// to compare against what the window saves, so it must match the window's own layout.
std::string Stored(const TConnectionSettings& S) {
  return std::to_string(S.OraHome) + "#" + S.OraServer + "#" + S.OraUser + "#" + ScrambleText(S.OraPassword, ScrambleKey) +
         "#" + S.OraSchema;
}

// Each test starts with no Relaybird.ini beside the executable and an empty Protocols directory.
// TearDown removes both again, together with the mail frame library.
class ConfigPages : public test::TOdbcConfigTest {
 protected:
  void SetUp() override {
    test::TOdbcConfigTest::SetUp();
    // When the base fixture marks the test skipped, nothing else is prepared.
    if (IsSkipped()) return;
    // Points the runtime directory at a temporary directory that belongs to this test.
    setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1);
    RemovePath(ExecutableDir() + "Relaybird.ini");
    std::filesystem::remove_all(ExecutableDir() + "Protocols");
    std::filesystem::create_directories(ExecutableDir() + "Protocols");
    // The form list and the language manager are created here and freed in reverse order in
    // TearDown. The messages the tests expect are the Russian texts that these translated
    // constants give.
    CreateTransFormList();
    InitSettingsFileName();
    CreateLangManager();
    TranslateConstants();
  }
  void TearDown() override {
    // The window goes first, so its settings pages and module libraries end before the language
    // manager is freed and the files are removed.
    Window.reset();
    FreeLangManager();
    FreeTransFormList();
    RemovePath(ExecutableDir() + "Relaybird.ini");
    RemovePath(MailFrameLibrary());
    std::filesystem::remove_all(ExecutableDir() + "Protocols");
  }
  // Only the smMonitor and smConfig bits of the mask are turned into start modes. The service
  // state is fixed at stopped. Any previous window is destroyed before the new one is built, so
  // two windows never exist at once. The returned reference lasts until the next Open or
  // Window.reset.
  TfrmConfig& Open(unsigned Bits) {
    TStartModes Modes;
    if (Bits & smMonitor) Modes.Include(smMonitor);
    if (Bits & smConfig) Modes.Include(smConfig);
    Window.reset();
    Window = std::make_unique<TfrmConfig>(Modes, test::FixedServiceState(sscStopped));
    Window->show();
    return *Window;
  }
  static void AddModule(const std::string& Path) {
    // copy_file without overwrite fails if the file is already there. Callers therefore rely on
    // Protocols having been emptied first.
    std::filesystem::copy_file(Path, ExecutableDir() + "Protocols/" + std::filesystem::path(Path).filename().string());
  }
  // The e-mail module with its settings page's library beside the program,
  // as an installation has them.
  static void AddMailModule() {
    AddModule(std::string(RELAYBIRD_PROTOCOLS_DIR) + "/mail.so");
    // The frame library is placed beside the executable, outside Protocols, so SetUp does not
    // clear it. Overwrite is allowed, and TearDown removes it.
    std::filesystem::copy_file(RELAYBIRD_MAIL_FRAME, MailFrameLibrary(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  static std::string MailFrameLibrary() { return ExecutableDir() + "librelaybird_mail_frame.so"; }
  // Builds a fresh TIniFile on each call, so reads show what the window has just written to disk.
  static TIniFile Ini() { return TIniFile(ExecutableDir() + "Relaybird.ini"); }

  // A per-test temporary directory; ModulePages also keeps its call record here.
  TTempDir Runtime;
  std::unique_ptr<TfrmConfig> Window;
};

// Checks the editor's lists, then its validation, then what it returns when accepted.
TEST_F(ConfigPages, EditorListsHomesAndAliasesAndChecksInOrder) {
  TfrmConnectEdit Dialog;
  const TOraClientHomes& Homes = OraClientHomes();
  QComboBox* HomeBox = Dialog.cbbOraHome->Object();
  // One home entry per name in OraClientHomes, with index 0 selected at first.
  ASSERT_EQ(HomeBox->count(), static_cast<int>(Homes.Names.size()));
  EXPECT_EQ(HomeBox->currentIndex(), 0);
  const int Pg = test::PostgresHomeIndex();
  EXPECT_EQ(HomeBox->itemText(Pg).toStdString(), "[" + std::to_string(Pg) + "] PostgreSQL Unicode (default)");
  HomeBox->setCurrentIndex(Pg);
  Dialog.FillServerList();
  QStringList Aliases;
  for (int I = 0; I < Dialog.cbbServerName->Object()->count(); ++I) Aliases << Dialog.cbbServerName->Object()->itemText(I);
  EXPECT_TRUE(Aliases.contains("KOBALTIX"));
  EXPECT_TRUE(Aliases.contains("DEFAULT"));
  QStringList Sorted = Aliases;
  Sorted.sort(Qt::CaseInsensitive);
  Sorted.removeDuplicates();
  // Comparing with a sorted, de-duplicated copy checks both the order and uniqueness. One
  // duplicate alias would make Sorted shorter, and the lists would differ.
  EXPECT_EQ(Aliases, Sorted);
  for (const QString& Alias : Aliases) EXPECT_EQ(Alias, Alias.toUpper());

  // NoServer empties the server box. Each case uses a fresh dialog, so no value from an earlier
  // case carries over.
  struct TCase {
    const char* User;
    const char* Password;
    bool NoServer;
    std::string Message;
  };
  const std::string Missing = "Отсутствует обязательный параметр соединения: ";
  // Missing server, a user of blanks only, and an empty password. Each should give exactly one
  // error box naming the missing parameter.
  for (const TCase& Case : {TCase{"kobaltix5", "x", true, Missing + "сервер БД"},
                            TCase{"   ", "x", false, Missing + "пользователь"},
                            TCase{"kobaltix5", "", false, Missing + "пароль"}}) {
    SCOPED_TRACE(Case.Message);
    TfrmConnectEdit Checked;
    if (Case.NoServer) Checked.cbbServerName->Object()->clear();
    Checked.edtUser->Object()->setText(Case.User);
    Checked.edtPassword->Object()->setText(Case.Password);
    // Collects the message boxes shown while it lives, so the validation error does not block the
    // test.
    TModalAnswerer Answerer;
    // Calls the OK handler directly. A failed check leaves the dialog not accepted.
    Checked.btnOKClick();
    ASSERT_EQ(Answerer.Boxes().size(), 1u);
    EXPECT_EQ(Answerer.Boxes()[0].Text, Case.Message);
    EXPECT_EQ(Answerer.Boxes()[0].Caption, "Ошибка");
    EXPECT_NE(Checked.result(), QDialog::Accepted);
  }
  // Blanks are a password; the user is also the schema.
  Dialog.cbbServerName->Object()->setCurrentText("KOBALTIX");
  Dialog.edtUser->Object()->setText("Someone");
  Dialog.edtPassword->Object()->setText("  ");
  Dialog.btnOKClick();
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Dialog.Result.OraPassword, "  ");
  EXPECT_EQ(Dialog.Result.OraSchema, "Someone");
  EXPECT_EQ(Dialog.Result.OraServer, "KOBALTIX");
  // The home is stored as the combo index that was selected.
  EXPECT_EQ(Dialog.Result.OraHome, Pg);
}

// EditConnectionDialog returns true only when a value actually changed.
TEST_F(ConfigPages, EditDialogReportsOnlyChanges) {
  TConnectionSettings Settings = test::FixtureSettings();
  Settings.OraServer = "kobaltix";
  {
    TfrmConnectEdit Dialog;
    Dialog.PrefillForEdit(Settings);
    // The lower-case "kobaltix" is matched to the alias regardless of case and shown as
    // "KOBALTIX".
    EXPECT_EQ(Dialog.cbbServerName->Object()->currentText(), "KOBALTIX");
    TConnectionSettings Unknown = Settings;
    Unknown.OraHome = 99;
    Unknown.OraServer = "NO_SUCH_ALIAS";
    TfrmConnectEdit Other;
    // Home 99 does not exist and falls back to index 0. The unknown alias is not put into the box.
    Other.PrefillForEdit(Unknown);
    EXPECT_EQ(Other.cbbOraHome->Object()->currentIndex(), 0);
    EXPECT_NE(Other.cbbServerName->Object()->currentText(), "NO_SUCH_ALIAS");
  }
  Settings.OraServer = "KOBALTIX";
  // Starts non-empty to show that an unchanged OK clears it.
  std::string Home = "left over";
  {
    TDialogDriver Driver([](TfrmConnectEdit& D) { D.btnOK->Object()->click(); });
    // OK with nothing changed counts as no change. The caption shows the dialog opened for
    // editing.
    EXPECT_FALSE(EditConnectionDialog(Settings, Home));
    EXPECT_EQ(Driver.Caption, "Соединение с базой данных [изменение]");
  }
  EXPECT_EQ(Home, "");
  {
    // Escape closes the dialog without accepting it, which also reports no change.
    TDialogDriver Driver([](TfrmConnectEdit& D) { QTest::keyClick(D.edtUser->Object(), Qt::Key_Escape); });
    EXPECT_FALSE(EditConnectionDialog(Settings, Home));
  }
  const TConnectionSettings Before = Settings;
  {
    TDialogDriver Driver([](TfrmConnectEdit& D) {
      D.edtPassword->Object()->setText(D.edtPassword->Object()->text().toLower());
      D.btnOK->Object()->click();
    });
    // Lower-casing the password is an edit. Settings receives the new password, and Home receives
    // the formatted text of the home index.
    EXPECT_TRUE(EditConnectionDialog(Settings, Home));
  }
  EXPECT_EQ(Settings.OraPassword, QString::fromStdString(Before.OraPassword).toLower().toStdString());
  EXPECT_EQ(Home, FormatOracleHome(Before.OraHome));
}

TEST_F(ConfigPages, DatabasePageAddsTestsEditsDeletesAndSaves) {
  TConnectionSettings Good = test::FixtureSettings();
  TConnectionSettings Bad = Good;
  Bad.OraPassword = "wrong";
  // Two stored connections that differ only in the password. Lines end in CRLF, the way the ini
  // layout is written elsewhere in this file.
  WriteFileBytes(ExecutableDir() + "Relaybird.ini",
                 "[Connection]\r\nItem_0=" + Stored(Good) + "\r\nItem_1=" + Stored(Bad) + "\r\n");
  TfrmConfig& W = Open(smConfig);
  ASSERT_EQ(W.vtConnect->rowCount(), 2);
  // Each row's status comes from trying the connection when the page loads. Row 0 connects; row 1
  // has the wrong password.
  EXPECT_TRUE(W.ConnectionStatus(0));
  EXPECT_FALSE(W.ConnectionStatus(1));
  EXPECT_EQ(W.vtConnect->item(0, 3)->text().toStdString(), FormatOracleHome(Good.OraHome));
  EXPECT_FALSE(W.IsModified());
  // Action states are only brought up to date by UpdateActions, so it runs before Enabled is read.
  W.alConfig->UpdateActions();
  EXPECT_TRUE(W.acConnect->Enabled());
  EXPECT_TRUE(W.actDBDel->Enabled());

  // The status column is drawn as pictures: green for row 0, red for row 1.
  W.pcItems->Object()->SetActivePage(W.tsDB->Object());
  QTableView* View = W.grdConn->Object();
  const QImage Shot = View->viewport()->grab().toImage();
  // Samples the status cell at its horizontal centre, 4 pixels below its top edge. For example, a
  // cell with left 0, top 20 and width 24 gives the pixel (12, 24).
  const auto CellColour = [&](int Row) {
    const QRect Cell = View->visualRect(W.vtConnect->index(Row, 0));
    // Inside the round badge, clear of its mark.
    return Shot.pixelColor(Cell.left() + Cell.width() / 2, Cell.top() + 1 + 3);
  };
  EXPECT_GT(CellColour(0).green(), CellColour(0).red());
  EXPECT_GT(CellColour(1).red(), CellColour(1).green());

  {
    // Tests the failing row first and then the good one, so the boxes arrive as error followed by
    // success.
    TModalAnswerer Answerer;
    View->setCurrentIndex(W.vtConnect->index(1, 0));
    W.acConnectExecute();
    View->setCurrentIndex(W.vtConnect->index(0, 0));
    W.acConnectExecute();
    ASSERT_EQ(Answerer.Boxes().size(), 2u);
    EXPECT_EQ(Answerer.Boxes()[0].Text,
              "Ошибка при соединении с БД: неверный пароль или имя пользователя! Доступ запрещен.");
    EXPECT_EQ(Answerer.Boxes()[0].Caption, "Ошибка");
    EXPECT_EQ(Answerer.Boxes()[1].Text, "Соединение успешно!");
    EXPECT_EQ(Answerer.Boxes()[1].Caption, "Информация");
  }

  {
    // The new row is tested as soon as it is added. Adding marks the connections changed and
    // enables Save.
    TDialogDriver Driver([&](TfrmConnectEdit& D) { Fill(D, "KOBALTIX", Good.OraUser, Good.OraPassword); });
    W.actDBAddExecute();
    EXPECT_EQ(Driver.Caption, "Соединение с базой данных [новое]");
  }
  ASSERT_EQ(W.vtConnect->rowCount(), 3);
  EXPECT_TRUE(W.ConnectionStatus(2));
  EXPECT_TRUE(W.FConnectionsChanged);
  EXPECT_TRUE(W.acSave->Enabled());
  EXPECT_TRUE(W.IsModified());

  // A user whose schema holds no settings table: the row turns red.
  View->setCurrentIndex(W.vtConnect->index(2, 0));
  {
    // The password holds ';', '{', '}', '=' and a space, all characters that matter in ODBC
    // connection strings, and it must still reach the server intact.
    TDialogDriver Driver([](TfrmConnectEdit& D) {
      D.edtUser->Object()->setText("kobaltix5_quote");
      D.edtPassword->Object()->setText("p;w}d{=x y");
      D.btnOK->Object()->click();
    });
    W.actDBEditExecute();
  }
  EXPECT_FALSE(W.ConnectionStatus(2));
  EXPECT_EQ(W.vtConnect->item(2, 2)->text(), "kobaltix5_quote");
  std::string Schema;
  // Testing the row directly gives the schema error. This tells the missing settings table apart
  // from a bad password.
  EXPECT_FALSE(TestConnection(*W.ConnectionItem(2), Schema));
  EXPECT_EQ(Schema, "Ошибка при соединении с БД: проверьте правильность схемы соединения!");

  // Deleting row 0 leaves Bad and the edited row. Saving renumbers them as Item_0 and Item_1.
  View->setCurrentIndex(W.vtConnect->index(0, 0));
  W.actDBDelExecute();
  ASSERT_EQ(W.vtConnect->rowCount(), 2);
  W.acSaveExecute(nullptr);
  EXPECT_FALSE(W.IsModified());
  TConnectionSettings Edited = Good;
  // The editor copies the user into the schema, so the expected record does the same.
  Edited.OraUser = Edited.OraSchema = "kobaltix5_quote";
  Edited.OraPassword = "p;w}d{=x y";
  // ReadSectionValues returns ordered pairs, so this checks the order and the numbering as well as
  // the values.
  EXPECT_EQ(Ini().ReadSectionValues("Connection"),
            (std::vector<std::pair<std::string, std::string>>{{"Item_0", Stored(Bad)}, {"Item_1", Stored(Edited)}}));

  // Confirmed without a change: nothing moves.
  {
    // After the save, an edit confirmed without any change leaves the changed flag unset.
    TDialogDriver Driver([](TfrmConnectEdit& D) { D.btnOK->Object()->click(); });
    W.actDBEditExecute();
  }
  EXPECT_FALSE(W.FConnectionsChanged);

  // Unsaved connections ask on leaving, and a refresh drops them.
  {
    // This alias does not connect, so the new row shows as failed.
    TDialogDriver Driver([&](TfrmConnectEdit& D) { Fill(D, "KOBALTIX_DOWN", Good.OraUser, Good.OraPassword); });
    W.actDBAddExecute();
  }
  ASSERT_EQ(W.vtConnect->rowCount(), 3);
  EXPECT_FALSE(W.ConnectionStatus(2));
  {
    // Cancel answers the save question, and the window stays open.
    TModalAnswerer Answerer({QMessageBox::Cancel});
    W.acExitExecute();
    ASSERT_EQ(Answerer.Boxes().size(), 1u);
    EXPECT_EQ(Answerer.Boxes()[0].Text, "Вы хотите сохранить внесенные изменения настроек?");
  }
  EXPECT_FALSE(W.Closed());
  // The refresh reloads the two saved rows from the ini file, dropping the unsaved third one and
  // clearing the modified state.
  W.acRefreshExecute();
  EXPECT_EQ(W.vtConnect->rowCount(), 2);
  EXPECT_FALSE(W.IsModified());

  // Each delete shifts the rows up, so row 0 is selected every time.
  for (int Left = 2; Left > 0; --Left) {
    View->setCurrentIndex(W.vtConnect->index(0, 0));
    W.actDBDelExecute();
  }
  W.alConfig->UpdateActions();
  // With no rows, every action that needs a selected connection is disabled, while adding stays
  // enabled.
  for (TAction* Action : {W.acConnect, W.actDBEdit, W.actDBDel}) EXPECT_FALSE(Action->Enabled()) << Action->Name();
  EXPECT_TRUE(W.actDBAdd->Enabled());
}

// Adds a call record in the runtime directory. The tests read it back through Calls and look for
// entries such as "rb_framed|DoneFrame".
class ModulePages : public ConfigPages {
 protected:
  void SetUp() override {
    ConfigPages::SetUp();
    setenv("RB_RECORD_FILE", (Runtime.Path() + "calls.txt").c_str(), 1);
  }
  // The fault variables stay set while the base TearDown destroys the window, and are cleared only
  // afterwards.
  void TearDown() override {
    ConfigPages::TearDown();
    for (const char* Name : {"RB_RECORD_FILE", "RB_FAULT_FrameCreate", "RB_FAULT_DoneFrame", "RB_FAULT_ONLY"})
      unsetenv(Name);
  }
  std::string Calls() { return ReadFileBytes(Runtime.Path() + "calls.txt"); }
  // Matches on "/" plus the name, so "mail.so" does not match a longer name that ends the same
  // way. Returns -1 when no row matches.
  static int RowOf(TfrmConfig& W, const std::string& ShortFile) {
    for (int Row = 0; Row < W.vtModules->rowCount(); ++Row)
      if (W.ModuleFile(Row).ends_with("/" + ShortFile)) return Row;
    return -1;
  }
  // Finds a tab by its object name, or returns nullptr when there is none.
  static QWidget* Page(TfrmConfig& W, const char* Name) { return W.pcItems->Object()->FindPage(Name); }
};

TEST_F(ModulePages, ListSwitchAndSettingsPageLifecycle) {
  AddModule(std::string(RB_TEST_MODULE_DIR) + "rb_framed.so");
  AddMailModule();
  WriteFileBytes(ExecutableDir() + "Relaybird.ini", "[FRAMED]\r\nValue=stored\r\n");
  TfrmConfig& W = Open(smConfig | smMonitor);
  ASSERT_EQ(W.vtModules->rowCount(), 2);
  const int Mail = RowOf(W, "mail.so"), Framed = RowOf(W, "rb_framed.so");
  ASSERT_GE(Mail, 0);
  ASSERT_GE(Framed, 0);
  // Neither module is loaded yet, because the ini file has no Protocols section.
  EXPECT_EQ(W.vtModules->item(Framed, 1)->text().toStdString(), "Не загружен");

  // Selecting a row fills the detail fields from that module: icon, short file name, description
  // and full path.
  W.grdModules->Object()->setCurrentIndex(W.vtModules->index(Mail, 0));
  EXPECT_FALSE(W.imgModuleIcon->pixmap().isNull());
  EXPECT_EQ(W.dbtShortFile->text(), "mail.so");
  EXPECT_FALSE(W.dbmDesc->toPlainText().isEmpty());
  EXPECT_TRUE(W.dbmFile->toPlainText().endsWith("/Protocols/mail.so"));

  W.grdModules->Object()->setCurrentIndex(W.vtModules->index(Framed, 0));
  W.alConfig->UpdateActions();
  EXPECT_TRUE(W.acLoad->Enabled());
  EXPECT_FALSE(W.acUnload->Enabled());
  // Loading writes the Protocols switch to the ini file at once. It is not a pending change, so
  // Save stays disabled.
  W.acLoadExecute();
  EXPECT_EQ(Ini().ReadString("Protocols", "FRAMED", ""), "1");
  EXPECT_EQ(W.vtModules->item(Framed, 1)->text().toStdString(), "Загружен");
  EXPECT_FALSE(W.acSave->Enabled());
  {
    // What the service's manager reads at its next start.
    TModuleManager Service;
    ASSERT_NE(Service.FindModule("rb_framed.so"), nullptr);
    EXPECT_TRUE(Service.FindModule("rb_framed.so")->Loaded());
    EXPECT_FALSE(Service.FindModule("mail.so")->Loaded());
  }
  W.alConfig->UpdateActions();
  EXPECT_TRUE(W.acUnload->Enabled());

  // One page for service ALPHA, none for BETA, one for MAIL.
  ASSERT_EQ(W.FFrames.size(), 2u);
  // The framed module's page shows the value that is already stored under its own section.
  QWidget* Sheet = Page(W, "tsTfrRecorderSettings");
  ASSERT_NE(Sheet, nullptr);
  EXPECT_EQ(W.pcItems->Object()->Caption(Sheet), "Page of FRAMED");
  auto* Value = Sheet->findChild<QLineEdit*>("edValue");
  ASSERT_NE(Value, nullptr);
  EXPECT_EQ(Value->text(), "stored");
  EXPECT_FALSE(W.IsModified());
  // Typing appends to "stored", so the save writes "stored+new".
  QTest::keyClicks(Value, "+new");
  EXPECT_TRUE(W.acSave->Enabled());
  EXPECT_TRUE(W.IsModified());
  W.acSaveExecute(nullptr);
  EXPECT_EQ(Ini().ReadString("FRAMED", "Value", ""), "stored+new");
  EXPECT_FALSE(W.IsModified());

  // An unsaved edit is dropped by the refresh; the old frame ends before
  // its library goes.
  QTest::keyClicks(Value, "x");
  // Truncating the record means only the refresh's calls are searched. If DoneFrame or ~Frame were
  // missing, find would return npos, the largest value, and the LT checks would fail.
  WriteFileBytes(Runtime.Path() + "calls.txt", "");
  W.acRefreshExecute();
  const std::string Lines = Calls();
  const auto Done = Lines.find("rb_framed|DoneFrame"), Freed = Lines.find("rb_framed|~Frame"),
             Unloaded = Lines.find("rb_framed|Unload");
  ASSERT_NE(Unloaded, std::string::npos) << Lines;
  EXPECT_LT(Done, Freed);
  EXPECT_LT(Freed, Unloaded);
  // The refresh builds a new page, so it is looked up again. It shows the saved value, and the
  // framed row stays selected.
  Sheet = Page(W, "tsTfrRecorderSettings");
  ASSERT_NE(Sheet, nullptr);
  EXPECT_EQ(Sheet->findChild<QLineEdit*>("edValue")->text(), "stored+new");
  EXPECT_FALSE(W.IsModified());
  EXPECT_EQ(W.grdModules->CurrentRow(), RowOf(W, "rb_framed.so"));

  // A module taken out of Protocols/ between two refreshes leaves with its page.
  ASSERT_NE(Page(W, "tsTfrMailSettings"), nullptr);
  // Removing the file alone is not enough: the module and its page leave only at the next refresh.
  RemovePath(ExecutableDir() + "Protocols/mail.so");
  W.acRefreshExecute();
  EXPECT_EQ(W.vtModules->rowCount(), 1);
  EXPECT_EQ(Page(W, "tsTfrMailSettings"), nullptr);
  EXPECT_EQ(W.FFrames.size(), 1u);

  // Destroying the window must also end the frame before unloading its library.
  WriteFileBytes(Runtime.Path() + "calls.txt", "");
  Window.reset();
  const std::string Last = Calls();
  EXPECT_LT(Last.find("rb_framed|~Frame"), Last.find("rb_framed|Unload")) << Last;
}

// Each case should show one box, keep one module row, and have 3 pages plus any frame that
// survived. For example, the twin case keeps 1 frame, giving 4 pages.
TEST_F(ModulePages, PagesThatCannotBeAddedAreShownAndLeftOut) {
  struct TCase {
    const char* Library;
    const char* Fault;
    std::string Text;
    std::size_t Frames;
  };
  // The twin's page has the same object name as the one that already exists. "throw" makes page
  // creation fail with the module's own text. rb_recorder creates no page.
  const TCase Cases[] = {
      {"rb_framed_twin.so", "", "A component named tsTfrRecorderSettings already exists", 1},
      {"rb_framed.so", "throw", "the recorder's page refuses", 0},
      {"rb_recorder.so", "", "The settings page TfrAlphaSettings was not created", 0},
      // The e-mail module without its page's library: the loader's reason follows.
      {"mail.so", "", "The e-mail settings page cannot be opened: " + MailFrameLibrary(), 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Library);
    // Protocols is emptied on every pass, because AddModule does not overwrite.
    std::filesystem::remove_all(ExecutableDir() + "Protocols");
    std::filesystem::create_directories(ExecutableDir() + "Protocols");
    // Only mail.so comes from the product's protocols directory. Its frame library is not copied,
    // so its page cannot open.
    AddModule(std::string(Case.Library == std::string("mail.so") ? RELAYBIRD_PROTOCOLS_DIR "/" : RB_TEST_MODULE_DIR) +
              Case.Library);
    // Every case sets the variable, replacing the value from the previous case.
    setenv("RB_FAULT_FrameCreate", Case.Fault, 1);
    TModalAnswerer Answerer;
    TfrmConfig& W = Open(smConfig | smMonitor);
    ASSERT_EQ(Answerer.Boxes().size(), 1u);
    EXPECT_TRUE(Answerer.Boxes()[0].Text.starts_with(Case.Text)) << Answerer.Boxes()[0].Text;
    EXPECT_EQ(W.FFrames.size(), Case.Frames);
    EXPECT_EQ(W.vtModules->rowCount(), 1);
    EXPECT_EQ(W.pcItems->Object()->PageCount(), 3 + static_cast<int>(Case.Frames));
    // Ends the window while this case's settings are still in force.
    Window.reset();
  }
}

TEST_F(ModulePages, APageWhoseEndFailsIsStillDestroyedBeforeItsLibraryGoes) {
  AddModule(std::string(RB_TEST_MODULE_DIR) + "rb_framed.so");
  TfrmConfig& W = Open(smConfig | smMonitor);
  ASSERT_NE(Page(W, "tsTfrRecorderSettings"), nullptr);
  // Set after Open, so only the ending of frames fails, not their creation.
  setenv("RB_FAULT_DoneFrame", "throw", 1);
  // Both the refresh and the window's end let the library go.
  const auto FreedBeforeUnloaded = [this] {
    const std::string Lines = Calls();
    const auto Freed = Lines.find("rb_framed|~Frame"), Unloaded = Lines.find("rb_framed|Unload");
    EXPECT_NE(Freed, std::string::npos) << Lines;
    EXPECT_NE(Unloaded, std::string::npos) << Lines;
    EXPECT_LT(Freed, Unloaded) << Lines;
  };
  WriteFileBytes(Runtime.Path() + "calls.txt", "");
  TModalAnswerer Answerer;
  W.acRefreshExecute();
  FreedBeforeUnloaded();
  // A failing DoneFrame shows no box. The page is still rebuilt, giving 3 + 1 pages.
  EXPECT_TRUE(Answerer.Boxes().empty());
  EXPECT_EQ(W.FFrames.size(), 1u);
  EXPECT_NE(Page(W, "tsTfrRecorderSettings"), nullptr);
  EXPECT_EQ(W.pcItems->Object()->PageCount(), 4);

  WriteFileBytes(Runtime.Path() + "calls.txt", "");
  Window.reset();
  FreedBeforeUnloaded();
}

TEST_F(ModulePages, MailPageIsSavedWithTheWindowAndRefusesWhatTheServiceCannotUse) {
  AddMailModule();
  TfrmConfig& W = Open(smConfig | smMonitor);
  QWidget* Sheet = Page(W, "tsTfrMailSettings");
  ASSERT_NE(Sheet, nullptr);
  EXPECT_EQ(W.pcItems->Object()->Caption(Sheet), "Электронная почта");
  auto* Host = Sheet->findChild<QLineEdit*>("edSmtpHost");
  auto* Sender = Sheet->findChild<QLineEdit*>("edSenderAddress");
  auto* Password = Sheet->findChild<QLineEdit*>("edSmtpPassword");
  ASSERT_TRUE(Host && Sender && Password);
  EXPECT_EQ(Host->text(), "127.0.0.1");
  EXPECT_FALSE(W.IsModified());
  // exists is checked first, so Ini() is only read when the file is there.
  EXPECT_FALSE(std::filesystem::exists(ExecutableDir() + "Relaybird.ini") && Ini().SectionExists("MAIL"));

  // Selecting everything first makes the typing replace the default host.
  Host->selectAll();
  QTest::keyClicks(Host, "smtp.example.org");
  QTest::keyClicks(Password, "secret");
  EXPECT_TRUE(W.acSave->Enabled());
  EXPECT_TRUE(W.IsModified());
  W.acSaveExecute(nullptr);
  EXPECT_FALSE(W.IsModified());
  EXPECT_EQ(Ini().ReadString("MAIL", "SmtpHost", ""), "smtp.example.org");
  // The password is stored scrambled with the same key as connection passwords. The untouched
  // sender address is saved with its default.
  EXPECT_EQ(Ini().ReadString("MAIL", "SmtpPassword", ""), ScrambleText("secret", ScrambleKey));
  EXPECT_EQ(Ini().ReadString("MAIL", "SenderAddress", ""), "relaybird@localhost");

  // A byte snapshot of the file, to show that the refused save writes nothing.
  const std::string Stored = ReadFileBytes(ExecutableDir() + "Relaybird.ini");
  Sender->selectAll();
  QTest::keyClicks(Sender, "nobody");
  {
    TModalAnswerer Answerer;
    // An address the service cannot use makes the whole save fail with one box, and the window
    // stays modified.
    W.acSaveExecute(nullptr);
    ASSERT_EQ(Answerer.Boxes().size(), 1u);
    EXPECT_EQ(Answerer.Boxes()[0].Text,
              "Ошибка сохранения параметров: Указан некорректный адрес электронной почты: nobody");
  }
  EXPECT_EQ(ReadFileBytes(ExecutableDir() + "Relaybird.ini"), Stored);
  EXPECT_TRUE(W.IsModified());
  {
    // Cancel answers the save question, and the window stays open.
    TModalAnswerer Answerer({QMessageBox::Cancel});
    W.acExitExecute();
    ASSERT_EQ(Answerer.Boxes().size(), 1u);
    EXPECT_EQ(Answerer.Boxes()[0].Text, "Вы хотите сохранить внесенные изменения настроек?");
  }
  // The refresh drops the unsaved edit and shows the stored address again.
  W.acRefreshExecute();
  // The refresh rebuilds the page, so it is looked up again.
  Sheet = Page(W, "tsTfrMailSettings");
  ASSERT_NE(Sheet, nullptr);
  EXPECT_EQ(Sheet->findChild<QLineEdit*>("edSenderAddress")->text(), "relaybird@localhost");
  EXPECT_FALSE(W.IsModified());
}

TEST_F(ModulePages, MailPageFollowsEveryChangeOfLanguage) {
  AddMailModule();
  // Installs an English file and a test language that defines the page caption and one label.
  std::filesystem::create_directories(TLangManager::LangsDir());
  const std::string English = TLangManager::LangsDir() + "Lang_en_US.ini";
  const std::string Other = TLangManager::LangsDir() + "Lang_xx_TEST.ini";
  std::filesystem::copy_file(RELAYBIRD_SOURCE_DIR "/Langs/Lang_en_US.ini", English,
                             std::filesystem::copy_options::overwrite_existing);
  WriteFileBytes(Other, "[LANG]\r\nValue=Test language\r\n[WORDS]\r\ncstMailServiceCaption=Post\r\n"
                        "[frTfrMailSettings0]\r\nfrTfrMailSettings0.lblSmtpHost.Caption=Host\r\n");
  // The manager is recreated so that it sees the two new files.
  FreeLangManager();
  CreateLangManager();
  TfrmConfig& W = Open(smConfig | smMonitor);
  // Triggers the language menu item whose text matches, and fails the test when none is offered.
  const auto Pick = [&W](const char* Language) {
    for (QAction* Item : W.pmLangs->Object()->actions())
      if (Item->text() == Language) return Item->trigger();
    ADD_FAILURE() << Language << " is not offered";
  };
  struct TExpected {
    const char* Language;
    const char* Caption;
    const char* HostLabel;
  };
  // The second change retranslates what the first one's refresh created.
  for (const TExpected& Expected : {TExpected{"English", "E-mail", "Server address"},
                                    TExpected{"Test language", "Post", "Host"}}) {
    SCOPED_TRACE(Expected.Language);
    Pick(Expected.Language);
    QWidget* Sheet = Page(W, "tsTfrMailSettings");
    ASSERT_NE(Sheet, nullptr);
    EXPECT_EQ(W.pcItems->Object()->Caption(Sheet), Expected.Caption);
    EXPECT_EQ(Sheet->findChild<QLabel*>("lblSmtpHost")->text(), Expected.HostLabel);
  }
  // After both switches, the checkbox hint is compared with cstHintConfMailLog. The test language
  // file has no entry for it.
  EXPECT_EQ(Page(W, "tsTfrMailSettings")->findChild<QCheckBox*>("cbLogging")->toolTip().toStdString(),
            cstHintConfMailLog);
  // The window and manager go before their language files are removed.
  Window.reset();
  FreeLangManager();
  RemovePath(English);
  RemovePath(Other);
}

// With an empty Protocols directory the grid has no rows, so load and unload are disabled while
// refresh stays available.
TEST_F(ModulePages, NoModulesLeaveTheGridEmptyAndTheSwitchesOff) {
  TfrmConfig& W = Open(smConfig | smMonitor);
  EXPECT_EQ(W.vtModules->rowCount(), 0);
  W.alConfig->UpdateActions();
  EXPECT_FALSE(W.acLoad->Enabled());
  EXPECT_FALSE(W.acUnload->Enabled());
  EXPECT_TRUE(W.acRefresh->Enabled());
}

}  // namespace
}  // namespace relaybird
