#include "address_list.h"

#include <gmime/gmime.h>
#include <idn2.h>

#include <algorithm>
#include <memory>

#include "gmime_library.h"
#include "mail_address.h"
#include "mail_text.h"
#include "relaybird/catalogue.h"
#include "relaybird/text_format.h"

namespace relaybird::mail {

namespace {

bool Blank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

bool Control(char Character) {
  const auto C = static_cast<unsigned char>(Character);
  return (C < 0x20 || C == 0x7F) && !Blank(Character);
}

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && Blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && Blank(Text.back())) Text.remove_suffix(1);
  return Text;
}

// Line breaks and tabs fold a field; runs of blanks read as one.
std::string Unfolded(std::string_view Text) {
  std::string Line;
  for (char C : Text) {
    if (!Blank(C)) {
      Line += C;
    } else if (!Line.empty() && Line.back() != ' ') {
      Line += ' ';
    }
  }
  if (!Line.empty() && Line.back() == ' ') Line.pop_back();
  return Line;
}

// GMime reads ";" as the end of a group and drops what follows it, while
// people write it between addresses as often as ",". The field is cut at
// both outside quoted strings, comments and angle brackets; a group's
// "name:" stays with its first member, where GMime still reads it.
// CommentOpen tells whether the last piece ends inside a comment.
std::vector<std::string_view> Pieces(std::string_view Field, bool& CommentOpen) {
  std::vector<std::string_view> Result;
  bool Quoted = false;
  bool Angle = false;
  int Comment = 0;
  std::size_t Start = 0;
  for (std::size_t I = 0; I < Field.size(); ++I) {
    const char C = Field[I];
    if ((Quoted || Comment > 0) && C == '\\') {
      ++I;
    } else if (Quoted) {
      Quoted = C != '"';
    } else if (C == '(') {
      ++Comment;
    } else if (C == ')' && Comment > 0) {
      --Comment;
    } else if (Comment > 0) {
      // Nothing inside a comment separates.
    } else if (C == '"') {
      Quoted = true;
    } else if (C == '<' || C == '>') {
      Angle = C == '<';
    } else if ((C == ',' || C == ';') && !Angle) {
      Result.push_back(Field.substr(Start, I - Start));
      Start = I + 1;
    }
  }
  Result.push_back(Field.substr(Start));
  CommentOpen = Comment > 0;
  return Result;
}

}  // namespace

std::string AsciiAddress(const std::string& Address) {
  const std::size_t At = Address.rfind('@');
  if (At == std::string::npos || std::all_of(Address.begin() + static_cast<std::ptrdiff_t>(At), Address.end(),
                                             [](char C) { return static_cast<unsigned char>(C) < 0x80; })) {
    return Address;
  }
  // libidn2 reads up to the first zero byte and would drop the rest.
  if (Address.find('\0', At) != std::string::npos) return {};
  char* Ascii = nullptr;
  if (idn2_to_ascii_8z(Address.c_str() + At + 1, &Ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK) {
    return {};
  }
  const std::unique_ptr<char, decltype(&idn2_free)> Owned(Ascii, &idn2_free);
  return Address.substr(0, At + 1) + Ascii;
}

namespace {

// The mailbox as it may be sent to; false when it may not.
bool TakeMailbox(InternetAddress* Address, std::vector<TMailbox>& Mailboxes) {
  if (!INTERNET_ADDRESS_IS_MAILBOX(Address)) return false;
  const char* Addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(Address));
  if (Addr == nullptr || !g_utf8_validate(Addr, -1, nullptr)) return false;
  std::string Ascii = AsciiAddress(Addr);
  if (!ValidAddress(Ascii)) return false;
  // An encoded word can carry any control into the decoded name.
  const char* Name = internet_address_get_name(Address);
  Mailboxes.push_back({Name ? Unfolded(WithoutControls(ValidUtf8(Name))) : std::string(), std::move(Ascii)});
  return true;
}

// The mailboxes of one piece; false when it names none or an invalid one.
bool ParsePiece(std::string_view Piece, std::vector<TMailbox>& Mailboxes) {
  if (std::any_of(Piece.begin(), Piece.end(), Control)) return false;
  const TGObject<InternetAddressList> List(internet_address_list_parse(nullptr, Unfolded(Piece).c_str()));
  if (!List) return false;
  std::vector<TMailbox> Found;
  for (int I = 0; I < internet_address_list_length(List.get()); ++I) {
    InternetAddress* Address = internet_address_list_get_address(List.get(), I);
    if (INTERNET_ADDRESS_IS_GROUP(Address)) {
      InternetAddressList* Members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(Address));
      for (int K = 0; K < internet_address_list_length(Members); ++K) {
        if (!TakeMailbox(internet_address_list_get_address(Members, K), Found)) return false;
      }
    } else if (!TakeMailbox(Address, Found)) {
      return false;
    }
  }
  if (Found.empty()) return false;
  Mailboxes.insert(Mailboxes.end(), Found.begin(), Found.end());
  return true;
}

}  // namespace

TAddressList ParseAddressList(std::string_view Field) {
  const auto GMime = UseGMime();
  TAddressList List;
  bool CommentOpen = false;
  const std::vector<std::string_view> All = Pieces(Field, CommentOpen);
  for (std::size_t I = 0; I < All.size(); ++I) {
    const std::string_view Piece = Trimmed(All[I]);
    if (Piece.empty()) continue;
    // GMime refuses a comment never closed, and leaks memory doing so after
    // an address literal: such a piece never reaches it, also where a quote
    // GMime reads otherwise hid the comment from the cut into pieces.
    const std::size_t Open = Piece.rfind('(');
    const bool Unclosed = (CommentOpen && I + 1 == All.size()) ||
                          (Open != std::string_view::npos && Piece.find(')', Open) == std::string_view::npos &&
                           Piece.find('[') != std::string_view::npos);
    if (Unclosed || !ParsePiece(Piece, List.Mailboxes)) List.Rejected.push_back(WithoutControls(ValidUtf8(Piece)));
  }
  return List;
}

TAddressList SplitAddresses(std::string_view Field) {
  TAddressList List = ParseAddressList(Field);
  if (List.Mailboxes.empty()) {
    throw EInvalidAddress(Format(cstMailInvalidUserAdr, WithoutControls(ValidUtf8(Field))));
  }
  return List;
}

std::vector<std::string> BareAddresses(const std::vector<TMailbox>& Mailboxes) {
  std::vector<std::string> Addresses;
  for (const TMailbox& Mailbox : Mailboxes) Addresses.push_back(Mailbox.Address);
  return Addresses;
}

std::vector<std::vector<TMailbox>> GroupAddresses(const std::vector<TMailbox>& Mailboxes, int Most) {
  const std::size_t Size = static_cast<std::size_t>(std::max(Most, 1));
  std::vector<std::vector<TMailbox>> Groups;
  for (std::size_t I = 0; I < Mailboxes.size(); I += Size) {
    Groups.emplace_back(Mailboxes.begin() + static_cast<std::ptrdiff_t>(I),
                        Mailboxes.begin() + static_cast<std::ptrdiff_t>(std::min(I + Size, Mailboxes.size())));
  }
  return Groups;
}

}  // namespace relaybird::mail
