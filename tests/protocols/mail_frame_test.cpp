// The e-mail settings page as the window gets it: through the module's
// GetSettingsFrame, from the page's own library, on the offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <memory>

#include "core/settings_file.h"
#include "i18n/form_translator.h"
#include "i18n/translator.h"
#include "mail_settings.h"
#include "modules/module.h"
#include "platform/exe_path.h"
#include "relaybird/catalogue.h"
#include "relaybird/ini_file.h"
#include "relaybird/scrambler.h"
#include "relaybird/settings.h"
#include "relaybird/text_format.h"
#include "test_support.h"
#include "ui/base_settings_frame.h"
#include "ui/qt_text.h"

namespace relaybird::test {
namespace {

using mail::TMailSecurity;
using mail::TMailSettings;

// Loads the module by path, asks it for the "MAIL" page class, builds one page with change and
// status callbacks and runs InitFrame; TearDown undoes this in reverse.
class MailFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts without a settings file; the translation list made here is freed in
    // TearDown.
    InitSettingsFileName();
    RemovePath(SettingsFileName);
    CreateTransFormList();
    TranslateConstants();
    // Where the build put them: the page's library beside the toolkit layer.
    Module = std::make_unique<TModule>(RB_MAIL_MODULE);
    ASSERT_TRUE(Module->Load()) << Module->LoadError();
    const TSettingsFrameClass* Class = Module->GetSettingsFrame("MAIL");
    ASSERT_NE(Class, nullptr);
    EXPECT_STREQ(Class->ClassName, "TfrMailSettings");
    // The page is built through the class the module returned, so it is released before the module
    // in TearDown.
    Frame.reset(Class->Create(nullptr));
    ASSERT_NE(Frame, nullptr);
    // Changes counts every change the page signals; Status keeps only the last status text, so an
    // empty Status means the latest check passed.
    Frame->OnFrameChange = [this] { ++Changes; };
    Frame->OnFrameStatus = [this](const std::string& Text) { Status = Text; };
    Frame->InitFrame();
  }
  void TearDown() override {
    // Frame stays null when SetUp stopped early, so DoneFrame runs only for a page that was built.
    if (Frame) Frame->DoneFrame();
    Frame.reset();
    Module.reset();
    FreeTransFormList();
    RemovePath(SettingsFileName);
  }

  template <class T>
  T* Control(const char* Name) {
    // findChild searches the page's whole child tree by object name; a missing control is reported
    // under its name.
    T* Found = Frame->findChild<T*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
  // As the user does it: the old text selected and replaced.
  void Type(const char* Name, const QString& Text) {
    QLineEdit* Edit = Control<QLineEdit>(Name);
    Edit->selectAll();
    Edit->del();
    Edit->insert(Text);
  }

  // Every control changed to the values of Settings.
  void Enter(const TMailSettings& Settings) {
    Type("edSmtpHost", ToQt(Settings.Host));
    Control<QSpinBox>("sedSmtpPort")->setValue(Settings.Port);
    // The combo index is the numeric value of TMailSecurity, so the page's item order must match
    // the enum.
    Control<QComboBox>("cbbSmtpSecurity")->setCurrentIndex(static_cast<int>(Settings.Security));
    Control<QCheckBox>("cbVerifyCertificate")->setChecked(Settings.VerifyCertificate);
    Type("edCAFile", ToQt(Settings.CaFile));
    Control<QSpinBox>("sedConnectTimeout")->setValue(Settings.ConnectTimeout);
    Control<QSpinBox>("sedCommandTimeout")->setValue(Settings.CommandTimeout);
    Type("edSmtpUser", ToQt(Settings.User));
    Type("edSmtpPassword", ToQt(Settings.Password));
    Type("edSenderAddress", ToQt(Settings.SenderAddress));
    Type("edSenderName", ToQt(Settings.SenderName));
    Control<QCheckBox>("cbReadReceipt")->setChecked(Settings.ReadReceipt);
    Control<QSpinBox>("sedPeriod")->setValue(Settings.Period);
    // Index 1 is minutes: the module test shows PeriodType 1 turning a Period of 15 into an
    // interval of 900 seconds.
    Control<QComboBox>("cbbPeriodType")->setCurrentIndex(Settings.PeriodInMinutes ? 1 : 0);
    Control<QSpinBox>("sedBroadcast")->setValue(Settings.Broadcast);
    Control<QCheckBox>("cbLogging")->setChecked(Settings.Logging);
    Control<QSpinBox>("sedRetryDelayLimit")->setValue(Settings.RetryDelayLimit);
    Control<QSpinBox>("sedRetryLifetime")->setValue(Settings.RetryLifetime);
    Control<QSpinBox>("sedSessions")->setValue(Settings.Sessions);
    Control<QSpinBox>("sedMaxLettersPerMinute")->setValue(Settings.MaxLettersPerMinute);
    Control<QPlainTextEdit>("mmResultStatement")->setPlainText(ToQt(Settings.ResultStatement));
  }

  // All fields are joined with '|' so one comparison covers every setting and a failure shows
  // which part differs; booleans become "0" or "1".
  static std::string Text(const TMailSettings& S) {
    return S.Host + "|" + std::to_string(S.Port) + "|" + std::to_string(static_cast<int>(S.Security)) + "|" +
           std::to_string(S.VerifyCertificate) + "|" + S.CaFile + "|" + S.User + "|" + S.Password + "|" +
           S.SenderAddress + "|" + S.SenderName + "|" + std::to_string(S.Period) + "|" +
           std::to_string(S.PeriodInMinutes) + "|" + std::to_string(S.Broadcast) + "|" + std::to_string(S.Logging) +
           "|" + std::to_string(S.ReadReceipt) + "|" + std::to_string(S.ConnectTimeout) + "|" +
           std::to_string(S.CommandTimeout) + "|" + S.ResultStatement + "|" + std::to_string(S.RetryDelayLimit) + "|" +
           std::to_string(S.RetryLifetime) + "|" + std::to_string(S.Sessions) + "|" +
           std::to_string(S.MaxLettersPerMinute);
  }

  std::unique_ptr<TModule> Module;
  std::unique_ptr<TfrBaseSettings> Frame;
  int Changes = 0;
  std::string Status;
};

// Values that exercise the file format: non-ASCII user and sender name, and a password holding
// ';', '=' and Cyrillic letters.
TMailSettings Unusual() {
  TMailSettings S;
  S.Host = "smtp.example.org";
  S.Port = 2525;
  S.Security = TMailSecurity::msTls;
  S.VerifyCertificate = false;
  S.CaFile = "/etc/ssl/private-ca.pem";
  S.User = "рассыльщик";
  S.Password = "пароль; с = знаками";
  S.SenderAddress = "notices@example.org";
  S.SenderName = "Служба уведомлений";
  S.Period = 45;
  S.PeriodInMinutes = false;
  S.Broadcast = 7;
  S.Logging = false;
  S.ReadReceipt = true;
  S.ConnectTimeout = 12;
  S.CommandTimeout = 99;
  S.ResultStatement = "call kobaltix5.mark_sent(:ID, :STATUS)";
  S.RetryDelayLimit = 900;
  S.RetryLifetime = 72;
  S.Sessions = 5;
  S.MaxLettersPerMinute = 120;
  return S;
}

TEST_F(MailFrame, EveryKeyRoundTripsAndThePasswordIsNeverStoredPlain) {
  std::string Caption;
  Frame->GetFrameCaption(Caption);
  // The caption comes from the catalogue texts set up by TranslateConstants in SetUp.
  EXPECT_EQ(Caption, "Электронная почта");

  // Loading a file without the section shows the defaults and writes nothing.
  Frame->LoadFrameSettings();
  // Loading with no file must neither create it nor mark the page changed.
  EXPECT_FALSE(std::filesystem::exists(SettingsFileName));
  EXPECT_FALSE(Frame->Modified);
  EXPECT_EQ(Changes, 0);

  mail::SaveMailSettings(SettingsFileName, Unusual());
  const std::string Stored = ReadFileBytes(SettingsFileName);
  // The plain password must not appear anywhere in the saved bytes.
  EXPECT_EQ(Stored.find(Unusual().Password), std::string::npos);
  Frame->LoadFrameSettings();
  // Loading does not rewrite the file: its bytes stay exactly as saved.
  EXPECT_EQ(ReadFileBytes(SettingsFileName), Stored);
  EXPECT_FALSE(Frame->Modified);
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(Control<QLineEdit>("edSmtpHost")->text(), "smtp.example.org");
  EXPECT_EQ(Control<QLineEdit>("edSmtpPassword")->echoMode(), QLineEdit::Password);

  // Saved untouched, the page gives back exactly what it loaded.
  Frame->SaveFrameSettings();
  EXPECT_EQ(Text(mail::LoadMailSettings(SettingsFileName, mail::TMissingKeys::mkLeave)), Text(Unusual()));

  TMailSettings Entered;
  // Two servers separated by a comma, the second an IPv6 literal in brackets with its own port;
  // the page must store the text as typed.
  Entered.Host = "mail.example.net, [2001:db8::25]:2525";
  Entered.Port = 587;
  Entered.Security = TMailSecurity::msStartTls;
  Entered.CaFile = "";
  Entered.User = "other";
  Entered.Password = "новый пароль";
  Entered.SenderAddress = "robot@example.net";
  Entered.SenderName = "Robot";
  Entered.Period = 3;
  Entered.Broadcast = 120;
  Entered.ConnectTimeout = 5;
  Entered.CommandTimeout = 3600;
  Entered.ResultStatement = "update t set sent = 1 where id = :ID";
  Entered.RetryDelayLimit = 60;
  Entered.RetryLifetime = 0;
  // setValue clamps to the spin box range, so this round trip passes only if the box reaches
  // MaxSessions.
  Entered.Sessions = mail::MaxSessions;
  // Zero is kept as zero here, as is the zero RetryLifetime and the empty CaFile above.
  Entered.MaxLettersPerMinute = 0;
  Enter(Entered);
  EXPECT_TRUE(Frame->Modified);
  EXPECT_GT(Changes, 0);
  Frame->SaveFrameSettings();
  EXPECT_FALSE(Frame->Modified);
  EXPECT_EQ(Text(mail::LoadMailSettings(SettingsFileName, mail::TMissingKeys::mkLeave)), Text(Entered));
  const TIniFile Ini(SettingsFileName);
  // The stored value is exactly the password scrambled with ScrambleKey.
  EXPECT_EQ(Ini.ReadString("MAIL", "SmtpPassword", ""), ScrambleText("новый пароль", ScrambleKey));
  EXPECT_EQ(ReadFileBytes(SettingsFileName).find("новый пароль"), std::string::npos);
}

TEST_F(MailFrame, AStatementOnSeveralLinesIsStoredOnOne) {
  Frame->LoadFrameSettings();
  // An empty box shows what a statement takes.
  for (const char* Parameter : {":ID", ":ID_TYPE", ":OUTCOME", ":ERROR_TEXT"}) {
    EXPECT_TRUE(Control<QPlainTextEdit>("mmResultStatement")->placeholderText().contains(Parameter)) << Parameter;
  }
  // Line breaks become spaces and trailing ones are dropped: "call mark(:ID,\n  :STATUS)\r\n" is
  // stored as "call mark(:ID,   :STATUS)", the newline plus two spaces giving three spaces.
  Control<QPlainTextEdit>("mmResultStatement")->setPlainText("call mark(:ID,\n  :STATUS)\r\n");
  Frame->SaveFrameSettings();
  EXPECT_EQ(mail::LoadMailSettings(SettingsFileName).ResultStatement, "call mark(:ID,   :STATUS)");
}

TEST_F(MailFrame, WhatTheServiceCannotUseIsRefusedAndNothingIsStored) {
  struct TCase {
    const char* Host;
    const char* Sender;
    std::string Refusal;
  };
  // Cases: a host of blanks only counts as empty; a sender without '@'; an empty sender; and a
  // second host whose port is not a number.
  for (const TCase& Case : {TCase{"  ", "robot@example.net", cstMailEmptyParams},
                            TCase{"smtp.example.org", "robot.example.net",
                                  Format(cstMailInvalidUserAdr, "robot.example.net")},
                            TCase{"smtp.example.org", "", Format(cstMailInvalidUserAdr, "")},
                            TCase{"relay1.example.org, relay2.example.org:smtp", "robot@example.net",
                                  "Not an SMTP server: \"relay2.example.org:smtp\""}}) {
    SCOPED_TRACE(Case.Refusal);
    // The file is reset for each case, so the unchanged-bytes check compares against known
    // content.
    mail::SaveMailSettings(SettingsFileName, Unusual());
    const std::string Stored = ReadFileBytes(SettingsFileName);
    Frame->LoadFrameSettings();
    Type("edSmtpHost", Case.Host);
    Type("edSenderAddress", Case.Sender);
    Control<QSpinBox>("sedSmtpPort")->setValue(25);
    try {
      Frame->SaveFrameSettings();
      ADD_FAILURE() << "saved";
    } catch (const std::exception& Error) {
      // The refusal text must be exactly the catalogue message, formatted with what was typed.
      EXPECT_EQ(Error.what(), Case.Refusal);
    }
    // A refused save leaves the page marked modified, so the edits are not taken as saved.
    EXPECT_TRUE(Frame->Modified);
    EXPECT_EQ(ReadFileBytes(SettingsFileName), Stored);
  }
}

TEST_F(MailFrame, SenderAddressIsCheckedWhileTypedAndPortStaysInRange) {
  Frame->LoadFrameSettings();
  // The address is checked on each edit: "robot@" is refused and the status names it, and once the
  // domain is added the status clears.
  Type("edSenderAddress", "robot@");
  EXPECT_EQ(Status, Format(cstMailInvalidUserAdr, "robot@"));
  Control<QLineEdit>("edSenderAddress")->insert("example.net");
  EXPECT_EQ(Status, "");

  QSpinBox* Port = Control<QSpinBox>("sedSmtpPort");
  // Typed values past either end, confirmed with Enter, must leave the spin box within 1..65535.
  for (const char* Typed : {"70000", "0"}) {
    Port->selectAll();
    QTest::keyClicks(Port, Typed);
    QTest::keyClick(Port, Qt::Key_Enter);
    EXPECT_GE(Port->value(), 1) << Typed;
    EXPECT_LE(Port->value(), 65535) << Typed;
  }
  // A stored port outside the range is the default the service uses too.
  TIniFile(SettingsFileName).WriteString("MAIL", "SmtpPort", "70000");
  Frame->LoadFrameSettings();
  // The out-of-range stored port loads as 25 without marking the page changed.
  EXPECT_EQ(Port->value(), 25);
  EXPECT_FALSE(Frame->Modified);
}

TEST_F(MailFrame, EnglishFileHoldsEveryTextOfThePage) {
  // The page is translated under its own name, as the window names it.
  std::unique_ptr<TfrBaseSettings> Fresh(Module->GetSettingsFrame("MAIL")->Create(nullptr));
  // The language file's section is the page's object name, so the page must be given the name the
  // window uses.
  Fresh->SetName("frTfrMailSettings0");
  const TIniFile English(std::string(RELAYBIRD_SOURCE_DIR) + "/Langs/Lang_en_US.ini");
  const auto Keys = TTranslatorComponents::TextKeys(*Fresh);
  // More than 20 keys shows that TextKeys found the page's controls at all.
  EXPECT_GT(Keys.size(), 20u);
  std::string Missing;
  for (const auto& [Key, Text] : Keys)
    if (English.ReadString("frTfrMailSettings0", Key, "").empty()) Missing += Key + "=" + Text + "\n";
  EXPECT_EQ(Missing, "");
}

}  // namespace
}  // namespace relaybird::test
