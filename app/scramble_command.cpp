#include "app/scramble_command.h"

#include <termios.h>
#include <unistd.h>

#include <istream>
#include <ostream>
#include <string>

#include "relaybird/scrambler.h"

namespace relaybird {

namespace {

// Typing stays invisible while the object lives; nothing happens when
// standard input is not a terminal.
class TEchoOff {
 public:
  TEchoOff() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &FSaved) != 0) return;
    termios Silent = FSaved;
    Silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    FActive = tcsetattr(STDIN_FILENO, TCSAFLUSH, &Silent) == 0;
  }
  ~TEchoOff() {
    if (FActive) tcsetattr(STDIN_FILENO, TCSAFLUSH, &FSaved);
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;
  bool Active() const { return FActive; }

 private:
  termios FSaved{};
  bool FActive = false;
};

}  // namespace

int RunScramble(std::istream& In, std::ostream& Out, std::ostream& Err) {
  std::string Password;
  {
    TEchoOff Echo;
    if (Echo.Active()) Err << "Password: " << std::flush;
    std::getline(In, Password);
    if (Echo.Active()) Err << '\n';
  }
  if (!Password.empty() && Password.back() == '\r') Password.pop_back();
  if (Password.empty()) {
    Err << "The password is empty: there is nothing to scramble.\n";
    return 1;
  }
  const std::string Scrambled = ScrambleText(Password, ScrambleKey);
  // The stored form holds one Windows-1251 byte per character: anything else
  // would come back as "?" and the password would never match.
  if (UnscrambleText(Scrambled, ScrambleKey) != Password) {
    Err << "The password holds a character that the settings file cannot store "
           "(only the characters of code page Windows-1251 can be stored).\n";
    return 1;
  }
  Out << Scrambled << '\n';
  return 0;
}

}  // namespace relaybird
