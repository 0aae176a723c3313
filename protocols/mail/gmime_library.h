#pragma once
// GMime's process-wide set-up, and ownership of its objects. Every function
// of this module that uses GMime calls UseGMime first; it is thread-safe and
// cheap after the first call.
#include <glib-object.h>

#include <memory>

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
// A reloaded module finds GMime as it left it.
void UseGMime();

}  // namespace relaybird::mail
