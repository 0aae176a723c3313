#include "mail_text.h"

#include <glib.h>

#include <memory>

namespace relaybird::mail {

std::string ValidUtf8(std::string_view Bytes) {
  if (Bytes.empty()) return {};
  const std::unique_ptr<gchar, decltype(&g_free)> Valid(
      g_utf8_make_valid(Bytes.data(), static_cast<gssize>(Bytes.size())), &g_free);
  return Valid.get();
}

std::string WithoutControls(std::string_view Text) {
  std::string Clean(Text);
  for (char& Character : Clean) {
    const auto C = static_cast<unsigned char>(Character);
    if (C < 0x20 || C == 0x7F) Character = ' ';
  }
  return Clean;
}

}  // namespace relaybird::mail
