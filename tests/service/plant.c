/* What a compromised service account puts where root's program looks for
   code: its constructor records who ran it. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef PLANT_MARKER
#error PLANT_MARKER names the file the constructor appends to
#endif

__attribute__((constructor)) static void Planted(void) {
  char Exe[512] = "";
  const ssize_t Length = readlink("/proc/self/exe", Exe, sizeof Exe - 1);
  if (Length > 0) Exe[Length] = '\0';
  char Line[700];
  const int Size = snprintf(Line, sizeof Line, "uid=%u exe=%s\n", (unsigned)geteuid(), Exe);
  const int Fd = open(PLANT_MARKER, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (Fd < 0) return;
  if (write(Fd, Line, (size_t)Size) < 0) Line[0] = '\0';
  close(Fd);
}
