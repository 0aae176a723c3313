#include "gmime_library.h"

#include <dlfcn.h>
#include <gmime/gmime.h>

#include <mutex>

namespace relaybird::mail {

std::unique_lock<std::mutex> UseGMime() {
  // The flag lives in this module and starts afresh after a reload; the
  // second g_mime_init of the process then only counts up GMime's own
  // counter, which nobody counts down.
  static std::once_flag Once;
  std::call_once(Once, [] {
    Dl_info Info{};
    if (dladdr(reinterpret_cast<void*>(&g_mime_init), &Info) != 0 && Info.dli_fname) {
      // Already loaded with this module: the extra reference only marks it
      // never to be unloaded.
      dlopen(Info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    g_mime_init();
  });
  static std::mutex Lock;
  return std::unique_lock<std::mutex>(Lock);
}

}  // namespace relaybird::mail
