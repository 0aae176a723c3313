/*
 * Ties a field's display label to the title of its grid column, found once by field name at
 * construction; each label change rewrites that column's header.
 */
#include "ui/field.h"

#include <utility>

namespace relaybird {

TField::TField(const std::string& Name, TDBGrid& Grid, std::string FieldName, std::string DisplayLabel)
    : TComponent(Name),
      FModel(Grid.Model()),
      FColumn(Grid.ColumnOf(FieldName)),
      FFieldName(std::move(FieldName)),
      FDisplayLabel(std::move(DisplayLabel)) {}

std::vector<TPublishedProperty> TField::PublishedProperties() {
  return {TextProperty("DisplayLabel", [this] { return FDisplayLabel; },
                       [this](const std::string& Text) { SetDisplayLabel(Text); }),
          TextProperty("FieldName", [this] { return FFieldName; })};
}

void TField::SetDisplayLabel(const std::string& Text) {
  FDisplayLabel = Text;
  // With the model destroyed (the QPointer then reads null) or a negative column, only the label
  // is stored.
  if (FModel && FColumn >= 0) FModel->setHeaderData(FColumn, Qt::Horizontal, ToQt(Text));
}

}  // namespace relaybird
