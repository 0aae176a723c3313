/*
 * Builds the settings page of the mail service and moves values between its controls and a
 * TMailSettings. The constructor lays out a scrolling two-column page of group boxes, each holding
 * a grid of caption and field rows, and connects every editable control to Changed.
 * LoadFrameSettings fills the controls from the stored settings while FLoading is set, so the
 * loading itself does not count as an edit. Shown reads the controls back, and SaveFrameSettings
 * checks that result before it writes it. InitFrame adds translated hints after construction, and
 * SenderAddressEdited reports a bad sender address in the frame's status while it is being typed.
 */
#include "mail_frame.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <stdexcept>

#include "i18n/translator.h"
#include "mail_address.h"
#include "relaybird/catalogue.h"
#include "relaybird/settings.h"
#include "relaybird/text_format.h"
#include "server_list.h"

namespace relaybird::mail {

namespace {

// Limits every single-line edit made by the Edit helper. The result statement memo is a plain text
// edit and is not limited by this.
constexpr int MaxTextLength = 255;

}  // namespace

TfrMailSettings::TfrMailSettings() {
  // The page holds more rows than the window's fixed height shows in every
  // font: it scrolls rather than squeezing its fields.
  auto* Scroll = new QScrollArea(this);
  // Lets the content widget follow the viewport's size instead of keeping a fixed size of its own.
  Scroll->setWidgetResizable(true);
  Scroll->setFrameShape(QFrame::NoFrame);
  auto* Content = new QWidget(Scroll);
  Scroll->setWidget(Content);
  auto* Outer = new QVBoxLayout(this);
  Outer->setContentsMargins(0, 0, 0, 0);
  Outer->addWidget(Scroll);
  // The two columns sit on Content, not on the frame, so they scroll together. Both have stretch
  // factor 1, so they share the width equally.
  auto* Columns = new QHBoxLayout(Content);
  auto* Left = new QVBoxLayout;
  auto* Right = new QVBoxLayout;
  Columns->addLayout(Left, 1);
  Columns->addLayout(Right, 1);

  // Creates the box in the given column, installs an empty grid on it and registers it under Name.
  // The grid has to be installed here because Grid casts every box's layout to QGridLayout.
  const auto Group = [this](const char* Name, const char* Caption, QVBoxLayout* Column) {
    auto* Box = new QGroupBox(QString::fromUtf8(Caption), this);
    Column->addWidget(Box);
    new QGridLayout(Box);
    return CreateComponent<TGroupBox>(*this, Name, Box);
  };
  // Recovers the grid that Group installed. It is only correct for boxes made by Group.
  const auto Grid = [](TGroupBox* Box) { return static_cast<QGridLayout*>(Box->Object()->layout()); };
  const auto Label = [this](TGroupBox* Box, const char* Name, const char* Caption) {
    return CreateComponent<TLabel>(*this, Name, new QLabel(QString::fromUtf8(Caption), Box->Object()));
  };
  // textEdited fires only on user edits and not on setText, so loading never reaches Changed
  // through this signal.
  const auto Edit = [this](TGroupBox* Box, const char* Name) {
    auto* Line = new QLineEdit(Box->Object());
    Line->setMaxLength(MaxTextLength);
    QObject::connect(Line, &QLineEdit::textEdited, this, [this] { Changed(); });
    return CreateComponent<TEdit>(*this, Name, Line);
  };
  // Unlike textEdited, valueChanged also fires when LoadFrameSettings calls setValue. Changed
  // ignores those calls because FLoading is set. The range is set before any value is loaded.
  const auto Spin = [this](TGroupBox* Box, const char* Name, int Least, int Most) {
    auto* Number = new TSpinBox(Box->Object());
    Number->setRange(Least, Most);
    QObject::connect(Number, &QSpinBox::valueChanged, this, [this] { Changed(); });
    return CreateComponent<TSpinEdit>(*this, Name, Number);
  };
  // toggled also fires on setChecked, so it depends on the same FLoading guard in Changed.
  const auto Check = [this](TGroupBox* Box, const char* Name, const char* Caption) {
    auto* Flag = new QCheckBox(QString::fromUtf8(Caption), Box->Object());
    QObject::connect(Flag, &QCheckBox::toggled, this, [this] { Changed(); });
    return CreateComponent<TButton>(*this, Name, Flag);
  };
  // The order of the items fixes what each index means. LoadFrameSettings and Shown cast the
  // security index straight to and from TMailSecurity, and for the period type index 1 means
  // minutes.
  const auto Choice = [this](TGroupBox* Box, const char* Name, std::initializer_list<const char*> Items) {
    auto* Combo = new QComboBox(Box->Object());
    for (const char* Item : Items) Combo->addItem(QString::fromUtf8(Item));
    QObject::connect(Combo, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    return CreateComponent<TComboBox>(*this, Name, Combo);
  };
  // Appends at rowCount(), so rows appear in the order of the calls, each below the one before.
  const auto Row = [Grid](TGroupBox* Box, TLabel* Caption, QWidget* Field) {
    QGridLayout* Layout = Grid(Box);
    const int At = Layout->rowCount();
    Layout->addWidget(Caption->Object(), At, 0);
    Layout->addWidget(Field, At, 1);
  };

  grpServer = Group("grpServer", "SMTP-сервер", Left);
  lblSmtpHost = Label(grpServer, "lblSmtpHost", "Адрес сервера");
  edSmtpHost = Edit(grpServer, "edSmtpHost");
  edSmtpHost->Object()->setToolTip(QString::fromUtf8(
      "Один сервер или несколько через запятую, по порядку: если первый недоступен, письма идут через "
      "следующий (relay1.example.com, relay2.example.com:587). Без номера порта — порт ниже."));
  Row(grpServer, lblSmtpHost, edSmtpHost->Object());
  lblSmtpPort = Label(grpServer, "lblSmtpPort", "Порт");
  sedSmtpPort = Spin(grpServer, "sedSmtpPort", MinPort, MaxPort);
  Row(grpServer, lblSmtpPort, sedSmtpPort->Object());
  lblSmtpSecurity = Label(grpServer, "lblSmtpSecurity", "Защита соединения");
  cbbSmtpSecurity = Choice(grpServer, "cbbSmtpSecurity", {"Нет", "STARTTLS", "SSL/TLS"});
  Row(grpServer, lblSmtpSecurity, cbbSmtpSecurity->Object());
  cbVerifyCertificate = Check(grpServer, "cbVerifyCertificate", "Проверять сертификат сервера");
  // A check box has no caption label, so it spans both grid columns on the next free row.
  Grid(grpServer)->addWidget(cbVerifyCertificate->Object(), Grid(grpServer)->rowCount(), 0, 1, 2);
  lblCAFile = Label(grpServer, "lblCAFile", "Файл корневых сертификатов");
  edCAFile = Edit(grpServer, "edCAFile");
  Row(grpServer, lblCAFile, edCAFile->Object());
  lblConnectTimeout = Label(grpServer, "lblConnectTimeout", "Ожидание соединения, с");
  // Both timeouts start at 1, so a zero timeout cannot be entered.
  sedConnectTimeout = Spin(grpServer, "sedConnectTimeout", 1, MaxTimeout);
  Row(grpServer, lblConnectTimeout, sedConnectTimeout->Object());
  lblCommandTimeout = Label(grpServer, "lblCommandTimeout", "Ожидание ответа, с");
  sedCommandTimeout = Spin(grpServer, "sedCommandTimeout", 1, MaxTimeout);
  Row(grpServer, lblCommandTimeout, sedCommandTimeout->Object());

  grpAuth = Group("grpAuth", "Авторизация", Left);
  lblSmtpUser = Label(grpAuth, "lblSmtpUser", "Пользователь");
  edSmtpUser = Edit(grpAuth, "edSmtpUser");
  Row(grpAuth, lblSmtpUser, edSmtpUser->Object());
  lblSmtpPassword = Label(grpAuth, "lblSmtpPassword", "Пароль");
  edSmtpPassword = Edit(grpAuth, "edSmtpPassword");
  // Only the characters on screen are hidden. Shown keeps the password untrimmed.
  edSmtpPassword->Object()->setEchoMode(QLineEdit::Password);
  Row(grpAuth, lblSmtpPassword, edSmtpPassword->Object());
  Left->addStretch(1);

  grpSender = Group("grpSender", "Отправитель", Right);
  lblSenderAddress = Label(grpSender, "lblSenderAddress", "Адрес");
  edSenderAddress = Edit(grpSender, "edSenderAddress");
  // The sender edit has two handlers: Changed from the Edit helper and this status check. Because
  // it runs only on user edits, an invalid stored address is not flagged until someone edits it.
  QObject::connect(edSenderAddress->Object(), &QLineEdit::textEdited, this, [this] { SenderAddressEdited(); });
  Row(grpSender, lblSenderAddress, edSenderAddress->Object());
  lblSenderName = Label(grpSender, "lblSenderName", "Имя");
  edSenderName = Edit(grpSender, "edSenderName");
  Row(grpSender, lblSenderName, edSenderName->Object());
  cbReadReceipt = Check(grpSender, "cbReadReceipt", "Уведомление о прочтении");
  Grid(grpSender)->addWidget(cbReadReceipt->Object(), Grid(grpSender)->rowCount(), 0, 1, 2);

  grpDispatch = Group("grpDispatch", "Рассылка", Right);
  lblPeriod = Label(grpDispatch, "lblPeriod", "Период");
  // The period may be 0, while the per-letter recipient count starts at 1.
  sedPeriod = Spin(grpDispatch, "sedPeriod", 0, MaxPeriod);
  cbbPeriodType = Choice(grpDispatch, "cbbPeriodType", {"секунд", "минут"});
  // The number and its unit share the single field cell of the row through a nested layout.
  auto* PeriodRow = new QHBoxLayout;
  PeriodRow->addWidget(sedPeriod->Object(), 1);
  PeriodRow->addWidget(cbbPeriodType->Object());
  // Placed at row 0 by hand because it is the group's first row. The Row calls that follow append
  // below it.
  Grid(grpDispatch)->addWidget(lblPeriod->Object(), 0, 0);
  Grid(grpDispatch)->addLayout(PeriodRow, 0, 1);
  lblBroadcast = Label(grpDispatch, "lblBroadcast", "Получателей в письме");
  sedBroadcast = Spin(grpDispatch, "sedBroadcast", 1, MaxBroadcast);
  Row(grpDispatch, lblBroadcast, sedBroadcast->Object());
  lblRetryDelayLimit = Label(grpDispatch, "lblRetryDelayLimit", "Наибольшая пауза повтора, с");
  sedRetryDelayLimit = Spin(grpDispatch, "sedRetryDelayLimit", 1, MaxRetryDelayLimit);
  sedRetryDelayLimit->Object()->setToolTip(QString::fromUtf8(
      "Письмо, которое сервер просил отправить позже, и проверка недоступного сервера повторяются через "
      "период, затем через вдвое большие паузы, но не реже, чем раз в столько секунд."));
  Row(grpDispatch, lblRetryDelayLimit, sedRetryDelayLimit->Object());
  lblRetryLifetime = Label(grpDispatch, "lblRetryLifetime", "Срок повторов, ч");
  // The lower bound is 0 here, unlike the delay limit, which starts at 1.
  sedRetryLifetime = Spin(grpDispatch, "sedRetryLifetime", 0, MaxRetryLifetime);
  sedRetryLifetime->Object()->setToolTip(QString::fromUtf8(
      "Письмо, которое сервер откладывает дольше этого срока, больше не отправляется и записывается как "
      "ERRGATE. Недоступность сервера в счёт не идёт: пока он не отвечает, новые письма не берутся."));
  Row(grpDispatch, lblRetryLifetime, sedRetryLifetime->Object());
  lblSessions = Label(grpDispatch, "lblSessions", "Сеансов SMTP одновременно");
  sedSessions = Spin(grpDispatch, "sedSessions", 1, MaxSessions);
  sedSessions->Object()->setToolTip(QString::fromUtf8(
      "Сколько сеансов с сервером открыто сразу: каждый отправляет свою пачку писем по своему соединению и "
      "держит его для следующей. Больше сеансов — быстрее рассылка через далёкий сервер."));
  Row(grpDispatch, lblSessions, sedSessions->Object());
  lblMaxLettersPerMinute = Label(grpDispatch, "lblMaxLettersPerMinute", "Не больше писем в минуту");
  // 0 is allowed, and the tooltip describes it as no limit.
  sedMaxLettersPerMinute = Spin(grpDispatch, "sedMaxLettersPerMinute", 0, MaxLettersPerMinute);
  sedMaxLettersPerMinute->Object()->setToolTip(QString::fromUtf8(
      "Для сервера, который ограничивает поток: за любую минуту ему передаётся не больше стольких писем, "
      "остальные ждут своей очереди. 0 — без ограничения."));
  Row(grpDispatch, lblMaxLettersPerMinute, sedMaxLettersPerMinute->Object());
  cbLogging = Check(grpDispatch, "cbLogging", "Журнал отправки");
  Grid(grpDispatch)->addWidget(cbLogging->Object(), Grid(grpDispatch)->rowCount(), 0, 1, 2);

  grpResult = Group("grpResult", "Запись результата в базу данных", Right);
  // The memo is not registered through CreateComponent, so the frame keeps it as a bare Qt widget
  // and sets its object name by hand.
  mmResultStatement = new QPlainTextEdit(grpResult->Object());
  mmResultStatement->setObjectName("mmResultStatement");
  // Tab moves focus out of the memo instead of inserting a tab character into the statement.
  mmResultStatement->setTabChangesFocus(true);
  // What the statement takes: the four parameters, bound by name.
  mmResultStatement->setPlaceholderText(
      "update notices set outcome = :OUTCOME, error_text = :ERROR_TEXT where id = :ID and source = :ID_TYPE");
  // textChanged also fires on setPlainText during loading, so the FLoading guard applies here too.
  QObject::connect(mmResultStatement, &QPlainTextEdit::textChanged, this, [this] { Changed(); });
  Grid(grpResult)->addWidget(mmResultStatement, 0, 0);
  // Each column ends with a stretch, so the groups stay packed at the top rather than spreading
  // apart.
  Right->addStretch(1);
}

void TfrMailSettings::InitFrame() {
  // Translation runs first, and the catalogue hints below are set after it.
  if (TransFormList) TranslateForm(*this);
  // The catalogue's texts are translated already.
  const std::pair<QWidget*, const std::string*> Hints[] = {
      {cbLogging->Object(), &cstHintConfMailLog},
      {cbReadReceipt->Object(), &cstHintConfMailConfirm},
      {sedPeriod->Object(), &cstHintConfMailPeriod},
      {cbbPeriodType->Object(), &cstHintConfMailTypePeriod},
      {sedBroadcast->Object(), &cstHintConfMailBroadcast}};
  // Each hint becomes both the tooltip and the status-bar tip of its control.
  for (const auto& [Control, Hint] : Hints) {
    Control->setToolTip(ToQt(*Hint));
    Control->setStatusTip(ToQt(*Hint));
  }
}

void TfrMailSettings::LoadFrameSettings() {
  // Loaded before FLoading is raised, so an exception from reading leaves the flag clear. mkLeave
  // reads without adding missing keys to the file.
  const TMailSettings Stored = LoadMailSettings(SettingsFileName, TMissingKeys::mkLeave);
  // Without this flag, every setter below would go through Changed and mark the page changed.
  FLoading = true;
  edSmtpHost->Object()->setText(ToQt(Stored.Host));
  sedSmtpPort->Object()->setValue(Stored.Port);
  // Depends on the combo items being in the same order as TMailSecurity.
  cbbSmtpSecurity->Object()->setCurrentIndex(static_cast<int>(Stored.Security));
  static_cast<QCheckBox*>(cbVerifyCertificate->Object())->setChecked(Stored.VerifyCertificate);
  edCAFile->Object()->setText(ToQt(Stored.CaFile));
  sedConnectTimeout->Object()->setValue(Stored.ConnectTimeout);
  sedCommandTimeout->Object()->setValue(Stored.CommandTimeout);
  edSmtpUser->Object()->setText(ToQt(Stored.User));
  edSmtpPassword->Object()->setText(ToQt(Stored.Password));
  edSenderAddress->Object()->setText(ToQt(Stored.SenderAddress));
  edSenderName->Object()->setText(ToQt(Stored.SenderName));
  static_cast<QCheckBox*>(cbReadReceipt->Object())->setChecked(Stored.ReadReceipt);
  sedPeriod->Object()->setValue(Stored.Period);
  cbbPeriodType->Object()->setCurrentIndex(Stored.PeriodInMinutes ? 1 : 0);
  sedBroadcast->Object()->setValue(Stored.Broadcast);
  static_cast<QCheckBox*>(cbLogging->Object())->setChecked(Stored.Logging);
  sedRetryDelayLimit->Object()->setValue(Stored.RetryDelayLimit);
  sedRetryLifetime->Object()->setValue(Stored.RetryLifetime);
  sedSessions->Object()->setValue(Stored.Sessions);
  sedMaxLettersPerMinute->Object()->setValue(Stored.MaxLettersPerMinute);
  mmResultStatement->setPlainText(ToQt(Stored.ResultStatement));
  FLoading = false;
  // Cleared after loading, so a freshly loaded page counts as unchanged.
  Modified = false;
}

TMailSettings TfrMailSettings::Shown() const {
  TMailSettings Settings;
  // Text fields are trimmed before they are stored. The password, below, is the exception.
  Settings.Host = ToStd(edSmtpHost->Object()->text().trimmed());
  Settings.Port = sedSmtpPort->Object()->value();
  Settings.Security = static_cast<TMailSecurity>(cbbSmtpSecurity->Object()->currentIndex());
  Settings.VerifyCertificate = cbVerifyCertificate->Object()->isChecked();
  Settings.CaFile = ToStd(edCAFile->Object()->text().trimmed());
  Settings.ConnectTimeout = sedConnectTimeout->Object()->value();
  Settings.CommandTimeout = sedCommandTimeout->Object()->value();
  Settings.User = ToStd(edSmtpUser->Object()->text().trimmed());
  // Not trimmed: blanks at either end belong to the password.
  Settings.Password = ToStd(edSmtpPassword->Object()->text());
  Settings.SenderAddress = ToStd(edSenderAddress->Object()->text().trimmed());
  Settings.SenderName = ToStd(edSenderName->Object()->text().trimmed());
  Settings.ReadReceipt = cbReadReceipt->Object()->isChecked();
  Settings.Period = sedPeriod->Object()->value();
  // Index 0 is seconds and index 1 is minutes, matching the order of the items in the constructor.
  Settings.PeriodInMinutes = cbbPeriodType->Object()->currentIndex() == 1;
  Settings.Broadcast = sedBroadcast->Object()->value();
  Settings.Logging = cbLogging->Object()->isChecked();
  Settings.RetryDelayLimit = sedRetryDelayLimit->Object()->value();
  Settings.RetryLifetime = sedRetryLifetime->Object()->value();
  Settings.Sessions = sedSessions->Object()->value();
  Settings.MaxLettersPerMinute = sedMaxLettersPerMinute->Object()->value();
  // The settings file stores the line breaks of a statement as blanks.
  Settings.ResultStatement = ToStd(mmResultStatement->toPlainText().trimmed());
  return Settings;
}

void TfrMailSettings::SaveFrameSettings() {
  const TMailSettings Settings = Shown();
  // Checked before anything is written. An exception here leaves both the file and Modified
  // unchanged.
  if (Settings.Host.empty()) throw std::runtime_error(cstMailEmptyParams);
  // Called only to check the list: the result is dropped, and an entry that is not a server
  // raises. The port is passed for entries that name no port of their own.
  ParseServerList(Settings.Host, Settings.Port);
  // The message includes the rejected address.
  if (!ValidAddress(Settings.SenderAddress)) throw std::runtime_error(Format(cstMailInvalidUserAdr, Settings.SenderAddress));
  SaveMailSettings(SettingsFileName, Settings);
  // Reached only after every check has passed and the settings have been written.
  Modified = false;
}

void TfrMailSettings::GetFrameCaption(std::string& Caption) { Caption = cstMailServiceCaption; }

void TfrMailSettings::Changed() {
  // All change signals pass through here, so one flag silences them all during loading.
  if (!FLoading) FrameChanged();
}

void TfrMailSettings::SenderAddressEdited() {
  const std::string Address = ToStd(edSenderAddress->Object()->text().trimmed());
  // An empty string clears the status line, and an invalid address replaces it with the formatted
  // message.
  FrameStatus(ValidAddress(Address) ? std::string() : Format(cstMailInvalidUserAdr, Address));
}

}  // namespace relaybird::mail
