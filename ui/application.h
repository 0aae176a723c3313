#pragma once
// The application of the window role: an error raised by a handler is shown
// in an error box and the program goes on, instead of leaving through the
// toolkit's event loop, which ends the program. User-interface thread only.
#include <QApplication>
#include <string>

namespace relaybird {

class TApplication : public QApplication {
 public:
  TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}
  bool notify(QObject* Receiver, QEvent* Event) override;
};

// The error box of an error that reached the window role's boundary.
void ShowUnhandledError(const std::string& Text);

}  // namespace relaybird
