// The modules page of the configuration window and the settings pages that
// the modules' frames fill.
#include <QVBoxLayout>
#include <memory>

#include "app/config_form.h"
#include "core/settings_file.h"
#include "diagnostics/assertion.h"
#include "platform/exe_path.h"
#include "relaybird/catalogue.h"
#include "relaybird/ini_file.h"
#include "ui/message_dlg.h"

namespace relaybird {

namespace {

// The hidden fields of a row live in its first cell.
constexpr int IconRole = Qt::UserRole;
// A row's hidden fields sit in its first cell: IconRole holds the module's index in FManager at
// fill time, FileRole its full path, by which rows are matched to modules.
constexpr int FileRole = Qt::UserRole + 1;
constexpr int LoadedRole = Qt::UserRole + 2;
constexpr int DescRole = Qt::UserRole + 3;
constexpr int ShortFileRole = Qt::UserRole + 4;

const char* const SectionProtocols = "Protocols";
// The failure of a page that cannot be named.
const char* const BadClassName = "Bad format for class name";

// The file part of the path, lower-cased through QString so that letters beyond ASCII are lowered
// too.
std::string ShortFileName(const std::string& Path) {
  return ToStd(ToQt(ExtractFileName(Path)).toLower());
}

// The frame runs its library's code: it goes now, whatever its DoneFrame
// does, for the library may go next. A failure of DoneFrame is recorded.
void DestroyFrame(TfrBaseSettings* Frame) {
  // Ownership is taken before DoneFrame runs, so the frame is deleted on leaving here whether
  // DoneFrame returns or throws.
  const std::unique_ptr<TfrBaseSettings> Owned(Frame);
  try {
    Owned->DoneFrame();
  } catch (const std::exception& Error) {
    AssertFailed("The settings page " + Owned->Name() + " failed to end: " + Error.what(), __FILE__, __LINE__);
  } catch (...) {
    AssertFailed("The settings page " + Owned->Name() + " failed to end", __FILE__, __LINE__);
  }
}

}  // namespace

std::string TfrmConfig::ModuleFile(int Row) const {
  const QStandardItem* Item = vtModules->item(Row, 0);
  return Item ? ToStd(Item->data(FileRole).toString()) : std::string();
}

bool TfrmConfig::ModuleLoaded(int Row) const {
  const QStandardItem* Item = vtModules->item(Row, 0);
  return Item && Item->data(LoadedRole).toBool();
}

// Rebuilds every row from FManager, keeping the selection on the module whose path was current, or
// on the first row when that module is gone.
void TfrmConfig::FillModuleGrid() {
  if (!FManager) {
    vtModules->setRowCount(0);
    return;
  }
  QTableView* View = grdModules->Object();
  View->setUpdatesEnabled(false);
  const int Current = grdModules->CurrentRow();
  const std::string Remembered = Current >= 0 ? ModuleFile(Current) : std::string();
  vtModules->setRowCount(0);
  int Again = 0;
  for (int Index = 0; Index < FManager->Count(); ++Index) {
    TModule* Module = FManager->Items(Index);
    const TModuleInfo& Info = Module->GetInfo();
    // The info's strings may be null; a std::string cannot be built from a null pointer, so null
    // becomes empty.
    const std::string Name = Info.Name ? Info.Name : "";
    const std::string Desc = Info.Description ? Info.Description : "";
    auto* NameCell = new QStandardItem(ToQt(Name));
    NameCell->setData(Index, IconRole);
    NameCell->setData(ToQt(Module->FileName()), FileRole);
    NameCell->setData(Module->Loaded(), LoadedRole);
    NameCell->setData(ToQt(Desc), DescRole);
    NameCell->setData(ToQt(ShortFileName(Module->FileName())), ShortFileRole);
    auto* LoadedCell = new QStandardItem(ToQt(Module->Loaded() ? cstLoadedStr : cstStopStr));
    vtModules->appendRow({NameCell, LoadedCell});
    // With two modules of one path the later index wins; with no remembered path, row 0 is
    // selected.
    if (!Remembered.empty() && Module->FileName() == Remembered) Again = Index;
  }
  if (vtModules->rowCount() > 0) View->setCurrentIndex(vtModules->index(Again, 0));
  cdsModulesAfterScroll();
  View->setUpdatesEnabled(true);
}

void TfrmConfig::cdsModulesAfterScroll() {
  const int Row = grdModules->CurrentRow();
  // std::max keeps the lookup at row 0 when nothing is selected (-1); Shown still rejects that
  // case, so the fields are cleared.
  const QStandardItem* Item = vtModules->item(std::max(Row, 0), 0);
  const bool Shown = Row >= 0 && Item;
  dbtName->setText(Shown ? Item->text() : QString());
  dbtShortFile->setText(Shown ? Item->data(ShortFileRole).toString() : QString());
  dbmDesc->setPlainText(Shown ? Item->data(DescRole).toString() : QString());
  dbmFile->setPlainText(Shown ? Item->data(FileRole).toString() : QString());
  if (!Shown || !FManager || FManager->Count() == 0) return;
  const TModule* Module = FManager->Items(Item->data(IconRole).toInt());
  QPixmap Icon;
  if (Module && !Module->Icon().Empty())
    Icon.loadFromData(static_cast<const uchar*>(Module->Icon().Data()), static_cast<uint>(Module->Icon().Size()));
  imgModuleIcon->setPixmap(Icon.isNull() ? QPixmap() : Icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TfrmConfig::SetModuleLoaded(bool Value) {
  const int Row = grdModules->CurrentRow();
  if (Row < 0 || !FManager || FManager->Count() == 0) return;
  TModule* Module = FManager->FindModule(ModuleFile(Row));
  if (!Module) return;
  try {
    Module->GetInfo();
    TIniFile(SettingsFileName).WriteInteger(SectionProtocols, Module->ID(), Value ? 1 : 0);
  } catch (...) {
    // The grid then shows a state that is not stored.
  }
  // Both the hidden flag and the visible text change, so alConfigUpdate's enabling of Load and
  // Unload follows the new state.
  vtModules->item(Row, 0)->setData(Value, LoadedRole);
  vtModules->item(Row, 1)->setText(ToQt(Value ? cstLoadedStr : cstStopStr));
}

// A lookup that throws is reported and skips only that service; a null frame class adds nothing.
void TfrmConfig::AddSettingsPages() {
  if (!FManager) return;
  for (int Index = 0; Index < FManager->Count(); ++Index) {
    TModule* Module = FManager->Items(Index);
    for (const std::string& Service : TServicesList(Module->Services())) {
      const TSettingsFrameClass* FrameClass = nullptr;
      try {
        FrameClass = Module->GetSettingsFrame(Service);
      } catch (const std::exception& Error) {
        MessageDlg(this, QMessageBox::NoIcon, ServiceSysName, Error.what());
        continue;
      }
      AddSettingsPage(FrameClass);
    }
  }
}

// Tries Prefix, ClassName and a counter from 0 upward until no component has the name: with
// frTfrX0 taken, "fr" and "TfrX" give frTfrX1. Any exception gives the empty string, which callers
// treat as failure.
std::string TfrmConfig::UniqueComponentName(const std::string& ClassName, const std::string& Prefix) const {
  try {
    for (int Index = 0;; ++Index) {
      std::string Name = Prefix + ClassName + std::to_string(Index);
      if (!FindComponent(Name)) return Name;
    }
  } catch (...) {
    return {};
  }
}

void TfrmConfig::AddSettingsPage(const TSettingsFrameClass* FrameClass) {
  if (!FrameClass) return;
  const std::string ClassName = FrameClass->ClassName ? FrameClass->ClassName : "";
  TPageControlWidget* Pages = pcItems->Object();
  // The sheet is in the page control before the frame exists, so every failure below must also
  // remove and delete it.
  auto* Sheet = new QWidget;
  Pages->AddPage(Sheet, QString());
  TfrBaseSettings* Frame = nullptr;
  TTabSheet* SheetComponent = nullptr;
  try {
    Frame = FrameClass->Create(nullptr);
    if (!Frame) throw std::runtime_error("The settings page " + ClassName + " was not created");
    Frame->setParent(Sheet);
    const std::string FrameName = UniqueComponentName(ClassName, "fr");
    if (ClassName.empty() || FrameName.empty()) throw std::runtime_error(BadClassName);
    Frame->SetName(FrameName);
    Frame->setObjectName(ToQt(FrameName));
    auto* Layout = new QVBoxLayout(Sheet);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(Frame);
    Frame->InitFrame();
    // Only this probe's failure counts. The sheet is named "ts" plus the class name, which must be
    // free, so a second frame of one class is refused and its page undone.
    if (UniqueComponentName("TTabSheet", "ts").empty()) throw std::runtime_error(BadClassName);
    const std::string SheetName = "ts" + ClassName;
    if (FindComponent(SheetName)) throw std::runtime_error("A component named " + SheetName + " already exists");
    SheetComponent = CreateComponent<TTabSheet>(*this, SheetName, Sheet, Pages);
    std::string Caption;
    Frame->GetFrameCaption(Caption);
    Pages->SetCaption(Sheet, ToQt(Caption));
    // Only a page built to the end enters FFrames, so RemoveSettingsPages tears down complete
    // pages only.
    FFrames.push_back({Frame, ClassName});
  } catch (const std::exception& Error) {
    if (Frame) {
      std::erase_if(FFrames, [Frame](const TFramePage& Page) { return Page.Frame == Frame; });
      // The frame is a child of Sheet; destroying it first takes it out of Sheet's children, so
      // deleting Sheet does not delete it again.
      DestroyFrame(Frame);
    }
    if (SheetComponent) FreeComponent(SheetComponent);
    Pages->RemovePage(Sheet);
    delete Sheet;
    MessageDlg(this, QMessageBox::NoIcon, ServiceSysName, Error.what());
  }
}

void TfrmConfig::RemoveSettingsPage(TfrBaseSettings* Frame, const std::string& ClassName) {
  // The frame goes first, even when its sheet is not found.
  DestroyFrame(Frame);
  TPageControlWidget* Pages = pcItems->Object();
  const std::string SheetName = "ts" + ClassName;
  QWidget* Sheet = Pages->FindPage(ToQt(SheetName));
  if (!Sheet) return;
  if (TComponent* Component = FindComponent(SheetName)) FreeComponent(Component);
  Pages->RemovePage(Sheet);
  delete Sheet;
}

// Every frame goes, also when removing one of them fails.
void TfrmConfig::RemoveSettingsPages() {
  while (!FFrames.empty()) {
    // The entry is copied and erased before its removal runs, so a throwing removal is never
    // retried and the loop always ends.
    const TFramePage Page = FFrames.front();
    FFrames.erase(FFrames.begin());
    try {
      RemoveSettingsPage(Page.Frame, Page.ClassName);
    } catch (...) {
      // The frame is gone already; its sheet stays until the window goes.
    }
  }
}

void TfrmConfig::FrameChanged() {
  // Frame edits enable saving only in the configuration start mode; in monitor mode alone they
  // change nothing here.
  if (FStartModes.Contains(smConfig)) acSave->SetEnabled(true);
}

void TfrmConfig::FrameStatusText(const std::string& Text) { sbrEvents->Panels[0].SetText(Text); }

void TfrmConfig::alConfigUpdate() {
  const bool Connections = vtConnect->rowCount() > 0;
  for (TAction* Action : {acConnect, actDBEdit, actDBDel}) Action->SetEnabled(Connections);
  actDBAdd->SetEnabled(true);
  const int Row = grdModules->CurrentRow();
  // With no selected row both are off; otherwise exactly one of Load and Unload is on, by the
  // row's stored flag.
  acLoad->SetEnabled(Row >= 0 && !ModuleLoaded(Row));
  acUnload->SetEnabled(Row >= 0 && ModuleLoaded(Row));
  acRefresh->SetEnabled(true);
}

}  // namespace relaybird
