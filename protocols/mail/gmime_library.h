#pragma once
// GMime's process-wide set-up, and ownership of its objects. Every function
// of this module that uses GMime holds the lock UseGMime returns for as long
// as it uses GMime's objects: the sessions build their letters side by side,
// and GMime's caches (charsets, time zones) are shared by the process.
#include <glib-object.h>

#include <memory>
#include <mutex>

namespace relaybird::mail {

struct TGObjectUnref {
  void operator()(gpointer Object) const { g_object_unref(Object); }
};
// Owns one reference to a GObject (GMime's messages, parts, streams, lists).
template <typename T>
using TGObject = std::unique_ptr<T, TGObjectUnref>;

// Initialises GMime once per process and keeps it mapped for the life of the
// process: GMime registers its types with GLib, which is never unloaded, so
// unmapping GMime with this module would leave GLib pointing into freed code.
// A reloaded module finds GMime as it left it. The lock is the module's one
// lock on GMime; declare it before the objects, so that they go first.
[[nodiscard]] std::unique_lock<std::mutex> UseGMime();

}  // namespace relaybird::mail
