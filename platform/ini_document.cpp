/*
 * Parses INI text into a vector of lines, each keeping its own text and line ending, so Text()
 * rebuilds the input byte for byte. MakeLine classes each line once as a header, an entry or
 * other. Lookups compare the upper-cased Match field with an upper-cased query. FindHeader,
 * SectionEnd and FindEntry return indexes into FLines, and every read and edit builds on them.
 * Edits rebuild changed lines through MakeLine so their kind and Match stay current, and new lines
 * end with FLineEnd.
 */
#include "platform/ini_document.h"

#include <unordered_set>

#include "platform/text_encoding.h"

namespace relaybird {

namespace {

// Returned by FindHeader and FindEntry when nothing matches.
constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

}  // namespace

TIniDocument::TIniDocument(std::string_view Text) {
  std::size_t Start = 0;
  // Text ending in a break adds no empty last line, because the loop stops once Start reaches the
  // end: "a\n" gives one line "a" with ending "\n".
  while (Start < Text.size()) {
    const std::size_t Break = Text.find_first_of("\r\n", Start);
    if (Break == std::string_view::npos) {
      FLines.push_back(MakeLine(std::string(Text.substr(Start)), std::string()));
      break;
    }
    // A lone CR or LF counts as a one-character break and CR LF as a two-character one. For
    // example, "a\r\nb" gives "a" with "\r\n", then "b" with an empty ending, and FLineEnd becomes
    // "\r\n".
    const std::size_t EndingLength = Text.compare(Break, 2, "\r\n") == 0 ? 2 : 1;
    FLines.push_back(MakeLine(std::string(Text.substr(Start, Break - Start)),
                              std::string(Text.substr(Break, EndingLength))));
    if (FLineEnd.empty()) FLineEnd = FLines.back().Ending;
    Start = Break + EndingLength;
  }
  if (FLineEnd.empty()) FLineEnd = "\n";
}

std::string TIniDocument::Text() const {
  std::string Result;
  for (const TLine& Line : FLines) {
    Result += Line.Text;
    Result += Line.Ending;
  }
  return Result;
}

TIniDocument::TLine TIniDocument::MakeLine(std::string Text, std::string Ending) {
  TLine Line{std::move(Text), std::move(Ending), TLineKind::Other, std::string(), std::string()};
  const std::string Trimmed = Trim(Line.Text);
  if (Trimmed.empty() || Trimmed[0] == ';') return Line;
  // The last ']' closes a header, so "[a]b]" names section "a]b". A line starting with '[' but
  // holding no ']' is tested as an entry instead.
  const std::size_t Close = Trimmed[0] == '[' ? Trimmed.rfind(']') : std::string::npos;
  if (Close != std::string::npos) {
    Line.Kind = TLineKind::Header;
    Line.Name = Trim(std::string_view(Trimmed).substr(1, Close - 1));
  } else {
    // The key runs up to the first '=', searched in the untrimmed text. A line whose key trims to
    // empty stays Other.
    const std::size_t Equals = Line.Text.find('=');
    if (Equals == std::string::npos) return Line;
    Line.Name = Trim(std::string_view(Line.Text).substr(0, Equals));
    if (Line.Name.empty()) return Line;
    Line.Kind = TLineKind::Entry;
  }
  Line.Match = AnsiUpperCase(Line.Name);
  return Line;
}

std::size_t TIniDocument::FindHeader(const std::string& Match, std::size_t From) const {
  for (std::size_t i = From; i < FLines.size(); ++i) {
    if (FLines[i].Kind == TLineKind::Header && FLines[i].Match == Match) return i;
  }
  return NotFound;
}

std::size_t TIniDocument::SectionEnd(std::size_t Header) const {
  // A section ends at the next header of any name or at the end of the file. Comments and blank
  // lines before that count as part of the section.
  std::size_t i = Header + 1;
  while (i < FLines.size() && FLines[i].Kind != TLineKind::Header) ++i;
  return i;
}

std::size_t TIniDocument::FindEntry(std::size_t Header, const std::string& Match) const {
  const std::size_t End = SectionEnd(Header);
  for (std::size_t i = Header + 1; i < End; ++i) {
    if (FLines[i].Kind == TLineKind::Entry && FLines[i].Match == Match) return i;
  }
  return NotFound;
}

std::optional<std::string> TIniDocument::Value(std::string_view Section, std::string_view Key) const {
  const std::size_t Header = FindHeader(AnsiUpperCase(Section), 0);
  if (Header == NotFound) return std::nullopt;
  const std::size_t Entry = FindEntry(Header, AnsiUpperCase(Key));
  if (Entry == NotFound) return std::nullopt;
  const std::string& Text = FLines[Entry].Text;
  // MakeLine classed this line as an entry only because it holds an '=', so the find cannot fail.
  return Text.substr(Text.find('=') + 1);
}

std::vector<std::pair<std::string, std::string>> TIniDocument::Entries(std::string_view Section) const {
  std::vector<std::pair<std::string, std::string>> Result;
  const std::size_t Header = FindHeader(AnsiUpperCase(Section), 0);
  if (Header == NotFound) return Result;
  std::unordered_set<std::string> Seen;
  const std::size_t End = SectionEnd(Header);
  for (std::size_t i = Header + 1; i < End; ++i) {
    const TLine& Line = FLines[i];
    // A repeated key keeps its first value, matching what Value returns.
    if (Line.Kind != TLineKind::Entry || !Seen.insert(Line.Match).second) continue;
    Result.emplace_back(Line.Name, Line.Text.substr(Line.Text.find('=') + 1));
  }
  return Result;
}

std::vector<std::string> TIniDocument::Sections() const {
  std::vector<std::string> Result;
  std::unordered_set<std::string> Seen;
  for (const TLine& Line : FLines) {
    if (Line.Kind == TLineKind::Header && Seen.insert(Line.Match).second) Result.push_back(Line.Name);
  }
  return Result;
}

bool TIniDocument::HasSection(std::string_view Section) const {
  return FindHeader(AnsiUpperCase(Section), 0) != NotFound;
}

void TIniDocument::InsertLine(std::size_t Position, std::string Text) {
  // A last line without an ending would run into the inserted line, so it first gets FLineEnd.
  if (Position > 0 && FLines[Position - 1].Ending.empty()) FLines[Position - 1].Ending = FLineEnd;
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(Position), MakeLine(std::move(Text), FLineEnd));
}

void TIniDocument::SetValue(std::string_view Section, std::string_view Key, std::string_view Value) {
  const std::string Entry = std::string(Key) + "=" + std::string(Value);
  const std::size_t Header = FindHeader(AnsiUpperCase(Section), 0);
  if (Header == NotFound) {
    InsertLine(FLines.size(), "[" + std::string(Section) + "]");
    InsertLine(FLines.size(), Entry);
    return;
  }
  const std::size_t Existing = FindEntry(Header, AnsiUpperCase(Key));
  if (Existing != NotFound) {
    TLine& Line = FLines[Existing];
    // Keeps the key's stored spelling and the line's own ending, but any spaces around the key and
    // the '=' are dropped.
    Line = MakeLine(Line.Name + "=" + std::string(Value), Line.Ending);
    return;
  }
  std::size_t After = Header;
  const std::size_t End = SectionEnd(Header);
  // The new entry goes after the section's last entry, or right after its header when there is
  // none. Comments or blanks following the last entry therefore stay below it.
  for (std::size_t i = Header + 1; i < End; ++i) {
    if (FLines[i].Kind == TLineKind::Entry) After = i;
  }
  InsertLine(After + 1, Entry);
}

bool TIniDocument::DeleteKey(std::string_view Section, std::string_view Key) {
  const std::string SectionMatch = AnsiUpperCase(Section);
  const std::string KeyMatch = AnsiUpperCase(Key);
  bool Deleted = false;
  for (std::size_t Header = FindHeader(SectionMatch, 0); Header != NotFound;
       Header = FindHeader(SectionMatch, Header + 1)) {
    // Erasing shifts later lines up, so each round searches the section again from its header,
    // whose index does not move.
    for (std::size_t Entry = FindEntry(Header, KeyMatch); Entry != NotFound; Entry = FindEntry(Header, KeyMatch)) {
      FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(Entry));
      Deleted = true;
    }
  }
  return Deleted;
}

bool TIniDocument::EraseSection(std::string_view Section) {
  const std::string Match = AnsiUpperCase(Section);
  bool Erased = false;
  // The next search restarts at Header itself, because after the erase the following line has
  // moved into that index.
  for (std::size_t Header = FindHeader(Match, 0); Header != NotFound; Header = FindHeader(Match, Header)) {
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(Header),
                 FLines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(Header)));
    Erased = true;
  }
  return Erased;
}

}  // namespace relaybird
