// The window role's application: an error raised by a handler is shown and
// the program goes on.
#include "ui/application.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <cstdlib>
#include <stdexcept>

#include "qt_fixtures.h"
#include "relaybird/catalogue.h"

namespace relaybird {
namespace {

// Throws a std::runtime_error for QEvent::User and a plain int for QEvent::User + 1, so both the
// case with a message and the case without one are raised from inside event delivery; every other
// event goes to QObject as usual.
class TRaising : public QObject {
 public:
  bool event(QEvent* Event) override {
    if (Event->type() == QEvent::User) throw std::runtime_error("the handler failed");
    if (Event->type() == QEvent::User + 1) throw 42;
    return QObject::event(Event);
  }
};

// The int case has no text to show, so the box is expected to read "Unknown error".
TEST(WindowApplication, AnErrorOfAHandlerIsShownAndTheLoopGoesOn) {
  struct TCase {
    int Type;
    const char* Text;
  };
  for (const TCase& Case : {TCase{QEvent::User, "the handler failed"}, TCase{QEvent::User + 1, "Unknown error"}}) {
    SCOPED_TRACE(Case.Text);
    TRaising Receiver;
    test::TModalAnswerer Answerer;
    QEvent Event(static_cast<QEvent::Type>(Case.Type));
    // The exception must not leave sendEvent: the application catches it, shows the critical box,
    // and sendEvent reports the event as not handled.
    EXPECT_FALSE(QCoreApplication::sendEvent(&Receiver, &Event));
    ASSERT_EQ(Answerer.Boxes().size(), 1u);
    EXPECT_EQ(Answerer.Boxes()[0].Caption, cstErrorStr);
    EXPECT_EQ(Answerer.Boxes()[0].Text, Case.Text);
    EXPECT_EQ(Answerer.Boxes()[0].Icon, QMessageBox::Critical);
  }
}

}  // namespace
}  // namespace relaybird

int main(int argc, char** argv) {
  // The last argument 0 keeps any platform already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The application object must exist before any widget or event is used; it is built before
  // InitGoogleTest, so it sees argc and argv first.
  relaybird::TApplication Application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
