/*
 * Lists files under a folder by a case-blind '*' and '?' mask, tests a file's read bits, and makes
 * random 128-bit identifiers as hexadecimal text. FindFiles drives CollectFiles, which recurses
 * through subfolders and filters each name with MatchesMask. MatchesMask upper-cases both sides,
 * turns them into UTF-16 and hands them to MatchesPattern. NewGuidText fills its bytes from the
 * system, stamps the version and variant bits, and formats the result with GuidToPlainText.
 */
#include "core/file_helpers.h"

#include <dirent.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/exe_path.h"
#include "platform/text_encoding.h"

namespace relaybird {

namespace {

// Greedy match that backtracks to the last '*': on a mismatch, that star takes one more character
// of Name. For "AB.TXT" against "*.TXT", the star first takes nothing, then '.' fails on 'A' and
// then on 'B'; once the star has taken "AB", the rest matches to the end.
bool MatchesPattern(const std::u16string& Name, const std::u16string& Mask) {
  std::size_t N = 0;
  std::size_t M = 0;
  std::size_t StarMask = std::u16string::npos;
  std::size_t StarName = 0;
  while (N < Name.size()) {
    if (M < Mask.size() && (Mask[M] == u'?' || Mask[M] == Name[N])) {
      ++N;
      ++M;
    } else if (M < Mask.size() && Mask[M] == u'*') {
      StarMask = M++;
      StarName = N;
    } else if (StarMask != std::u16string::npos) {
      M = StarMask + 1;
      N = ++StarName;
    } else {
      return false;
    }
  }
  while (M < Mask.size() && Mask[M] == u'*') ++M;
  return M == Mask.size();
}

using TDirId = std::pair<dev_t, ino_t>;

struct TDirCloser {
  void operator()(DIR* Handle) const { closedir(Handle); }
};

void CollectFiles(const std::string& Dir, const std::string& Mask, std::vector<TDirId>& Ancestors,
                  std::string& Result) {
  const std::unique_ptr<DIR, TDirCloser> Handle(opendir(Dir.c_str()));
  if (!Handle) return;
  struct stat DirInfo {};
  fstat(dirfd(Handle.get()), &DirInfo);
  // Ancestors holds the device and inode of each folder on the current path. It is popped on
  // leaving, so only folders still being listed count as a cycle, not ones already finished.
  Ancestors.emplace_back(DirInfo.st_dev, DirInfo.st_ino);
  while (const dirent* Entry = readdir(Handle.get())) {
    const std::string Name = Entry->d_name;
    // The mask is tested before the kind of entry, so a subfolder is entered only when its own
    // name matches too.
    if (Name == "." || Name == ".." || !MatchesMask(Name, Mask)) continue;
    const std::string FullName = Dir + Name;
    struct stat Info {};
    // stat follows links, so a link to a folder is entered like the folder itself, unless it leads
    // back to an ancestor.
    if (stat(FullName.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode)) {
      // A link back to a folder being listed would never end.
      bool Cycle = false;
      for (const TDirId& Id : Ancestors) Cycle = Cycle || Id == TDirId(Info.st_dev, Info.st_ino);
      if (!Cycle) CollectFiles(FullName + "/", Mask, Ancestors, Result);
      continue;
    }
    // Names are joined with CR LF and nothing trails the last one.
    if (!Result.empty()) Result += "\r\n";
    Result += FullName;
  }
  Ancestors.pop_back();
}

}  // namespace

bool MatchesMask(const std::string& Name, const std::string& Mask) {
  const std::u16string UpperName = Utf8ToUtf16(AnsiUpperCase(Name));
  const std::u16string UpperMask = Utf8ToUtf16(AnsiUpperCase(Mask));
  if (MatchesPattern(UpperName, UpperMask)) return true;
  // A mask ending in ".*" also takes a name without an extension, so "*.*"
  // means every name.
  return UpperMask.size() >= 2 && UpperMask.ends_with(u".*") &&
         MatchesPattern(UpperName, UpperMask.substr(0, UpperMask.size() - 2));
}

std::string FindFiles(const std::string& Dir, const std::string& Mask) noexcept {
  try {
    std::string Result;
    // A blank Dir gives "" at once; a folder that opendir refuses also ends with "", since
    // CollectFiles adds nothing.
    if (Trim(Dir).empty()) return Result;
    std::vector<TDirId> Ancestors;
    CollectFiles(IncludeTrailingPathDelimiter(Dir), Mask, Ancestors, Result);
    return Result;
  } catch (...) {
    return "";
  }
}

bool ReadableByOthers(const std::string& FileName) noexcept {
  struct stat Info {};
  return stat(FileName.c_str(), &Info) == 0 && (Info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

std::string GuidToPlainText(const TGuid& Guid) {
  // Each byte gives its high nibble first, so 0xA5 becomes "A5".
  static constexpr char HexDigits[] = "0123456789ABCDEF";
  std::string Text;
  Text.reserve(2 * Guid.size());
  for (const std::uint8_t Byte : Guid) {
    Text += HexDigits[Byte >> 4];
    Text += HexDigits[Byte & 0x0F];
  }
  return Text;
}

std::string NewGuidText() {
  TGuid Guid{};
  std::size_t Filled = 0;
  while (Filled < Guid.size()) {
    // getrandom may deliver fewer bytes than asked, so the loop continues from where the last call
    // stopped; EINTR is retried and any other error gives "".
    const ssize_t Got = getrandom(Guid.data() + Filled, Guid.size() - Filled, 0);
    if (Got < 0) {
      if (errno == EINTR) continue;
      return "";
    }
    Filled += static_cast<std::size_t>(Got);
  }
  // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, the variant bits of
  // a version 4 UUID.
  Guid[6] = static_cast<std::uint8_t>((Guid[6] & 0x0F) | 0x40);
  Guid[8] = static_cast<std::uint8_t>((Guid[8] & 0x3F) | 0x80);
  return GuidToPlainText(Guid);
}

}  // namespace relaybird

