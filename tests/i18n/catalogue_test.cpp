/*
 * Tests the catalogue of translatable texts, in which each entry pairs a key with the global
 * string that TranslateConstants fills. TranslateConstants takes each text from the loaded
 * language file or, failing that, from a built-in Russian default, and some defaults are built
 * from texts filled earlier in the same pass. The fixture creates the translator list before each
 * test and blanks every catalogued text, then frees the list afterwards. Around each test it
 * removes default.ini beside the executable, where an active dictionary records the keys it
 * lacked. LoadLanguage must name the file with SetLanguageFile before LoadPhrases reads it.
 */
#include "relaybird/catalogue.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

#include "i18n/translator.h"
#include "platform/exe_path.h"
#include "relaybird/ini_file.h"
#include "test_support.h"

namespace relaybird {
namespace {

using test::ReadFileBytes;
using test::RemovePath;
using test::TTempDir;
using test::WriteFileBytes;

// The keys language files use, in fill order.
const std::vector<std::string> ExpectedKeys = {
    "cstServiceDesc", "cstServiceInstallError", "sctServiceStop", "cstServiceRegNotExist",
    "cstServerErrorErrorParams", "cstServiceLogCreateError", "cstSendedMessages",
    "cstSendedUserMessage", "cstNotSendedUserMessage", "cstNotSendedMessage", "cstErrorStr",
    "cstInformationStr", "cstWraningStr", "cstSuccessStr", "cstStopStr", "cstLoadedStr",
    "cstErrorFormat", "cstCursorEmpty", "cstDeleteTempFiles", "cstOpenDataError",
    "cstCursorError", "cstGetMessages", "cstConfigYes", "cstConfigNo", "cstMessagesCount",
    "cstRebootMessage", "cstServiceWaitModule", "cstServiceNonModules", "cstMailServiceCaption",
    "cstMailAttachError", "cstMailAttachFillError", "cstMailStatusRefreshError",
    "cstMailStatusRefresh", "cstMailNotSended", "cstMailAttachOverflow", "cstMailConnectError",
    "cstMailConnected", "cstMailAchrPrepareError", "cstMailAchrCompressError",
    "cstMailInvalidUserAdr", "cstMailSaveAttachs", "cstMailAttachsCreated",
    "cstMailConnectionError", "cstMailMessageError", "cstOraIsConnectError",
    "cstOraTimesConnectLimit", "cstOraNotConnect", "cstOraConnected", "cstOraConnectingServer",
    "cstOraConnectingSchema", "cstOraConnectingUser", "cstMinute", "cstSecond", "cstMinuteSort",
    "cstSecondSort", "cstLogerErrorOfFileName", "cstSettingsConnectTimeout",
    "cstSettingsSendTimeout", "cstSettingsLogDir", "cstSettingsNumOfAttempts",
    "cstSettingsRepeatDelay", "cstSettingsWaitTimeout", "cstSettingsTempDir",
    "cstSettingsSysLogAccess", "cstSettingsWindowsVersion", "cstSettingsWinAccount",
    "cstSettingsLogAccess", "cstSettingsConfirmAccess", "cstConfigConnectingError",
    "cstConfigCheckLogin", "cstConfigNoUserName", "cstConfigCheckPass", "cstConfigConnectTrue",
    "cstConfigCheckSchema", "cstConfigEmptyParam", "cstConfigEmptyServer", "cstConfigEmptyHomes",
    "cstConfigEmptySchema", "cstConfigEmptyUser", "cstConfigEmptyPassword",
    "cstConfigParamLoadError", "cstConfigCaption", "cstConfigRightsError",
    "cstConfigRightsAccessError", "cstConfigRightsFormat", "cstConfigRightsFrmError",
    "cstConfigRightsLogError", "cstConfigSaveConfirm", "cstConfigSaveError",
    "cstHintConfStatusBar", "cstHintConfConnected", "cstHintConfSave", "cstHintConfExit",
    "cstHintConfHide", "cstHintConfShow", "cstHintConfInstall", "cstHintConfUninstall",
    "cstHintConfStart", "cstHintConfPause", "cstHintConfStop", "cstHintConfRefresh",
    "cstHintConfLoad", "cstHintConfUnload", "cstHintConfRightsPass", "cstHintConfSelLogDir",
    "cstHintConfSelTempDir", "cstHintConfMailLog", "cstHintConfMailConfirm",
    "cstHintConfMailPeriod", "cstHintConfMailBroadcast", "cstHintConfMailTypePeriod",
    "cstArchveComment", "cstLangMenuCreateError", "cstMailParamsError", "cstMailEmptyParams",
    "cstMailServiceDesc", "cstLang", "cstModeAdd", "cstModeEdit",
    "cstCommandLineHelp", "cstCommandLineVersion", "cstUnknownSwitch", "cstNoDisplay", "cstNoWindowLibrary",
    "cstServiceByHand",
    "cstLetterGivenUp",
};

// The translator records misses here. The file is removed before and after each test, so a record
// left by one test cannot show up in another.
std::string MissingFile() { return ExecutableDir() + "default.ini"; }

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    RemovePath(MissingFile());
    CreateTransFormList();
    // Blanking every text first means the later checks see what the fill wrote, not values left
    // over from an earlier test.
    for (const TCatalogueEntry& Entry : CatalogueEntries()) Entry.Text->clear();
  }
  void TearDown() override {
    FreeTransFormList();
    RemovePath(MissingFile());
  }

  void LoadLanguage(const std::string& Bytes) {
    WriteFileBytes(Dir.Path() + "Lang_test.ini", Bytes);
    SetLanguageFile(Dir.Path() + "Lang_test.ini");
    LoadPhrases();
  }

  TTempDir Dir;
};

// The set holds the addresses of the texts, so its size equals the key count only when no two
// entries share one string.
TEST_F(Catalogue, EveryKeyOnceInFillOrder) {
  std::vector<std::string> Keys;
  std::set<const std::string*> Texts;
  for (const TCatalogueEntry& Entry : CatalogueEntries()) {
    Keys.emplace_back(Entry.Key);
    Texts.insert(Entry.Text);
  }
  EXPECT_EQ(Keys, ExpectedKeys);
  EXPECT_EQ(Texts.size(), ExpectedKeys.size());
  EXPECT_STREQ(ServiceTitle, "Relaybird");
  EXPECT_STREQ(ServiceSysName, "RelaybirdSrv");
  EXPECT_STREQ(ServiceLogonRight, "SeServiceLogonRight");
}

// No language file is loaded, so the dictionary stays inactive. Every text then takes its default,
// and nothing is recorded.
TEST_F(Catalogue, DefaultsWithoutLanguageFile) {
  TranslateConstants();

  const std::pair<const std::string*, std::string> Expected[] = {
      {&cstMinute, " минут"},
      {&cstSecond, " секунд"},
      {&cstErrorFormat, "Ошибка: %s"},
      {&cstConfigCaption, "Настройка службы Relaybird"},
      {&cstServiceRegNotExist, " не найдена ветка реестра"},
      {&cstServerErrorErrorParams,
       "Ошибка запуска сервиса Relaybird. Указаны неверные параметры запуска."},
      {&cstConfigEmptyServer, "Отсутствует обязательный параметр соединения: сервер БД"},
      {&cstConfigRightsAccessError, "Ошибка при назначении привелегии \"Вход в качестве службы\""},
      {&cstConfigRightsFrmError,
       "Неверный формат учетной записи\r\nОжидается: <Имя домена>\\<Логин пользователя>"},
      {&cstConfigRightsLogError,
       "Ошибка при авторизации учетной записи запуска службы\r\n"
       "Проверьте правильность заполнения полей на закладке \"Параметры службы\""},
  };
  for (const auto& [Text, Value] : Expected) EXPECT_EQ(*Text, Value);
  // Proves that the fill reached every entry, since SetUp left them all empty.
  for (const TCatalogueEntry& Entry : CatalogueEntries()) EXPECT_FALSE(Entry.Text->empty()) << Entry.Key;
  EXPECT_FALSE(std::filesystem::exists(MissingFile()));
}

// Later defaults are built from earlier translations. cstErrorFormat becomes "Error: %s" from
// cstErrorStr "Error", and cstConfigRightsFrmError ends with the translated cstConfigRightsFormat.
// The upper-case key still matches cstInformationStr. cstServiceStop does not match the catalogue
// key sctServiceStop, so that text keeps its default.
TEST_F(Catalogue, TranslationsFlowIntoLaterDefaults) {
  LoadLanguage(
      "[WORDS]\r\n"
      "cstErrorStr=Error\r\n"
      "cstConfigRightsFormat=DOMAIN\\user\r\n"
      "cstMinute=\" min\"\r\n"
      "CSTINFORMATIONSTR=Information\r\n"
      "cstServiceStop=Stopping\r\n");

  TranslateConstants();

  EXPECT_EQ(cstErrorStr, "Error");
  EXPECT_EQ(cstErrorFormat, "Error: %s");
  EXPECT_EQ(cstConfigRightsFrmError, "Неверный формат учетной записи\r\nОжидается: DOMAIN\\user");
  EXPECT_EQ(cstMinute, "  min");
  // Only cstMinute is in the file, so its neighbour keeps the default.
  EXPECT_EQ(cstSecond, " секунд");
  EXPECT_EQ(cstInformationStr, "Information");
  EXPECT_EQ(sctServiceStop, "Завершение работы службы Relaybird");

  // Every other key is recorded, in fill order, with the default the fill built.
  std::vector<std::string> Missing;
  // Four keys are left out, those the file supplies under a matching spelling. cstServiceStop is
  // not among them because the catalogue spells it sctServiceStop.
  for (const std::string& Key : ExpectedKeys)
    if (Key != "cstErrorStr" && Key != "cstConfigRightsFormat" && Key != "cstMinute" &&
        Key != "cstInformationStr")
      Missing.push_back(Key);
  // ReadSection returns keys in file order, so equality shows that the misses were written in fill
  // order.
  EXPECT_EQ(TIniFile(MissingFile()).ReadSection("WORDS"), Missing);
  const std::string Recorded = ReadFileBytes(MissingFile());
  // Recorded values are in stored form: each CR LF becomes "||" and each line ends in a bare LF.
  // The recorded cstSecond line also has no leading space.
  for (const char* Line : {
           "\ncstSecond=секунд\n",
           "\ncstErrorFormat=Error: %s\n",
           "\ncstConfigRightsFrmError=Неверный формат учетной записи||Ожидается: DOMAIN\\user\n",
           "\nsctServiceStop=Завершение работы службы Relaybird\n",
           "\ncstConfigRightsLogError=Ошибка при авторизации учетной записи запуска службы||"
           "Проверьте правильность заполнения полей на закладке \"Параметры службы\"\n",
       })
    EXPECT_NE(Recorded.find(Line), std::string::npos) << Line;
}

// The rows before the failing lookup hold their new texts, that row and all
// later ones keep what they held.
TEST_F(Catalogue, FailingLookupEndsTheFillAtItsRow) {
  // Row 0 fails on the first entry. Row 10 lets rows 0 to 9 be found first.
  for (const std::size_t FailingRow : {std::size_t{0}, std::size_t{10}}) {
    SCOPED_TRACE(FailingRow);
    // The unrelated key keeps WORDS non-empty, so the dictionary turns active even when FailingRow
    // is 0. An inactive dictionary would record nothing, and nothing would fail.
    std::string File = "[WORDS]\r\nUnrelated=x\r\n";
    for (std::size_t Row = 0; Row < FailingRow; ++Row)
      File += ExpectedKeys[Row] + "=T" + std::to_string(Row) + "\r\n";
    LoadLanguage(File);
    for (const TCatalogueEntry& Entry : CatalogueEntries()) *Entry.Text = "old";
    // A directory at the record path makes the first miss fail to write. For FailingRow 10, rows 0
    // to 9 are found as T0 to T9. Row 10 misses, and the fill stops on its failed write before it
    // assigns anything.
    std::filesystem::create_directories(MissingFile());

    EXPECT_THROW(TranslateConstants(), EIniFileError);

    const auto Entries = CatalogueEntries();
    for (std::size_t Row = 0; Row < Entries.size(); ++Row)
      EXPECT_EQ(*Entries[Row].Text, Row < FailingRow ? "T" + std::to_string(Row) : "old")
          << Entries[Row].Key;
  }
}

}  // namespace
}  // namespace relaybird
