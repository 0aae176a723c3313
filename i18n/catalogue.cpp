/*
 * Holds the program's user-facing texts as global strings and fills them from one table. Each row
 * of Rows names a global, which also gives its lookup key, and builds a default from a head
 * literal, an optional earlier entry and a tail. TranslateConstants walks the rows in table order
 * and asks TranslatePhrase for each key in the phrase section, passing that default. It stores the
 * answer in the global, so a row that quotes another entry sees the text already stored for it.
 * CatalogueEntries gives the same key and target pairs as one list, built once.
 */
#include "relaybird/catalogue.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "i18n/translator.h"

namespace relaybird {

// Fixed C strings with no row in the table, so TranslateConstants never changes them; ServiceTitle
// alone reaches the defaults, through ServiceTitleText below.
const char* const ServiceTitle = "Relaybird";
const char* const ServiceSysName = "RelaybirdSrv";
const char* const ServiceLogonRight = "SeServiceLogonRight";

// Each catalogue string stays empty until TranslateConstants runs, and it gets text only through
// its row in Rows, whose key is the variable's name as spelled.
std::string cstServiceDesc;
std::string cstServiceInstallError;
// The key follows the identifier exactly, so this one is looked up as sctServiceStop in a language
// file; its default ends in the service title.
std::string sctServiceStop;
std::string cstServiceRegNotExist;
std::string cstServerErrorErrorParams;
std::string cstServiceLogCreateError;
// Its default carries two %d: the count sent first, then the count available.
std::string cstSendedMessages;
std::string cstSendedUserMessage;
std::string cstNotSendedUserMessage;
std::string cstNotSendedMessage;
std::string cstErrorStr;
std::string cstInformationStr;
// Looked up as cstWraningStr, spelled as the identifier is.
std::string cstWraningStr;
std::string cstSuccessStr;
std::string cstStopStr;
std::string cstLoadedStr;
// Its default is the text stored for cstErrorStr plus ": %s", so a translation of cstErrorStr
// reaches this default too.
std::string cstErrorFormat;
std::string cstCursorEmpty;
std::string cstDeleteTempFiles;
std::string cstOpenDataError;
std::string cstCursorError;
std::string cstGetMessages;
std::string cstConfigYes;
std::string cstConfigNo;
std::string cstMessagesCount;
std::string cstRebootMessage;
std::string cstServiceWaitModule;
std::string cstServiceNonModules;
std::string cstMailServiceCaption;
std::string cstMailAttachError;
std::string cstMailAttachFillError;
std::string cstMailStatusRefreshError;
std::string cstMailStatusRefresh;
std::string cstMailNotSended;
std::string cstMailAttachOverflow;
std::string cstMailConnectError;
std::string cstMailConnected;
std::string cstMailAchrPrepareError;
std::string cstMailAchrCompressError;
// The mail address harness checks that an EInvalidAddress message begins with the part of this
// text before its %s.
std::string cstMailInvalidUserAdr;
std::string cstMailSaveAttachs;
std::string cstMailAttachsCreated;
std::string cstMailConnectionError;
std::string cstMailMessageError;
// Each Ora row starts with "[#%d]", an integer ahead of its other arguments; cstOraNotConnect and
// cstOraConnected carry a second %d.
std::string cstOraIsConnectError;
std::string cstOraTimesConnectLimit;
std::string cstOraNotConnect;
std::string cstOraConnected;
std::string cstOraConnectingServer;
std::string cstOraConnectingSchema;
std::string cstOraConnectingUser;
// cstMinute and cstSecond are the only rows with BlankAfterLookup: a lookup answer "minutes" is
// stored as " minutes", while the default handed to the lookup has no blank.
std::string cstMinute;
std::string cstSecond;
// The short forms get no leading blank.
std::string cstMinuteSort;
std::string cstSecondSort;
std::string cstLogerErrorOfFileName;
std::string cstSettingsConnectTimeout;
std::string cstSettingsSendTimeout;
std::string cstSettingsLogDir;
std::string cstSettingsNumOfAttempts;
std::string cstSettingsRepeatDelay;
std::string cstSettingsWaitTimeout;
std::string cstSettingsTempDir;
std::string cstSettingsSysLogAccess;
std::string cstSettingsWindowsVersion;
std::string cstSettingsWinAccount;
std::string cstSettingsLogAccess;
std::string cstSettingsConfirmAccess;
std::string cstConfigConnectingError;
std::string cstConfigCheckLogin;
std::string cstConfigNoUserName;
std::string cstConfigCheckPass;
std::string cstConfigConnectTrue;
std::string cstConfigCheckSchema;
// Its default ends in ": ", ready for a parameter name; the next five rows append one each.
std::string cstConfigEmptyParam;
// The defaults of this row and the four after it are the text stored for cstConfigEmptyParam plus
// a parameter name, so they follow its translation.
std::string cstConfigEmptyServer;
std::string cstConfigEmptyHomes;
std::string cstConfigEmptySchema;
std::string cstConfigEmptyUser;
std::string cstConfigEmptyPassword;
std::string cstConfigParamLoadError;
// Its default ends in ServiceTitleText, which no lookup changes.
std::string cstConfigCaption;
std::string cstConfigRightsError;
std::string cstConfigRightsAccessError;
// Its default is quoted whole by cstConfigRightsFrmError, whose row comes after this one.
std::string cstConfigRightsFormat;
// Its default holds a CR LF break, then the text stored for cstConfigRightsFormat.
std::string cstConfigRightsFrmError;
std::string cstConfigRightsLogError;
std::string cstConfigSaveConfirm;
std::string cstConfigSaveError;
std::string cstHintConfStatusBar;
std::string cstHintConfConnected;
std::string cstHintConfSave;
std::string cstHintConfExit;
std::string cstHintConfHide;
std::string cstHintConfShow;
std::string cstHintConfInstall;
std::string cstHintConfUninstall;
std::string cstHintConfStart;
std::string cstHintConfPause;
std::string cstHintConfStop;
std::string cstHintConfRefresh;
std::string cstHintConfLoad;
std::string cstHintConfUnload;
std::string cstHintConfRightsPass;
std::string cstHintConfSelLogDir;
std::string cstHintConfSelTempDir;
std::string cstHintConfMailLog;
std::string cstHintConfMailConfirm;
std::string cstHintConfMailPeriod;
std::string cstHintConfMailBroadcast;
std::string cstHintConfMailTypePeriod;
std::string cstArchveComment;
std::string cstLangMenuCreateError;
std::string cstMailParamsError;
std::string cstMailEmptyParams;
std::string cstMailServiceDesc;
std::string cstLang;
std::string cstModeAdd;
std::string cstModeEdit;
// One entry holding the whole help screen, its lines parted by CR LF in the default.
std::string cstCommandLineHelp;
// Its default takes two %s and then two %d.
std::string cstCommandLineVersion;
std::string cstUnknownSwitch;
std::string cstNoDisplay;
// Its default takes three %s: the first two inside the install hint, the last after it.
std::string cstNoWindowLibrary;
std::string cstServiceByHand;
// Its default takes %s, %s and then %d.
std::string cstLetterGivenUp;

namespace {

// A std::string copy of ServiceTitle, since Piece can only point at a std::string; it has no row,
// so rows quoting it always carry the untranslated title.
const std::string ServiceTitleText = ServiceTitle;

// Default = Head + current text of *Piece + Tail. Pieces are entries filled
// by earlier rows of the same fill, so a translation flows into later defaults.
struct TCatalogueRow {
  // Key and address of the global this row fills; CatalogueEntries hands out these alone.
  TCatalogueEntry Entry;
  // Start of the default; every row gives one, "" where the default opens with the piece.
  const char* Head;
  // Read at fill time through the pointer, not when the table is built, so cstErrorFormat gets the
  // text TranslateConstants stored for cstErrorStr a few rows earlier.
  const std::string* Piece = nullptr;
  // Defaults to "" so a row giving only key and head appends nothing.
  const char* Tail = "";
  // The blank is added after the lookup: it is neither recorded as missing
  // nor expected in a language file.
  bool BlankAfterLookup = false;
};

// #Name makes the key the variable's own name, so RB_ENTRY(cstLang) gives {"cstLang", &cstLang};
// renaming a global changes the key its translations are looked up under.
#define RB_ENTRY(Name) {#Name, &Name}

// Order matters: each row with a Piece comes after the row filling that piece, and
// CatalogueEntries lists keys in this same order.
const TCatalogueRow Rows[] = {
    {RB_ENTRY(cstServiceDesc), "Служба рассылки сообщений Orvanta+"},
    {RB_ENTRY(cstServiceInstallError), "Ошибка установки сервиса: %s"},
    {RB_ENTRY(sctServiceStop), "Завершение работы службы ", &ServiceTitleText},
    {RB_ENTRY(cstServiceRegNotExist), " не найдена ветка реестра"},
    {RB_ENTRY(cstServerErrorErrorParams), "Ошибка запуска сервиса ", &ServiceTitleText, ". Указаны неверные параметры запуска."},
    {RB_ENTRY(cstServiceLogCreateError), "Ошибка создания файла логирования: %s"},
    {RB_ENTRY(cstSendedMessages), "Служба отправила сообщения в количестве %d из имеющихся %d"},
    {RB_ENTRY(cstSendedUserMessage), "Сообщение для %s отправлено"},
    {RB_ENTRY(cstNotSendedUserMessage), "Сообщение для %s отправить не удалось"},
    {RB_ENTRY(cstNotSendedMessage), "Сообщение(-я) отправить не удалось"},
    {RB_ENTRY(cstErrorStr), "Ошибка"},
    {RB_ENTRY(cstInformationStr), "Информация"},
    {RB_ENTRY(cstWraningStr), "Предупреждение"},
    {RB_ENTRY(cstSuccessStr), "Работает"},
    {RB_ENTRY(cstStopStr), "Не загружен"},
    {RB_ENTRY(cstLoadedStr), "Загружен"},
    {RB_ENTRY(cstErrorFormat), "", &cstErrorStr, ": %s"},
    {RB_ENTRY(cstCursorEmpty), "Нет новых сообщений для отправки"},
    {RB_ENTRY(cstDeleteTempFiles), "Удаление временных файлов [%d]"},
    {RB_ENTRY(cstOpenDataError), "Ошибка формирования данных при обработке сообщений: %s"},
    {RB_ENTRY(cstCursorError), "Не удалось открыть курсор со списком потенциальных получателей (Ошибка: %s)"},
    {RB_ENTRY(cstGetMessages), "Получен список новых сообщений"},
    {RB_ENTRY(cstConfigYes), "Да"},
    {RB_ENTRY(cstConfigNo), "Нет"},
    {RB_ENTRY(cstMessagesCount), "Для отправки получено %d сообщений"},
    {RB_ENTRY(cstRebootMessage), "Для корректной работы службы необходимо перезагрузить компьютер."},
    {RB_ENTRY(cstServiceWaitModule), "Ожидание завершения обработки сообщений..."},
    {RB_ENTRY(cstServiceNonModules), "Не обнаружено загруженных модулей."},
    {RB_ENTRY(cstMailServiceCaption), "Электронная почта"},
    {RB_ENTRY(cstMailAttachError), "Не удалось открыть курсор со списком прикрепленных файлов (Ошибка: %s)"},
    {RB_ENTRY(cstMailAttachFillError), "Ошибка формирования списка прикрепленных файлов: %s"},
    {RB_ENTRY(cstMailStatusRefreshError), "Ошибка обновления статуса сообщения: %s"},
    {RB_ENTRY(cstMailStatusRefresh), "Новый статус сообщения %s: %s"},
    {RB_ENTRY(cstMailNotSended), "Сообщение не было доставлено следующим пользователям: %s"},
    {RB_ENTRY(cstMailAttachOverflow), "Превышено максимальное количество прикрепленных файлов"},
    {RB_ENTRY(cstMailConnectError), "Соединение с SMTP-сервером не выполнено! (Ошибка: %s)"},
    {RB_ENTRY(cstMailConnected), "Соединение SMTP c %s:%d установлено"},
    {RB_ENTRY(cstMailAchrPrepareError), "Ошибка при формировании вложений: %s"},
    {RB_ENTRY(cstMailAchrCompressError), "Ошибка упаковки файла в архив %s"},
    {RB_ENTRY(cstMailInvalidUserAdr), "Указан некорректный адрес электронной почты: %s"},
    {RB_ENTRY(cstMailSaveAttachs), "Формирование почтовых вложений..."},
    {RB_ENTRY(cstMailAttachsCreated), "Формирование почтовых вложений завершено"},
    {RB_ENTRY(cstMailConnectionError), "Ошибка установки параметров соединения с почтовым сервером"},
    {RB_ENTRY(cstMailMessageError), "Ошибка подготовки сообщения: %s"},
    {RB_ENTRY(cstOraIsConnectError), "[#%d] Ошибка соединения с базой данных: %s"},
    {RB_ENTRY(cstOraTimesConnectLimit), "[#%d] Превышено чесло попыток соедиенения с Oracle..."},
    {RB_ENTRY(cstOraNotConnect), "[#%d] Попытка установить соединение с Oracle №%d неудачна"},
    {RB_ENTRY(cstOraConnected), "[#%d] Установлено соединение с Oracle №%d"},
    {RB_ENTRY(cstOraConnectingServer), "[#%d] Соединение с сервером: %s"},
    {RB_ENTRY(cstOraConnectingSchema), "[#%d] Соединение по схеме: %s"},
    {RB_ENTRY(cstOraConnectingUser), "[#%d] Пользователь: %s"},
    {RB_ENTRY(cstMinute), "минут", nullptr, "", true},
    {RB_ENTRY(cstSecond), "секунд", nullptr, "", true},
    {RB_ENTRY(cstMinuteSort), "мин."},
    {RB_ENTRY(cstSecondSort), "сек."},
    {RB_ENTRY(cstLogerErrorOfFileName), "Ошибка логирования. Сообщение: %s"},
    {RB_ENTRY(cstSettingsConnectTimeout), "Период проверки соединения с базой: %d"},
    {RB_ENTRY(cstSettingsSendTimeout), "Период отправки сообщений: %d"},
    {RB_ENTRY(cstSettingsLogDir), "Каталог хранения логов: %s"},
    {RB_ENTRY(cstSettingsNumOfAttempts), "Количество попыток отправки: %d"},
    {RB_ENTRY(cstSettingsRepeatDelay), "Задержка при повторной отправке: %d"},
    {RB_ENTRY(cstSettingsWaitTimeout), "Задержка запуска: %d"},
    {RB_ENTRY(cstSettingsTempDir), "Дирректория хранения временных файлов: %s"},
    {RB_ENTRY(cstSettingsSysLogAccess), "Системные ошибки: %s"},
    {RB_ENTRY(cstSettingsWindowsVersion), "Версия ОС: %s"},
    {RB_ENTRY(cstSettingsWinAccount), "Пользователь Windows: %s"},
    {RB_ENTRY(cstSettingsLogAccess), "Логирование процесса: %s"},
    {RB_ENTRY(cstSettingsConfirmAccess), "Подтверждение о доставке: %s"},
    {RB_ENTRY(cstConfigConnectingError), "Ошибка при соединении с БД: "},
    {RB_ENTRY(cstConfigCheckLogin), "неверный пароль или имя пользователя! Доступ запрещен."},
    {RB_ENTRY(cstConfigNoUserName), "не задан пользователь! Доступ запрещен."},
    {RB_ENTRY(cstConfigCheckPass), "не задан пароль! Доступ запрещен."},
    {RB_ENTRY(cstConfigConnectTrue), "Соединение успешно!"},
    {RB_ENTRY(cstConfigCheckSchema), "проверьте правильность схемы соединения!"},
    {RB_ENTRY(cstConfigEmptyParam), "Отсутствует обязательный параметр соединения: "},
    {RB_ENTRY(cstConfigEmptyServer), "", &cstConfigEmptyParam, "сервер БД"},
    {RB_ENTRY(cstConfigEmptyHomes), "", &cstConfigEmptyParam, "oracle Homes"},
    {RB_ENTRY(cstConfigEmptySchema), "", &cstConfigEmptyParam, "схема соединения с БД"},
    {RB_ENTRY(cstConfigEmptyUser), "", &cstConfigEmptyParam, "пользователь"},
    {RB_ENTRY(cstConfigEmptyPassword), "", &cstConfigEmptyParam, "пароль"},
    {RB_ENTRY(cstConfigParamLoadError), "Ошибка загрузки параметров сервиса"},
    {RB_ENTRY(cstConfigCaption), "Настройка службы ", &ServiceTitleText},
    {RB_ENTRY(cstConfigRightsError), "Неизвестная ошибка при назначении прав пользователя"},
    {RB_ENTRY(cstConfigRightsAccessError), "Ошибка при назначении привелегии \"Вход в качестве службы\""},
    {RB_ENTRY(cstConfigRightsFormat), "<Имя домена>\\<Логин пользователя>"},
    {RB_ENTRY(cstConfigRightsFrmError), "Неверный формат учетной записи\r\nОжидается: ", &cstConfigRightsFormat},
    {RB_ENTRY(cstConfigRightsLogError), "Ошибка при авторизации учетной записи запуска службы\r\nПроверьте правильность заполнения полей на закладке \"Параметры службы\""},
    {RB_ENTRY(cstConfigSaveConfirm), "Вы хотите сохранить внесенные изменения настроек?"},
    {RB_ENTRY(cstConfigSaveError), "Ошибка сохранения параметров: %s"},
    {RB_ENTRY(cstHintConfStatusBar), "Строка статусов монитора"},
    {RB_ENTRY(cstHintConfConnected), "Проверка соединения с базой данных"},
    {RB_ENTRY(cstHintConfSave), "Сохранить настройки"},
    {RB_ENTRY(cstHintConfExit), "Выход из программы"},
    {RB_ENTRY(cstHintConfHide), "Скрыть программу"},
    {RB_ENTRY(cstHintConfShow), "Показать форму настроек"},
    {RB_ENTRY(cstHintConfInstall), "Установка службы ", &ServiceTitleText},
    {RB_ENTRY(cstHintConfUninstall), "Удаление службы ", &ServiceTitleText},
    {RB_ENTRY(cstHintConfStart), "Запуск службы ", &ServiceTitleText},
    {RB_ENTRY(cstHintConfPause), "Перезапуск службы ", &ServiceTitleText},
    {RB_ENTRY(cstHintConfStop), "Остановка службы ", &ServiceTitleText},
    {RB_ENTRY(cstHintConfRefresh), "Обновить список модулей"},
    {RB_ENTRY(cstHintConfLoad), "Выполнить загрузку модуля"},
    {RB_ENTRY(cstHintConfUnload), "Выполнить выгрузку модуля"},
    {RB_ENTRY(cstHintConfRightsPass), "Пароль пользователя"},
    {RB_ENTRY(cstHintConfSelLogDir), "Выбор директории для сохранения лог-файлов"},
    {RB_ENTRY(cstHintConfSelTempDir), "Выбор директории для хранения временных файлов"},
    {RB_ENTRY(cstHintConfMailLog), "Логирование процесса отправки почты"},
    {RB_ENTRY(cstHintConfMailConfirm), "Получать уведомления о прочтении отправленных писем"},
    {RB_ENTRY(cstHintConfMailPeriod), "Период обработки новых сообщений"},
    {RB_ENTRY(cstHintConfMailBroadcast), "Максимальное кол-во получателей при массовой рассылке"},
    {RB_ENTRY(cstHintConfMailTypePeriod), "Тип периода"},
    {RB_ENTRY(cstArchveComment), "Архив сформирован службой автоматической рассылки Orvanta+"},
    {RB_ENTRY(cstLangMenuCreateError), "Список меню не создан"},
    {RB_ENTRY(cstMailParamsError), " проверьте параметры соединения"},
    {RB_ENTRY(cstMailEmptyParams), "Не заполнены необходимые параметры соединения"},
    {RB_ENTRY(cstMailServiceDesc), "Данный модуль выполняет множественную рассылку сообщений через электронную почту"},
    {RB_ENTRY(cstLang), "Язык"},
    {RB_ENTRY(cstModeAdd), "новое"},
    {RB_ENTRY(cstModeEdit), "изменение"},
    {RB_ENTRY(cstCommandLineHelp), "Использование: relaybird [роль]\r\nБез роли программа работает как служба RelaybirdSrv под systemd.\r\nРоли:\r\n  /CONFIG              окно настроек\r\n  /MONITOR             окно наблюдения за службой (с /CONFIG: все страницы)\r\n  /CHECK               проверить всё, что нужно службе, ничего не меняя\r\n  /SCRAMBLE            прочитать пароль со стандартного ввода и вывести его вид для Relaybird.ini\r\n  /install [/silent] [/changeaccount]\r\n                       записать и включить юнит RelaybirdSrv.service; /changeaccount: сменить учётную запись службы\r\n  /uninstall [/silent] удалить юнит\r\nКлючи:\r\n  /? /HELP -h --help   эта справка\r\n  --version            версии программы и контракта модулей\r\nКлюч пишется с \"/\" или \"-\", в любом регистре. Подробно: man relaybird"},
    {RB_ENTRY(cstCommandLineVersion), "%s %s, контракт модулей %d.%d"},
    {RB_ENTRY(cstUnknownSwitch), "Неизвестный ключ: %s"},
    {RB_ENTRY(cstNoDisplay), "Окно не может быть открыто: нет дисплея (не заданы DISPLAY и WAYLAND_DISPLAY)"},
    {RB_ENTRY(cstNoWindowLibrary),
     "Окно настройки и наблюдения не установлено: установите пакет %s (sudo apt install %s). "
     "Библиотека окна не загружается: %s"},
    {RB_ENTRY(cstServiceByHand), "Служба работает под управлением systemd: systemctl start %s. Роли и ключи: relaybird --help"},
    {RB_ENTRY(cstLetterGivenUp), "%s. Письмо %s снято с отправки (счетчик неудач модуля: %d); больше не готовится"},
};

#undef RB_ENTRY

}  // namespace

// Copies the Entry of every row, once, into a function-local static array; the span points into
// that array, so it stays valid for the rest of the program and repeat calls share it.
std::span<const TCatalogueEntry> CatalogueEntries() {
  // The lambda runs on the first call only; C++ initialises such a static once even when threads
  // race into it.
  static const auto Entries = [] {
    // Sized from Rows at compile time, so a new row needs no count kept in step.
    std::array<TCatalogueEntry, std::size(Rows)> Result{};
    // The member pointer projects each row to its Entry, dropping head, piece, tail and the blank
    // flag.
    std::ranges::transform(Rows, Result.begin(), &TCatalogueRow::Entry);
    return Result;
  }();
  return Entries;
}

// Fills every global in table order. Calling it again redoes the lookups, and the blank of
// cstMinute and cstSecond goes before each fresh answer, not before the stored text, so it never
// doubles.
void TranslateConstants() {
  for (const TCatalogueRow& Row : Rows) {
    // For cstConfigEmptyUser the default is "" plus the text stored for cstConfigEmptyParam plus
    // the literal tail naming the user parameter.
    std::string Default = Row.Head;
    // A null Piece adds nothing; otherwise the text read here is what this loop already stored for
    // that entry, or empty on a first call if its row came later.
    if (Row.Piece) Default += *Row.Piece;
    Default += Row.Tail;
    // Key and default go to TranslatePhrase together; its answer, not Default, is what the global
    // receives, with one blank in front for BlankAfterLookup rows.
    std::string Text = TranslatePhrase(PhrasesSection, Row.Entry.Key, Default);
    *Row.Entry.Text = Row.BlankAfterLookup ? " " + Text : std::move(Text);
  }
}

}  // namespace relaybird
