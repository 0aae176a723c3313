/*
 * Builds and runs the service's configuration window: a toolbar, three pages (modules, service
 * settings, database connections), a two-panel status bar and a tray icon, each widget wrapped in
 * a component made by CreateComponent. Edits on the settings page reach FSettings and the separate
 * lease and metrics fields only in smConfig mode, and each edit enables acSave. acSaveExecute
 * writes all of them; IsModified compares them with the stored file so that ConfirmSave can ask
 * before exit, start or restart. Service actions go through FServiceControl, and ApplyServiceState
 * turns the reported state into the set of enabled actions. A one-second timer polls that state on
 * a worker thread kept in FPendingPoll, and every command waits out and drops that poll first.
 */
#include "app/config_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QStatusTipEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <utility>

#include "app/connect_edit.h"
#include "core/system_helpers.h"
#include "db/connection_test.h"
#include "i18n/lang_manager.h"
#include "i18n/translator.h"
#include "platform/exe_path.h"
#include "platform/child_process.h"
#include "platform/file_modes.h"
#include "platform/text_encoding.h"
#include "relaybird/text_format.h"
#include "relaybird/catalogue.h"
#include "relaybird/ini_file.h"
#include "ui/field.h"
#include "ui/message_dlg.h"
#include "ui/wait_cursor.h"

namespace relaybird {

namespace {

// Upper bound of both minute spin boxes and of what KeyRefused lets the user type; 1440 minutes is
// 24 hours.
constexpr int MaxMinutes = 1440;

// The picture of the icon: a letter on a round badge.
QIcon ServiceIcon() {
  // Drawn at 32x32 on a transparent ground, with the circle inset by one pixel so the antialiased
  // edge stays inside. The same picture serves the window and the tray icon.
  QPixmap Picture(32, 32);
  Picture.fill(Qt::transparent);
  QPainter Painter(&Picture);
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setBrush(QColor(30, 110, 190));
  Painter.setPen(Qt::NoPen);
  Painter.drawEllipse(1, 1, 30, 30);
  Painter.setPen(Qt::white);
  QFont Font = Painter.font();
  Font.setBold(true);
  Font.setPixelSize(20);
  Painter.setFont(Font);
  Painter.drawText(Picture.rect(), Qt::AlignCenter, "R");
  return QIcon(Picture);
}

// The text is read as UTF-8 so the Cyrillic literals show correctly. The label gets a parent, so
// Qt deletes it together with that parent.
QLabel* NewLabel(QWidget* Parent, const char* Text) { return new QLabel(QString::fromUtf8(Text), Parent); }

// The pictures of a working and of a failing connection.
QPixmap StatusPicture(bool Working) {
  // A 16x16 green tick for a working connection or a red cross for a failing one. BuildDbPage
  // stores them in ilConnection in that order, so index 0 is the working picture.
  QPixmap Picture(16, 16);
  Picture.fill(Qt::transparent);
  QPainter Painter(&Picture);
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(Working ? QColor(40, 160, 60) : QColor(200, 40, 40));
  Painter.drawEllipse(1, 1, 14, 14);
  Painter.setPen(QPen(Qt::white, 2));
  if (Working) {
    Painter.drawPolyline(QList<QPointF>{{4.5, 8.0}, {7.0, 10.5}, {11.5, 5.0}});
  } else {
    Painter.drawLine(QPointF(5, 5), QPointF(11, 11));
    Painter.drawLine(QPointF(11, 5), QPointF(5, 11));
  }
  return Picture;
}

}  // namespace

// The actions are created before any widget because BuildToolBar, the pages and the tray menu all
// add their QActions. The FormCreate part then hides everything service-related until FormShow
// reveals it according to the start modes.
TfrmConfig::TfrmConfig(TStartModes StartModes, std::unique_ptr<TServiceControl> ServiceControl)
    : TForm("frmConfig"),
      FStartModes(StartModes),
      FInstallerPath(ExecutablePath()),
      FServiceControl(std::move(ServiceControl)) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // The size is fixed. Because of that, the service settings page has to scroll (see
  // BuildCommonPage).
  setFixedSize(ClientWidth, ClientHeight);
  setWindowIcon(ServiceIcon());
  alConfig = CreateComponent<TActionList>(*this, "alConfig");
  // Every action goes into alConfig, so its single OnUpdate handler (alConfigUpdate) covers all of
  // them.
  const auto Action = [this](const char* Name, const char* Caption, const char* Category) {
    TAction* Created = CreateComponent<TAction>(*this, Name, this, Caption, Category);
    alConfig->Add(Created);
    return Created;
  };
  acStart = Action("acStart", "Запустить", "Service");
  acPause = Action("acPause", "Перезапустить", "Service");
  acStop = Action("acStop", "Остановить", "Service");
  acInstall = Action("acInstall", "Установить", "Service");
  acUninstall = Action("acUninstall", "Удалить", "Service");
  acSave = Action("acSave", "Сохранить", "Main");
  acShow = Action("acShow", "Настройки", "Main");
  acHide = Action("acHide", "Скрыть", "Main");
  acExit = Action("acExit", "Выход", "Main");
  acSelLogDir = Action("acSelLogDir", "Обзор...", "Main");
  acSelTempDir = Action("acSelTempDir", "Обзор...", "Main");
  acRefresh = Action("acRefresh", "Обновить", "Modules");
  acLoad = Action("acLoad", "Загрузить", "Modules");
  acUnload = Action("acUnload", "Выгрузить", "Modules");
  actDBAdd = Action("actDBAdd", "Добавить", "DB");
  actDBEdit = Action("actDBEdit", "Редактировать", "DB");
  actDBDel = Action("actDBDel", "Удалить", "DB");
  acConnect = Action("acConnect", "Проверить соединение", "DB");
  // These three hints are set only here. ApplyCatalogueTexts sets the other actions' hints from
  // the catalogue and leaves these untouched.
  actDBAdd->SetHint("Добавить соединение с базой данных");
  actDBEdit->SetHint("Изменить соединение с базой данных");
  actDBDel->SetHint("Удалить соединение с базой данных");

  // Each handler captures this. The actions are components of the form, so they are destroyed with
  // it and never call into a dead form.
  acStart->OnExecute = [this](TAction*) { acStartExecute(); };
  acPause->OnExecute = [this](TAction*) { acPauseExecute(); };
  acStop->OnExecute = [this](TAction*) { acStopExecute(); };
  acInstall->OnExecute = [this](TAction*) { acInstallExecute(); };
  acUninstall->OnExecute = [this](TAction*) { acUninstallExecute(); };
  acSave->OnExecute = [this](TAction* Sender) { acSaveExecute(Sender); };
  acShow->OnExecute = [this](TAction*) { acShowExecute(); };
  acHide->OnExecute = [this](TAction*) { acHideExecute(); };
  acExit->OnExecute = [this](TAction*) { acExitExecute(); };
  acSelLogDir->OnExecute = [this](TAction*) { acSelLogDirExecute(); };
  acSelTempDir->OnExecute = [this](TAction*) { acSelTempDirExecute(); };
  acRefresh->OnExecute = [this](TAction*) { acRefreshExecute(); };
  acLoad->OnExecute = [this](TAction*) { acLoadExecute(); };
  acUnload->OnExecute = [this](TAction*) { acUnloadExecute(); };
  actDBAdd->OnExecute = [this](TAction*) { actDBAddExecute(); };
  actDBEdit->OnExecute = [this](TAction*) { actDBEditExecute(); };
  actDBDel->OnExecute = [this](TAction*) { actDBDelExecute(); };
  acConnect->OnExecute = [this](TAction*) { acConnectExecute(); };
  alConfig->OnUpdate = [this] { alConfigUpdate(); };

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  BuildToolBar();
  Layout->addWidget(tbrMenu->Object());
  BuildPages();
  Layout->addWidget(pcItems->Object(), 1);
  BuildStatusBar();
  Layout->addWidget(sbrEvents->Object());
  BuildTrayIcon();
  // Ticks every 1000 ms to poll the service state. SetStatusTimer(false) below keeps it off until
  // FormShow turns it on.
  tmrStatus = CreateComponent<TTimer>(*this, "tmrStatus", this, 1000);
  tmrStatus->OnTimer = [this] { tmrStatusTimer(); };

  // FormCreate.
  SetPageTabsVisible(false, false, false);
  // Install, uninstall, save and their separators stay hidden unless FormShow finds smConfig among
  // the start modes.
  for (TToolButton* Button : {tbrSep1, tbrSep2, tbtInstall, tbtUninstall, tbtSave}) Button->SetVisible(false);
  mitSeparator1->Object()->setVisible(false);
  mitService->Object()->setVisible(false);
  // No page is current until FormShow picks one by start mode.
  pcItems->Object()->SetActivePageIndex(-1);
  SetStatusTimer(false);
  const auto ShowLoadError = [this](const std::exception& Error) {
    MessageDlg(this, QMessageBox::Critical, cstErrorStr, cstConfigParamLoadError + "\r\n" + Error.what());
  };
  // There are two separate try blocks, so a failing translation does not skip the setup in the
  // second block.
  try {
    // A language file without a key and a default.ini that cannot be written
    // make this raise: the window is prepared and opens all the same.
    TranslateConstants();
  } catch (const std::exception& Error) {
    ShowLoadError(Error);
  }
  try {
    // The window is about to be shown, so there is nothing to show yet. acHideExecute enables
    // acShow once the window is in the tray.
    acShow->SetEnabled(false);
    ApplyCatalogueTexts();
    // A settings file carried over read-only must still take the saves; a
    // link in its place is not followed.
    std::string Refusal;
    // When the file cannot be opened as a regular file, Refusal is dropped and the file is left as
    // it is. Otherwise only the owner's write bit is added, and the other mode bits are kept.
    if (const int Fd = OpenRegularFile(SettingsFileName, O_RDONLY, 0, Refusal); Fd >= 0) {
      struct stat Info {};
      if (fstat(Fd, &Info) == 0 && (Info.st_mode & S_IWUSR) == 0) fchmod(Fd, Info.st_mode | S_IWUSR);
      ::close(Fd);
    }
    // The connection list lives for the whole form. acSaveExecute writes it, and the destructor
    // frees it after the language menu is released.
    FConnections = std::make_unique<TConnectionList>(false);
    // The first action state comes from a synchronous query, before the status timer has ever run.
    ApplyServiceState(FServiceControl->QueryServiceState(ServiceSysName));
    FLangMenu = std::make_unique<TLangMenuItems>(pmLangs->Object());
    // With no LangManager the language menu stays unbound and LanguageChanged is never called.
    if (LangManager) {
      LangManager->SetMenu(FLangMenu.get());
      LangManager->OnChange = [this] { LanguageChanged(); };
    }
  } catch (const std::exception& Error) {
    ShowLoadError(Error);
  }
  // The form starts with nothing to save. Only an edit made after LoadControls enables acSave
  // again.
  acSave->SetEnabled(false);
}

// The tray icon is hidden first, so no tray menu action can reach a half-destroyed form. The
// settings pages go before FManager, the same order acRefreshExecute uses. Releasing the language
// menu and clearing OnChange stops LangManager from calling back here.
TfrmConfig::~TfrmConfig() {
  tiService->Object()->hide();
  FInstanceMutex.reset();
  RemoveSettingsPages();
  SetStatusTimer(false);
  FManager.reset();
  if (LangManager) {
    LangManager->ReleaseMenu(FLangMenu.get());
    LangManager->OnChange = nullptr;
  }
  FConnections.reset();
  // A poll still running ends within its bound.
  if (FPendingPoll.valid()) FPendingPoll.wait();
}

void TfrmConfig::BuildToolBar() {
  auto* Bar = new QToolBar(this);
  Bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  Bar->setIconSize(QSize(20, 20));
  Bar->setMovable(false);
  tbrMenu = CreateComponent<TToolBar>(*this, "tbrMenu", Bar);
  const QStyle* Style = style();
  // Icons are set on the actions themselves, so the toolbar, the tray menu and the module toolbar
  // and menu all show the same picture.
  acStart->Object()->setIcon(Style->standardIcon(QStyle::SP_MediaPlay));
  acPause->Object()->setIcon(Style->standardIcon(QStyle::SP_BrowserReload));
  acStop->Object()->setIcon(Style->standardIcon(QStyle::SP_MediaStop));
  acInstall->Object()->setIcon(Style->standardIcon(QStyle::SP_DialogApplyButton));
  acUninstall->Object()->setIcon(Style->standardIcon(QStyle::SP_TrashIcon));
  acSave->Object()->setIcon(Style->standardIcon(QStyle::SP_DialogSaveButton));
  acHide->Object()->setIcon(Style->standardIcon(QStyle::SP_TitleBarMinButton));
  acExit->Object()->setIcon(Style->standardIcon(QStyle::SP_DialogCloseButton));
  acRefresh->Object()->setIcon(Style->standardIcon(QStyle::SP_BrowserReload));
  const auto Button = [this](const char* Name, TAction* Runs) {
    return CreateComponent<TToolButton>(*this, Name, *tbrMenu, *Runs);
  };
  Button("tbtStart", acStart);
  Button("tbtPause", acPause);
  Button("tbtStop", acStop);
  // A TToolButton made without an action serves as a separator.
  tbrSep1 = CreateComponent<TToolButton>(*this, "tbrSep1", *tbrMenu);
  tbtInstall = Button("tbtInstall", acInstall);
  tbtUninstall = Button("tbtUninstall", acUninstall);
  tbrSep2 = CreateComponent<TToolButton>(*this, "tbrSep2", *tbrMenu);
  tbtSave = Button("tbtSave", acSave);
  auto* Langs = new QMenu(this);
  pmLangs = CreateComponent<TPopupMenu>(*this, "pmLangs", Langs);
  // The button opens pmLangs. The constructor hands that menu to TLangMenuItems, which LangManager
  // fills.
  auto* LangButton = new QToolButton(Bar);
  LangButton->setText("Язык");
  LangButton->setMenu(Langs);
  LangButton->setPopupMode(QToolButton::InstantPopup);
  btnLangs = CreateComponent<TToolButton>(*this, "btnLangs", *tbrMenu, LangButton);
  // The language is chosen through LangPath; the button stays hidden.
  btnLangs->SetVisible(false);
  tbrSep3 = CreateComponent<TToolButton>(*this, "tbrSep3", *tbrMenu);
  Button("tbtHide", acHide);
  Button("tbtExit", acExit);
}

// The pages are added in the order modules (0), service settings (1), database (2).
// LanguageChanged restores the current page by this index.
void TfrmConfig::BuildPages() {
  auto* Pages = new TPageControlWidget(this);
  pcItems = CreateComponent<TPageControl>(*this, "pcItems", Pages);
  QWidget* Monitor = BuildMonitorPage();
  Pages->AddPage(Monitor, "Модули");
  tsMonitor = CreateComponent<TTabSheet>(*this, "tsMonitor", Monitor, Pages);
  QWidget* Common = BuildCommonPage();
  Pages->AddPage(Common, "Параметры службы");
  tsCommon = CreateComponent<TTabSheet>(*this, "tsCommon", Common, Pages);
  QWidget* Db = BuildDbPage();
  Pages->AddPage(Db, "База Данных");
  tsDB = CreateComponent<TTabSheet>(*this, "tsDB", Db, Pages);
}

QWidget* TfrmConfig::BuildCommonPage() {
  auto* Page = new QWidget;
  auto* PageLayout = new QVBoxLayout(Page);
  auto* Main = new QGroupBox(" Основные настройки службы ", Page);
  gbMain = CreateComponent<TGroupBox>(*this, "gbMain", Main);
  PageLayout->addWidget(Main);
  auto* MainLayout = new QGridLayout(Main);

  auto* Intervals = new QGroupBox(" Интервалы работы ", Main);
  gbIntervals = CreateComponent<TGroupBox>(*this, "gbIntervals", Intervals);
  auto* IntervalsLayout = new QGridLayout(Intervals);
  // Each spin box runs from Minimum to MaxMinutes. The connect period starts at 1 and the start
  // delay at 0. Four characters is enough for 1440.
  const auto Spin = [this](const char* Name, QWidget* Parent, int Minimum) {
    auto* Box = new TSpinBox(Parent);
    Box->setRange(Minimum, MaxMinutes);
    Box->SetMaxLength(4);
    Box->setFixedWidth(70);
    return CreateComponent<TSpinEdit>(*this, Name, Box);
  };
  lblConnect = CreateComponent<TLabel>(*this, "lblConnect", NewLabel(Intervals, "Период проверки соединения с БД"));
  sedConnect = Spin("sedConnect", Intervals, 1);
  lblConnectUnit = CreateComponent<TLabel>(*this, "lblConnectUnit", NewLabel(Intervals, "мин."));
  lblDelay = CreateComponent<TLabel>(*this, "lblDelay", NewLabel(Intervals, "Задержка запуска"));
  sedDelay = Spin("sedDelay", Intervals, 0);
  lblDelayUnit = CreateComponent<TLabel>(*this, "lblDelayUnit", NewLabel(Intervals, "мин."));
  IntervalsLayout->addWidget(lblConnect->Object(), 0, 0);
  IntervalsLayout->addWidget(sedConnect->Object(), 0, 1);
  IntervalsLayout->addWidget(lblConnectUnit->Object(), 0, 2);
  IntervalsLayout->addWidget(lblDelay->Object(), 1, 0);
  IntervalsLayout->addWidget(sedDelay->Object(), 1, 1);
  IntervalsLayout->addWidget(lblDelayUnit->Object(), 1, 2);
  IntervalsLayout->setColumnStretch(3, 1);

  auto* Account = new QGroupBox("Учетная запись для запуска службы", Main);
  gbAccount = CreateComponent<TGroupBox>(*this, "gbAccount", Account);
  auto* AccountLayout = new QGridLayout(Account);
  lblWinUser = CreateComponent<TLabel>(*this, "lblWinUser", NewLabel(Account, "Учетная запись*"));
  edWinUser = CreateComponent<TEdit>(*this, "edWinUser", new QLineEdit(Account));
  edWinUser->Object()->setMaxLength(255);
  lblWinPass = CreateComponent<TLabel>(*this, "lblWinPass", NewLabel(Account, "Пароль*"));
  edWinPass = CreateComponent<TEdit>(*this, "edWinPass", new QLineEdit(Account));
  edWinPass->Object()->setMaxLength(255);
  edWinPass->Object()->setEchoMode(QLineEdit::Password);
  AccountLayout->addWidget(lblWinUser->Object(), 0, 0);
  AccountLayout->addWidget(edWinUser->Object(), 0, 1);
  AccountLayout->addWidget(lblWinPass->Object(), 1, 0);
  AccountLayout->addWidget(edWinPass->Object(), 1, 1);

  auto* Log = new QGroupBox(" Настройки журналирования ", Main);
  gbLog = CreateComponent<TGroupBox>(*this, "gbLog", Log);
  auto* LogLayout = new QGridLayout(Log);
  lblLogCaption = CreateComponent<TLabel>(
      *this, "lblLogCaption",
      NewLabel(Log, "Настройка ведения журнала событий для каждого сервиса производится отдельно в персональных "
                    "свойствах (например: вкладка \"Электронная почта\")"));
  lblLogCaption->Object()->setWordWrap(true);
  QFont Italic = lblLogCaption->Object()->font();
  Italic.setItalic(true);
  lblLogCaption->Object()->setFont(Italic);
  cbSystemLog = CreateComponent<TButton>(*this, "cbSystemLog", new QCheckBox("Дублирование ошибок в журнал Windows", Log));
  lblLogPath = CreateComponent<TLabel>(*this, "lblLogPath", NewLabel(Log, "Каталог для хранения файлов журнала"));
  edLogPath = CreateComponent<TEdit>(*this, "edLogPath", new QLineEdit(Log));
  // The path can change only through the Browse button. SelectDirectory sets the text, and that
  // fires edLogPathChange like any other edit.
  edLogPath->Object()->setReadOnly(true);
  edLogPath->Object()->setFocusPolicy(Qt::ClickFocus);
  auto* SelLog = new QPushButton(Log);
  btnSelLogDir = CreateComponent<TButton>(*this, "btnSelLogDir", SelLog);
  // The button only triggers the action. Its caption, tooltip and enabled state are copied from
  // the action by the loop further down.
  QObject::connect(SelLog, &QPushButton::clicked, acSelLogDir->Object(), &QAction::trigger);
  LogLayout->addWidget(lblLogCaption->Object(), 0, 0, 1, 2);
  LogLayout->addWidget(cbSystemLog->Object(), 1, 0, 1, 2);
  LogLayout->addWidget(lblLogPath->Object(), 2, 0, 1, 2);
  LogLayout->addWidget(edLogPath->Object(), 3, 0);
  LogLayout->addWidget(SelLog, 3, 1);
  lblMetricsAddress = CreateComponent<TLabel>(*this, "lblMetricsAddress", NewLabel(Log, "Адрес метрик Prometheus"));
  edMetricsAddress = CreateComponent<TEdit>(*this, "edMetricsAddress", new QLineEdit(Log));
  edMetricsAddress->Object()->setMaxLength(255);
  // The placeholder shows only while the field is empty, and per the hint an empty address
  // switches metrics off.
  edMetricsAddress->Object()->setPlaceholderText("127.0.0.1:9464");
  const QString MetricsHint = "Адрес:порт метрик Prometheus (/metrics), например 127.0.0.1:9464; пусто — выключены";
  edMetricsAddress->Object()->setToolTip(MetricsHint);
  edMetricsAddress->Object()->setStatusTip(MetricsHint);
  LogLayout->addWidget(lblMetricsAddress->Object(), 4, 0, 1, 2);
  LogLayout->addWidget(edMetricsAddress->Object(), 5, 0, 1, 2);
  LogLayout->setRowStretch(6, 1);

  auto* Temp = new QGroupBox(" Каталог для хранения временных файлов  ", Main);
  gbTempDir = CreateComponent<TGroupBox>(*this, "gbTempDir", Temp);
  auto* TempLayout = new QHBoxLayout(Temp);
  edTempDir = CreateComponent<TEdit>(*this, "edTempDir", new QLineEdit(Temp));
  edTempDir->Object()->setReadOnly(true);
  auto* SelTemp = new QPushButton(Temp);
  btnSelTempDir = CreateComponent<TButton>(*this, "btnSelTempDir", SelTemp);
  QObject::connect(SelTemp, &QPushButton::clicked, acSelTempDir->Object(), &QAction::trigger);
  TempLayout->addWidget(edTempDir->Object());
  TempLayout->addWidget(SelTemp);
  // The group is hidden, but edTempDir is still loaded, compared and saved like the other fields.
  Temp->setVisible(false);

  auto* Lease = new QGroupBox(" Резервный экземпляр службы: запрос аренды соединения ", Main);
  gbLease = CreateComponent<TGroupBox>(*this, "gbLease", Lease);
  auto* LeaseLayout = new QGridLayout(Lease);
  edLeaseStatement = CreateComponent<TEdit>(*this, "edLeaseStatement", new QLineEdit(Lease));
  const QString LeaseHint = QString::fromUtf8(
      "Один SQL-запрос, выполняемый в сеансе каждого соединения: 1, пока аренду соединения держит этот "
      "экземпляр (:INSTANCE) ещё не меньше :SECONDS секунд, 0, пока её держит другой. Пусто — этот экземпляр "
      "обслуживает все соединения.");
  edLeaseStatement->Object()->setToolTip(LeaseHint);
  edLeaseStatement->Object()->setStatusTip(LeaseHint);
  lblInstanceName = CreateComponent<TLabel>(*this, "lblInstanceName", NewLabel(Lease, "Имя экземпляра"));
  edInstanceName = CreateComponent<TEdit>(*this, "edInstanceName", new QLineEdit(Lease));
  edInstanceName->Object()->setMaxLength(255);
  edInstanceName->Object()->setPlaceholderText(ToQt(HostName()));
  const QString InstanceHint = QString::fromUtf8("Имя, под которым этот экземпляр держит аренду (:INSTANCE); "
                                                 "пусто — имя компьютера");
  edInstanceName->Object()->setToolTip(InstanceHint);
  edInstanceName->Object()->setStatusTip(InstanceHint);
  lblLeaseSeconds = CreateComponent<TLabel>(*this, "lblLeaseSeconds", NewLabel(Lease, "Срок аренды"));
  auto* Seconds = new TSpinBox(Lease);
  // The range comes from MinLeaseSeconds and MaxLeaseSeconds; the hint below states it as 5 to
  // 3600.
  Seconds->setRange(MinLeaseSeconds, MaxLeaseSeconds);
  Seconds->SetMaxLength(4);
  Seconds->setFixedWidth(70);
  sedLeaseSeconds = CreateComponent<TSpinEdit>(*this, "sedLeaseSeconds", Seconds);
  const QString SecondsHint = QString::fromUtf8("Срок аренды в секундах (:SECONDS), от 5 до 3600; "
                                                "аренда продлевается не реже чем через треть срока");
  Seconds->setToolTip(SecondsHint);
  Seconds->setStatusTip(SecondsHint);
  lblLeaseSecondsUnit = CreateComponent<TLabel>(*this, "lblLeaseSecondsUnit", NewLabel(Lease, "с"));
  LeaseLayout->addWidget(edLeaseStatement->Object(), 0, 0, 1, 5);
  LeaseLayout->addWidget(lblInstanceName->Object(), 1, 0);
  LeaseLayout->addWidget(edInstanceName->Object(), 1, 1);
  LeaseLayout->addWidget(lblLeaseSeconds->Object(), 1, 2);
  LeaseLayout->addWidget(Seconds, 1, 3);
  LeaseLayout->addWidget(lblLeaseSecondsUnit->Object(), 1, 4);
  LeaseLayout->setColumnStretch(1, 1);

  MainLayout->addWidget(Intervals, 0, 0);
  MainLayout->addWidget(Account, 1, 0);
  MainLayout->addWidget(Log, 0, 1, 2, 1);
  MainLayout->addWidget(Temp, 2, 0, 1, 2);
  MainLayout->addWidget(Lease, 3, 0, 1, 2);
  MainLayout->setColumnStretch(0, 1);
  MainLayout->setColumnStretch(1, 1);
  MainLayout->setRowStretch(4, 1);

  // The captions of the two buttons follow their actions.
  for (auto [Button, Runs] : {std::pair{SelLog, acSelLogDir}, std::pair{SelTemp, acSelTempDir}}) {
    Button->setText(Runs->Object()->text());
    QObject::connect(Runs->Object(), &QAction::changed, Button, [Button = Button, Runs = Runs] {
      Button->setText(Runs->Object()->text());
      Button->setToolTip(Runs->Object()->toolTip());
      Button->setEnabled(Runs->Object()->isEnabled());
    });
  }

  // The key filters may blank the typed character through the QChar reference, which keeps typing
  // within KeyRefused's rules.
  sedConnect->Object()->OnKeyPress = [this](QChar& Key) { sedConnectKeyPress(Key); };
  sedDelay->Object()->OnKeyPress = [this](QChar& Key) { sedDelayKeyPress(Key); };
  // valueChanged and textChanged also fire for the setValue and setText calls in LoadControls. In
  // smConfig that enables acSave, and LoadControls disables it again at its end.
  QObject::connect(sedConnect->Object(), &QSpinBox::valueChanged, this, [this] { sedConnectChange(); });
  QObject::connect(sedDelay->Object(), &QSpinBox::valueChanged, this, [this] { sedDelayChange(); });
  QObject::connect(edWinUser->Object(), &QLineEdit::textChanged, this, [this] { edWinUserChange(); });
  QObject::connect(edWinPass->Object(), &QLineEdit::textChanged, this, [this] { edWinPassChange(); });
  QObject::connect(edLogPath->Object(), &QLineEdit::textChanged, this, [this] { edLogPathChange(); });
  QObject::connect(edTempDir->Object(), &QLineEdit::textChanged, this, [this] { edTempDirChange(); });
  QObject::connect(edLeaseStatement->Object(), &QLineEdit::textChanged, this, [this] { edLeaseStatementChange(); });
  QObject::connect(edInstanceName->Object(), &QLineEdit::textChanged, this, [this] { edInstanceNameChange(); });
  QObject::connect(sedLeaseSeconds->Object(), &QSpinBox::valueChanged, this, [this] { sedLeaseSecondsChange(); });
  QObject::connect(edMetricsAddress->Object(), &QLineEdit::textChanged, this, [this] { edMetricsAddressChange(); });
  // cbSystemLog is held as a TButton, but it was built from a QCheckBox, which is why this cast is
  // needed.
  QObject::connect(static_cast<QCheckBox*>(cbSystemLog->Object()), &QCheckBox::toggled, this,
                   [this] { cbSystemLogClick(); });
  // With the lease group the page holds more than the window's fixed height
  // shows: it scrolls rather than cutting the logging hint short.
  auto* Scroll = new QScrollArea;
  Scroll->setWidgetResizable(true);
  Scroll->setFrameShape(QFrame::NoFrame);
  Scroll->setWidget(Page);
  return Scroll;
}

QWidget* TfrmConfig::BuildMonitorPage() {
  auto* Page = new QWidget;
  auto* Layout = new QHBoxLayout(Page);
  auto* Left = new QWidget(Page);
  // Fits the module grid's two columns: 259 + 89 = 348 pixels, plus the frame.
  Left->setFixedWidth(365);
  auto* LeftLayout = new QVBoxLayout(Left);
  LeftLayout->setContentsMargins(0, 0, 0, 0);
  const auto CaptionBar = [this](const char* Name, QWidget* Parent, const char* Text) {
    QLabel* Bar = NewLabel(Parent, Text);
    Bar->setStyleSheet("background-color: rgb(240, 251, 255); font-weight: bold; padding: 2px;");
    return CreateComponent<TLabel>(*this, Name, Bar);
  };
  lblModules = CaptionBar("lblModules", Left, "Список модулей");
  auto* Bar = new QToolBar(Left);
  Bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  tlbModules = CreateComponent<TToolBar>(*this, "tlbModules", Bar);
  for (TAction* Runs : {acRefresh, acLoad, acUnload}) Bar->addAction(Runs->Object());
  grdModules = CreateComponent<TDBGrid>(*this, "grdModules", new QTableView(Left));
  grdModules->AddColumn("Name", "Модуль", 259);
  grdModules->AddColumn("Loaded", "Загружен", 89);
  LeftLayout->addWidget(lblModules->Object());
  LeftLayout->addWidget(Bar);
  LeftLayout->addWidget(grdModules->Object(), 1);
  auto* Right = new QWidget(Page);
  auto* RightLayout = new QVBoxLayout(Right);
  RightLayout->setContentsMargins(0, 0, 0, 0);
  lblModuleInfo = CaptionBar("lblModuleInfo", Right, "Информация о модуле");
  RightLayout->addWidget(lblModuleInfo->Object());
  RightLayout->addWidget(BuildModuleInfo(Right), 1);
  // FillModuleGrid fills this model. A failed refresh empties it by setting its row count to 0.
  vtModules = grdModules->Model();
  // The fields keep the names they had when the table was cdsModules.
  for (const auto& [Field, Label] : {std::pair{"Name", "Модуль"}, std::pair{"File", "Файл"},
                                     std::pair{"Loaded", "Загружен"}, std::pair{"Desc", "Описание"},
                                     std::pair{"ShortFile", "Файл (имя)"}})
    CreateComponent<TField>(*this, std::string("cdsModules") + Field, *grdModules, Field, Label);
  auto* Menu = new QMenu(grdModules->Object());
  Menu->addAction(acRefresh->Object());
  Menu->addSeparator();
  Menu->addAction(acLoad->Object());
  Menu->addAction(acUnload->Object());
  CreateComponent<TPopupMenu>(*this, "pmModules", Menu);
  grdModules->Object()->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu opens at the click. At is in viewport coordinates and is mapped to screen
  // coordinates.
  QObject::connect(grdModules->Object(), &QWidget::customContextMenuRequested, Menu,
                   [this, Menu](const QPoint& At) { Menu->popup(grdModules->Object()->viewport()->mapToGlobal(At)); });
  // Each change of the current row runs cdsModulesAfterScroll.
  QObject::connect(grdModules->Object()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this] { cdsModulesAfterScroll(); });
  Layout->addWidget(Left);
  Layout->addWidget(Right, 1);
  return Page;
}

QWidget* TfrmConfig::BuildModuleInfo(QWidget* Parent) {
  auto* Info = new QWidget(Parent);
  auto* Layout = new QVBoxLayout(Info);
  Layout->setContentsMargins(4, 4, 4, 4);
  imgModuleIcon = new QLabel(Info);
  imgModuleIcon->setObjectName("imgModuleIcon");
  imgModuleIcon->setFixedSize(32, 32);
  Layout->addWidget(imgModuleIcon);
  auto* General = new QGroupBox(" Общие ", Info);
  gbModule = CreateComponent<TGroupBox>(*this, "gbModule", General);
  auto* Fields = new QGridLayout(General);
  dbtName = new QLabel(General);
  dbtName->setObjectName("dbtName");
  dbtName->setWordWrap(true);
  QFont Bold = dbtName->font();
  Bold.setBold(true);
  dbtName->setFont(Bold);
  lblDesc = CreateComponent<TLabel>(*this, "lblDesc", NewLabel(General, "Описание модуля"));
  dbtShortFile = new QLabel(General);
  dbtShortFile->setObjectName("dbtShortFile");
  dbtShortFile->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  dbmDesc = new QPlainTextEdit(General);
  dbmDesc->setObjectName("dbmDesc");
  dbmDesc->setReadOnly(true);
  // The description box always shows its scroll bar, whatever the text length.
  dbmDesc->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  dbmDesc->setStyleSheet("background-color: palette(tool-tip-base);");
  lblFile = CreateComponent<TLabel>(*this, "lblFile", NewLabel(General, "Файл:"));
  dbmFile = new QPlainTextEdit(General);
  dbmFile->setObjectName("dbmFile");
  dbmFile->setReadOnly(true);
  dbmFile->setFixedHeight(44);
  // Read-only texts show no caret.
  for (QPlainTextEdit* Memo : {dbmDesc, dbmFile}) Memo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Fields->addWidget(dbtName, 0, 0, 1, 2);
  Fields->addWidget(lblDesc->Object(), 1, 0);
  Fields->addWidget(dbtShortFile, 1, 1);
  Fields->addWidget(dbmDesc, 2, 0, 1, 2);
  Fields->addWidget(lblFile->Object(), 3, 0, 1, 2);
  Fields->addWidget(dbmFile, 4, 0, 1, 2);
  Fields->setRowStretch(2, 1);
  Layout->addWidget(General, 1);
  return Info;
}

QWidget* TfrmConfig::BuildDbPage() {
  auto* Page = new QWidget;
  auto* Layout = new QVBoxLayout(Page);
  auto* Bar = new QToolBar(Page);
  Bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  tlbConnection = CreateComponent<TToolBar>(*this, "tlbConnection", Bar);
  for (TAction* Runs : {actDBAdd, actDBEdit, actDBDel, acConnect}) Bar->addAction(Runs->Object());
  grdConn = CreateComponent<TDBGrid>(*this, "grdConn", new QTableView(Page));
  grdConn->AddColumn("Status", "Статус", 45);
  grdConn->AddColumn("Server", "Сервер БД", 205);
  grdConn->AddColumn("User", "Пользователь", 246);
  grdConn->AddColumn("Home", "Oracle Home", 276);
  vtConnect = grdConn->Model();
  for (const auto& [Field, Label] : {std::pair{"Status", "Статус"}, std::pair{"Server", "Сервер БД"},
                                     std::pair{"User", "Пользователь"}, std::pair{"Home", "Oracle Home"}})
    CreateComponent<TField>(*this, std::string("vtConnect") + Field, *grdConn, Field, Label);
  // Index 0 holds the working picture and index 1 the failing one. grdConnDrawColumnCell draws the
  // status cells.
  ilConnection = {StatusPicture(true), StatusPicture(false)};
  grdConn->OnDrawColumnCell = [this](QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) {
    return grdConnDrawColumnCell(Painter, Option, Index);
  };
  // A double click on a connection runs grdConnDblClick.
  QObject::connect(grdConn->Object(), &QTableView::doubleClicked, this, [this] { grdConnDblClick(); });
  Layout->addWidget(Bar);
  Layout->addWidget(grdConn->Object(), 1);
  return Page;
}

void TfrmConfig::BuildStatusBar() {
  auto* Bar = new QStatusBar(this);
  Bar->setSizeGripEnabled(false);
  sbrEvents = CreateComponent<TStatusBar>(*this, "sbrEvents", Bar);
  // Panel 0 takes the hints from AppEventsHint and is widened by FormResize. Panel 1 is cleared by
  // FormShow in monitor mode.
  sbrEvents->AddPanel(300);
  sbrEvents->AddPanel(120);
}

void TfrmConfig::BuildTrayIcon() {
  auto* Menu = new QMenu(this);
  pmService = CreateComponent<TPopupMenu>(*this, "pmService", Menu);
  Menu->addAction(acShow->Object());
  // Making acShow the default action shows it bold in the tray menu.
  Menu->setDefaultAction(acShow->Object());
  Menu->addAction(acHide->Object());
  mitSeparator1 = CreateComponent<TMenuItem>(*this, "mitSeparator1", Menu->addSeparator());
  QMenu* Service = Menu->addMenu("Служба");
  mitService = CreateComponent<TMenuItem>(*this, "mitService", Service->menuAction());
  for (TAction* Runs : {acStart, acPause, acStop}) Service->addAction(Runs->Object());
  Service->addSeparator();
  for (TAction* Runs : {acInstall, acUninstall}) Service->addAction(Runs->Object());
  Menu->addSeparator();
  Menu->addAction(acExit->Object());
  auto* Icon = new QSystemTrayIcon(ServiceIcon(), this);
  Icon->setContextMenu(Menu);
  tiService = CreateComponent<TTrayIcon>(*this, "tiService", Icon);
  tiService->PopupMenu = pmService;
  // Both a single click (Trigger) and a double click toggle the window between shown and hidden.
  QObject::connect(Icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
    if (Reason == QSystemTrayIcon::DoubleClick || Reason == QSystemTrayIcon::Trigger) tiServiceDblClick();
  });
}

// A tab that is hidden keeps its page and widgets.
void TfrmConfig::SetPageTabsVisible(bool Monitor, bool Common, bool Db) {
  TPageControlWidget* Pages = pcItems->Object();
  Pages->SetTabVisible(tsMonitor->Object(), Monitor);
  Pages->SetTabVisible(tsCommon->Object(), Common);
  Pages->SetTabVisible(tsDB->Object(), Db);
}

// The mutex is kept in FInstanceMutex only when it is held. When the lock is refused or
// construction raises, the result is false and FInstanceMutex stays as it was. The destructor
// releases it.
bool TfrmConfig::AcquireInstanceMutex() {
  try {
    auto Mutex = std::make_unique<TNamedMutex>(InstanceMutexName);
    if (!Mutex->Held()) return false;
    FInstanceMutex = std::move(Mutex);
    return true;
  } catch (...) {
    return false;
  }
}

void TfrmConfig::ApplyCatalogueTexts() {
  // The table holds pointers to the catalogue strings, so each call reads their current values.
  // LanguageChanged calls this again after TranslateConstants.
  const std::pair<TAction*, const std::string*> Hints[] = {
      {acConnect, &cstHintConfConnected}, {acSave, &cstHintConfSave},       {acExit, &cstHintConfExit},
      {acHide, &cstHintConfHide},         {acShow, &cstHintConfShow},       {acInstall, &cstHintConfInstall},
      {acUninstall, &cstHintConfUninstall}, {acStart, &cstHintConfStart},   {acPause, &cstHintConfPause},
      {acStop, &cstHintConfStop},         {acRefresh, &cstHintConfRefresh}, {acLoad, &cstHintConfLoad},
      {acUnload, &cstHintConfUnload},     {acSelLogDir, &cstHintConfSelLogDir}, {acSelTempDir, &cstHintConfSelTempDir}};
  for (const auto& [Target, Text] : Hints) Target->SetHint(*Text);
  // The same catalogue text serves as both tooltip and status tip. The status tip reaches the
  // status bar through event().
  for (auto [Edit, Text] : {std::pair{edWinUser, &cstConfigRightsFormat}, std::pair{edWinPass, &cstHintConfRightsPass}}) {
    Edit->Object()->setToolTip(ToQt(*Text));
    Edit->Object()->setStatusTip(ToQt(*Text));
  }
  setWindowTitle(ToQt(cstConfigCaption));
  lblConnectUnit->Object()->setText(ToQt(cstMinuteSort));
  lblDelayUnit->Object()->setText(ToQt(cstMinuteSort));
  btnLangs->Object()->setText(ToQt(cstLang));
}

// Each setText or setValue below fires its change handler, which copies the widget back into
// FSettings or the lease and metrics fields. FSettings is therefore filled first, so that round
// trip gives back the stored values.
void TfrmConfig::LoadControls() {
  TServiceSettings Loaded;
  LoadServiceSettings(Loaded);
  FSettings = Loaded;
  sedConnect->Object()->setValue(FSettings.TimeoutConnect);
  sedDelay->Object()->setValue(FSettings.TimeoutDelay);
  // A stored value outside the range is shown clamped; when the shown value
  // did not move, the change event has not stored it yet.
  if (sedConnect->Object()->value() != FSettings.TimeoutConnect) sedConnectChange();
  if (sedDelay->Object()->value() != FSettings.TimeoutDelay) sedDelayChange();
  edWinUser->Object()->setText(ToQt(FSettings.WinAccount));
  edWinPass->Object()->setText(ToQt(FSettings.WinPassword));
  edLogPath->Object()->setText(ToQt(FSettings.AccessLogPath));
  edTempDir->Object()->setText(ToQt(FSettings.TempDir));
  // The lease, instance and metrics values are kept in fields of their own rather than in
  // FSettings, and they have their own load and save calls.
  FLeaseStatement = LoadLeaseStatement();
  edLeaseStatement->Object()->setText(ToQt(FLeaseStatement));
  FInstanceName = LoadInstanceName();
  edInstanceName->Object()->setText(ToQt(FInstanceName));
  FLeaseSeconds = LoadLeaseSeconds();
  sedLeaseSeconds->Object()->setValue(FLeaseSeconds);
  static_cast<QCheckBox*>(cbSystemLog->Object())->setChecked(FSettings.AccessSysLog);
  FMetricsAddress = LoadMetricsAddress();
  edMetricsAddress->Object()->setText(ToQt(FMetricsAddress));
  FillConnectionGrid();
  // Each frame gets change and status callbacks into this form and loads its own settings. Its
  // Modified flag counts in IsModified and acSaveExecute.
  for (const TFramePage& Page : FFrames) {
    Page.Frame->OnFrameChange = [this] { FrameChanged(); };
    Page.Frame->OnFrameStatus = [this](const std::string& Text) { FrameStatusText(Text); };
    Page.Frame->LoadFrameSettings();
  }
  acSave->SetEnabled(false);
}

void TfrmConfig::edWinUserChange() {
  // Outside smConfig no edit reaches the form's state, and acSave stays off. The same guard opens
  // every change handler below.
  if (!FStartModes.Contains(smConfig)) return;
  FSettings.WinAccount = ToStd(edWinUser->Object()->text());
  acSave->SetEnabled(true);
}

void TfrmConfig::edWinPassChange() {
  if (!FStartModes.Contains(smConfig)) return;
  FSettings.WinPassword = ToStd(edWinPass->Object()->text());
  acSave->SetEnabled(true);
}

void TfrmConfig::edLogPathChange() {
  if (!FStartModes.Contains(smConfig)) return;
  FSettings.AccessLogPath = ToStd(edLogPath->Object()->text());
  acSave->SetEnabled(true);
}

void TfrmConfig::edTempDirChange() {
  if (!FStartModes.Contains(smConfig)) return;
  FSettings.TempDir = ToStd(edTempDir->Object()->text());
  acSave->SetEnabled(true);
}

void TfrmConfig::edLeaseStatementChange() {
  if (!FStartModes.Contains(smConfig)) return;
  FLeaseStatement = ToStd(edLeaseStatement->Object()->text());
  acSave->SetEnabled(true);
}

void TfrmConfig::edInstanceNameChange() {
  if (!FStartModes.Contains(smConfig)) return;
  FInstanceName = ToStd(edInstanceName->Object()->text());
  acSave->SetEnabled(true);
}

void TfrmConfig::sedLeaseSecondsChange() {
  if (!FStartModes.Contains(smConfig)) return;
  FLeaseSeconds = sedLeaseSeconds->Object()->value();
  acSave->SetEnabled(true);
}

void TfrmConfig::edMetricsAddressChange() {
  if (!FStartModes.Contains(smConfig)) return;
  FMetricsAddress = ToStd(edMetricsAddress->Object()->text());
  acSave->SetEnabled(true);
}

void TfrmConfig::cbSystemLogClick() {
  if (!FStartModes.Contains(smConfig)) return;
  FSettings.AccessSysLog = static_cast<QCheckBox*>(cbSystemLog->Object())->isChecked();
  acSave->SetEnabled(true);
}

void TfrmConfig::sedConnectChange() {
  if (!FStartModes.Contains(smConfig)) return;
  FSettings.TimeoutConnect = sedConnect->Object()->value();
  acSave->SetEnabled(true);
}

void TfrmConfig::sedDelayChange() {
  if (!FStartModes.Contains(smConfig)) return;
  FSettings.TimeoutDelay = sedDelay->Object()->value();
  acSave->SetEnabled(true);
}

// The decimal separators and minus are refused outright. Otherwise the text with the key appended
// is parsed. Example: "144" plus '1' gives 1441, which is above 1440 and refused. "14" plus '4'
// gives 144, which is accepted. A key that does not parse counts as 0 and passes.
bool TfrmConfig::KeyRefused(const QString& Text, QChar Key) {
  if (Key == ',' || Key == '-' || Key == '.') return true;
  bool Number = false;
  const long long Value = (Text + Key).toLongLong(&Number);
  return (Number ? Value : 0) > MaxMinutes;
}

void TfrmConfig::sedConnectKeyPress(QChar& Key) {
  if (KeyRefused(sedConnect->Object()->Text(), Key)) Key = QChar();
}

void TfrmConfig::sedDelayKeyPress(QChar& Key) {
  if (KeyRefused(sedDelay->Object()->Text(), Key)) Key = QChar();
}

// Reads the stored settings afresh on each call. The metrics address and instance name are
// compared after Trim, so trailing spaces alone do not count as a change; the lease statement is
// compared as typed. WinVersion is compared too, though no widget here edits it.
bool TfrmConfig::IsModified() {
  if (!FStartModes.Contains(smConfig)) return false;
  TServiceSettings Stored;
  LoadServiceSettings(Stored);
  if (Stored.WinAccount != FSettings.WinAccount || Stored.WinPassword != FSettings.WinPassword ||
      Stored.WinVersion != FSettings.WinVersion || Stored.AccessLogPath != FSettings.AccessLogPath ||
      Stored.TempDir != FSettings.TempDir || Stored.AccessSysLog != FSettings.AccessSysLog ||
      Stored.TimeoutConnect != FSettings.TimeoutConnect || Stored.TimeoutDelay != FSettings.TimeoutDelay ||
      LoadLeaseStatement() != FLeaseStatement)
    return true;
  if (LoadMetricsAddress() != Trim(FMetricsAddress)) return true;
  if (LoadInstanceName() != Trim(FInstanceName) || LoadLeaseSeconds() != FLeaseSeconds) return true;
  if (FConnectionsChanged) return true;
  for (const TFramePage& Page : FFrames)
    if (Page.Frame->Modified) return true;
  return false;
}

// True lets the caller go on: nothing to save, Yes (after saving) or No. Cancel or closing the
// dialog gives false. Yes saves with a null Sender, so no reboot message appears.
bool TfrmConfig::ConfirmSave() {
  if (!FStartModes.Contains(smConfig) || !IsModified()) return true;
  switch (MessageDlg(this, QMessageBox::Question, cstInformationStr, cstConfigSaveConfirm,
                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      acSaveExecute(nullptr);
      return true;
    case QMessageBox::No:
      return true;
    default:
      return false;
  }
}

// The saves run in order. A raise stops the later ones, and in that case FConnectionsChanged and
// the frames keep their pending state. acSave ends disabled whether or not the save raised.
void TfrmConfig::acSaveExecute(TAction* Sender) {
  if (!FStartModes.Contains(smConfig)) return;
  try {
    SaveServiceSettings(FSettings);
    SaveLeaseStatement(FLeaseStatement);
    SaveMetricsAddress(FMetricsAddress);
    SaveInstanceName(FInstanceName);
    SaveLeaseSeconds(FLeaseSeconds);
    FConnections->SaveConnections();
    FConnectionsChanged = false;
    for (const TFramePage& Page : FFrames)
      if (Page.Frame->Modified) Page.Frame->SaveFrameSettings();
    // Only a save the user started (Sender set) shows this, and only when neither start nor
    // install is enabled. Per ApplyServiceState that means the service is running or in an unknown
    // state.
    if (Sender && !acStart->Enabled() && !acInstall->Enabled())
      MessageDlg(this, QMessageBox::Information, cstInformationStr, cstRebootMessage);
  } catch (const std::exception& Error) {
    MessageDlg(this, QMessageBox::Critical, cstErrorStr, Format(cstConfigSaveError, Error.what()));
  }
  acSave->SetEnabled(false);
}

// The dialog starts at the trimmed current text. A cancelled dialog returns an empty string, and
// it, like choosing the same folder, leaves the edit alone and so leaves acSave untouched.
void TfrmConfig::SelectDirectory(TEdit* Edit, const std::string& Caption) {
  const QString Start = ToQt(Trim(ToStd(Edit->Object()->text())));
  const QString Chosen = QFileDialog::getExistingDirectory(this, ToQt(Caption), Start,
                                                           QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (!Chosen.isEmpty() && Chosen != Edit->Object()->text()) Edit->Object()->setText(Chosen);
}

void TfrmConfig::acSelLogDirExecute() {
  if (FStartModes.Contains(smConfig)) SelectDirectory(edLogPath, cstHintConfSelLogDir);
}

void TfrmConfig::acSelTempDirExecute() {
  if (FStartModes.Contains(smConfig)) SelectDirectory(edTempDir, cstHintConfSelTempDir);
}

// The pages come out before the old manager goes, and a new manager is built before its pages are
// added. LoadControls then reloads every field from the file, so unsaved edits are replaced by the
// stored values.
void TfrmConfig::acRefreshExecute() {
  try {
    RemoveSettingsPages();
    FManager.reset();
    FManager = std::make_unique<TModuleManager>();
    AddSettingsPages();
    LoadControls();
    FillModuleGrid();
  } catch (...) {
    // A failed refresh shows nothing: the next showing tries again.
    vtModules->setRowCount(0);
  }
}

// The window's close button also ends up here through closeEvent, so every way out asks about
// unsaved changes first.
void TfrmConfig::acExitExecute() {
  if (!ConfirmSave()) return;
  RemoveSettingsPages();
  Close();
}

// The refresh rebuilds the settings pages, which can change the page count. The saved index is
// restored only when it is still in range.
void TfrmConfig::LanguageChanged() {
  const int Page = pcItems->Object()->ActivePageIndex();
  if (TransFormList && LangManager) TransFormList->ChangeLanguage(LangManager->LangPath);
  TranslateConstants();
  ApplyCatalogueTexts();
  acRefreshExecute();
  if (Page < pcItems->Object()->PageCount()) pcItems->Object()->SetActivePageIndex(Page);
}

// Runs on each show the program itself causes (see showEvent), so every reopening from the tray
// reloads the modules and settings.
void TfrmConfig::FormShow() {
  tiService->Object()->show();
  SetStatusTimer(true);
  if (FStartModes.Contains(smConfig)) {
    pcItems->Object()->SetTabVisible(tsDB->Object(), true);
    pcItems->Object()->SetTabVisible(tsCommon->Object(), true);
    mitSeparator1->Object()->setVisible(true);
    mitService->Object()->setVisible(true);
    pcItems->Object()->SetActivePage(tsCommon->Object());
    for (TToolButton* Button : {tbtInstall, tbtUninstall, tbtSave, tbrSep1, tbrSep2}) Button->SetVisible(true);
  }
  // Monitor mode makes the modules page current after the config branch has chosen the settings
  // page, so when both modes are present the modules page wins.
  if (FStartModes.Contains(smMonitor)) {
    if (FStartModes.Contains(smConfig)) pcItems->Object()->SetTabVisible(tsMonitor->Object(), true);
    sbrEvents->Panels[1].SetText("");
    pcItems->Object()->SetActivePage(tsMonitor->Object());
  }
  TranslateForm(*this);
  acRefreshExecute();
}

void TfrmConfig::FormResize() {
  // Example: at 600 pixels wide, panel 0 becomes 450 pixels wide.
  if (sbrEvents->Panels.Count() > 0) sbrEvents->Panels[0].SetWidth(width() - 150);
}

void TfrmConfig::acHideExecute() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    // Without a notification area the window would be lost: it goes to the
    // task bar instead.
    showMinimized();
    return;
  }
  // Hiding leaves only the tray icon. Because acShow is enabled and acHide disabled, the next tray
  // click shows the window again.
  hide();
  acHide->SetEnabled(false);
  acShow->SetEnabled(true);
}

void TfrmConfig::acShowExecute() {
  showNormal();
  acHide->SetEnabled(true);
  acShow->SetEnabled(false);
  raise();
  activateWindow();
}

// acHide is enabled exactly while the window is shown, so a tray click always toggles.
void TfrmConfig::tiServiceDblClick() {
  if (acHide->Enabled())
    acHideExecute();
  else
    acShowExecute();
}

void TfrmConfig::AppEventsHint(const std::string& Hint) {
  // Hints go to the status bar only while the tray icon is visible, that is, from FormShow until
  // the destructor.
  if (tiService->Object()->isVisible()) sbrEvents->Panels[0].SetText(Hint);
}

// Running enables stop and restart. Paused enables start and stop. Stopped enables start and
// uninstall. Unknown enables uninstall only. Not installed enables install only.
void TfrmConfig::ApplyServiceState(TServiceStateCode Code) {
  FServiceState = Code;
  acStart->SetEnabled(Code == sscPaused || Code == sscStopped);
  acStop->SetEnabled(Code == sscRunning || Code == sscPaused);
  acPause->SetEnabled(Code == sscRunning);
  acInstall->SetEnabled(Code == sscNotInstalled);
  acUninstall->SetEnabled(Code == sscStopped || Code == sscUnknown);
}

// The timer is stopped so no tick starts a poll while the blocking command runs. The poll already
// pending is waited out and dropped, and the next tick starts a fresh one.
void TfrmConfig::DoServiceCommand(TServiceCommand Command) {
  SetStatusTimer(false);
  FServiceControl->SendServiceCommand(ServiceSysName, Command);
  ApplyServiceState(FServiceControl->QueryServiceState(ServiceSysName));
  DiscardPendingPoll();
  SetStatusTimer(true);
}

void TfrmConfig::DiscardPendingPoll() {
  // A poll that started before a command answers about the old state.
  if (FPendingPoll.valid()) FPendingPoll.wait();
  FPendingPoll = {};
}

void TfrmConfig::acStartExecute() {
  if (ConfirmSave()) DoServiceCommand(scStart);
}

void TfrmConfig::acPauseExecute() {
  if (ConfirmSave()) DoServiceCommand(scRestart);
}

void TfrmConfig::acStopExecute() { DoServiceCommand(scStop); }

void TfrmConfig::acInstallExecute() {
  if (!FStartModes.Contains(smConfig)) return;
  SetStatusTimer(false);
  DiscardPendingPoll();
  const int Granted = GrantServiceLogonRight(FSettings.WinAccount, FSettings.WinPassword);
  // Results 253, 254, 255 and 0 each select an error text. Any other value goes on to the install.
  const std::string* Refusal = Granted == 253   ? &cstConfigRightsLogError
                               : Granted == 254 ? &cstConfigRightsFrmError
                               : Granted == 255 ? &cstConfigRightsAccessError
                               : Granted == 0   ? &cstConfigRightsError
                                                : nullptr;
  if (Refusal) {
    MessageDlg(this, QMessageBox::Critical, cstErrorStr, *Refusal);
    // The settings page is shown because it holds the account and password fields.
    pcItems->Object()->SetActivePage(tsCommon->Object());
    return;
  }
  // Unsaved edits are written first, so the installer reads them from the file. The null Sender
  // suppresses the reboot message.
  if (acSave->Enabled()) acSaveExecute(nullptr);
  RunInstaller(true);
  ApplyServiceState(FServiceControl->QueryServiceState(ServiceSysName));
  // Install stays disabled whatever the immediate query said, until a later timer poll reports the
  // state again.
  acInstall->SetEnabled(false);
  SetStatusTimer(true);
}

void TfrmConfig::acUninstallExecute() {
  if (!FStartModes.Contains(smConfig)) return;
  SetStatusTimer(false);
  DiscardPendingPoll();
  RunInstaller(false);
  ApplyServiceState(FServiceControl->QueryServiceState(ServiceSysName));
  acUninstall->SetEnabled(false);
  SetStatusTimer(true);
}

void TfrmConfig::RunInstaller(bool Install) {
  if (!FStartModes.Contains(smConfig)) return;
  // The installer is this same executable with "/install" or "/uninstall" plus "/silent". These
  // are role switches the command line accepts.
  StartDetached({FInstallerPath, Install ? "/install" : "/uninstall", "/silent"});
}

void TfrmConfig::tmrStatusTimer() {
  using namespace std::chrono_literals;
  // The poll's result is taken only when it is ready, with a zero wait, so the window's thread
  // never blocks here.
  if (FPendingPoll.valid() && FPendingPoll.wait_for(0s) == std::future_status::ready) {
    ApplyServiceState(FPendingPoll.get());
    // A stopped service leaves nothing to end: systemd ends every process of
    // its unit, and a process of this executable outside the unit is an
    // installer or another administrator's window.
  }
  // A new poll starts only when none is pending, so at most one query runs at a time. It captures
  // a raw FServiceControl pointer, which is why the destructor waits for it.
  if (!FPendingPoll.valid())
    FPendingPoll = std::async(std::launch::async,
                              [Control = FServiceControl.get()] { return Control->QueryServiceState(ServiceSysName); });
}

void TfrmConfig::showEvent(QShowEvent* Event) {
  TForm::showEvent(Event);
  // Shows the window system causes on its own (spontaneous ones, such as restoring from minimized)
  // do not reload.
  if (!Event->spontaneous()) FormShow();
}

void TfrmConfig::resizeEvent(QResizeEvent* Event) {
  TForm::resizeEvent(Event);
  FormResize();
}

void TfrmConfig::changeEvent(QEvent* Event) {
  TForm::changeEvent(Event);
  // Only the change into the minimized state counts, and only when a notification area exists.
  // Otherwise the window minimizes normally.
  if (Event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  // Minimizing sends the window to the notification area.
  QTimer::singleShot(0, this, [this] {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    acHideExecute();
  });
}

void TfrmConfig::closeEvent(QCloseEvent* Event) {
  // Once Closed() reports true, the event keeps Qt's default acceptance and the window closes.
  // Before that, closing is refused and routed through acExitExecute.
  if (Closed()) return;
  Event->ignore();
  acExitExecute();
}

bool TfrmConfig::event(QEvent* Event) {
  // Status tips from every child widget arrive here and go to status panel 0. Returning true stops
  // the default handling.
  if (Event->type() == QEvent::StatusTip) {
    AppEventsHint(ToStd(static_cast<QStatusTipEvent*>(Event)->tip()));
    return true;
  }
  return TForm::event(Event);
}

}  // namespace relaybird
