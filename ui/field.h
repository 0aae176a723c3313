#pragma once
// A field of a grid's in-memory table, a component of the window as the data
// fields of the original windows were: its display label is the title of the
// grid column showing it, so that a language file's
// "<window>.<table><field>.DisplayLabel" keys reach the column titles. A
// column title of its own ("….Columns_<i>.Title.Caption") is translated
// later in the walk and wins. User-interface thread only.
#include <QPointer>
#include <string>

#include "ui/grid.h"

namespace relaybird {

class TField : public TComponent {
 public:
  TField(const std::string& Name, TDBGrid& Grid, std::string FieldName, std::string DisplayLabel);
  std::vector<TPublishedProperty> PublishedProperties() override;
  const std::string& DisplayLabel() const { return FDisplayLabel; }
  void SetDisplayLabel(const std::string& Text);

 private:
  QPointer<QStandardItemModel> FModel;
  int FColumn;
  std::string FFieldName;
  std::string FDisplayLabel;
};

}  // namespace relaybird
