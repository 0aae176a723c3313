/*
 * Delivers events through the base notify and turns an exception escaping a handler into a
 * critical error box, so the event loop continues.
 */
#include "ui/application.h"

#include <exception>

#include "relaybird/catalogue.h"
#include "ui/message_dlg.h"

namespace relaybird {

void ShowUnhandledError(const std::string& Text) {
  MessageDlg(QApplication::activeWindow(), QMessageBox::Critical, cstErrorStr, Text);
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception& Error) {
    ShowUnhandledError(Error.what());
  } catch (...) {
    ShowUnhandledError("Unknown error");
  }
  // A handler that threw leaves the event unhandled.
  return false;
}

}  // namespace relaybird
