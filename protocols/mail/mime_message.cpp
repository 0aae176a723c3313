#include "mime_message.h"

#include <gmime/gmime.h>

#include <cctype>
#include <string_view>

#include "gmime_library.h"
#include "mail_address.h"
#include "mail_text.h"

namespace relaybird::mail {

namespace {

std::string NormalizeLineBreaks(const std::string& Text) {
  std::string Lines;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\r') {
      Lines += "\r\n";
      if (I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
    } else if (Text[I] == '\n') {
      Lines += "\r\n";
    } else {
      Lines += Text[I];
    }
  }
  return Lines;
}

std::string LowerCase(std::string Text) {
  for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Text;
}

std::string HeaderText(const std::string& Text) { return WithoutControls(ValidUtf8(Text)); }

// GMime writes an address as it is, bare when the name is empty: a blank or
// separator in it would end the mailbox and start others. A valid address
// holds none; one from a hand-edited setting stays one mailbox this way.
std::string MailboxAddress(const std::string& Address) {
  std::string Text = HeaderText(Address);
  for (char& C : Text) {
    if (C == ' ' || std::string_view("<>,;:\"()[]\\").find(C) != std::string_view::npos) C = '_';
  }
  return Text;
}

void AddMailbox(InternetAddressList* List, const std::string& Name, const std::string& Address) {
  const TGObject<InternetAddress> Mailbox(
      internet_address_mailbox_new(HeaderText(Name).c_str(), MailboxAddress(Address).c_str()));
  // GMime would otherwise pick the smallest charset that holds the name.
  internet_address_set_charset(Mailbox.get(), "utf-8");
  internet_address_list_add(List, Mailbox.get());
}

TGObject<GMimeTextPart> TextPart(const std::string& Body) {
  const std::string Text = ValidUtf8(Body);
  TGObject<GMimeTextPart> Part(g_mime_text_part_new_with_subtype(LooksLikeHtml(Text) ? "html" : "plain"));
  const std::string Lines = NormalizeLineBreaks(Text);
  const TGObject<GMimeStream> Stream(g_mime_stream_mem_new_with_buffer(Lines.data(), Lines.size()));
  const TGObject<GMimeDataWrapper> Content(
      g_mime_data_wrapper_new_with_stream(Stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(GMIME_PART(Part.get()), Content.get());
  g_mime_text_part_set_charset(Part.get(), "utf-8");
  g_mime_part_set_content_encoding(GMIME_PART(Part.get()), GMIME_CONTENT_ENCODING_BASE64);
  return Part;
}

}  // namespace

bool LooksLikeHtml(const std::string& Body) {
  const std::string Text = LowerCase(Body);
  for (const char* Tag : {"<html", "<body", "<!doctype html", "<br", "<p>", "<div", "<table", "</"}) {
    if (Text.find(Tag) != std::string::npos) return true;
  }
  return false;
}

std::string BuildMimeMessage(const TMailLetter& Letter, std::chrono::system_clock::time_point Time,
                             const std::string& MessageId) {
  const auto GMime = UseGMime();
  const TGObject<GMimeMessage> Message(g_mime_message_new(TRUE));
  AddMailbox(g_mime_message_get_from(Message.get()), Letter.SenderName, Letter.SenderAddress);
  for (const TMailbox& Recipient : Letter.Recipients) {
    AddMailbox(g_mime_message_get_to(Message.get()), Recipient.Name, Recipient.Address);
  }
  g_mime_message_set_subject(Message.get(), HeaderText(Letter.Subject).c_str(), "utf-8");
  const std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> Date(
      g_date_time_new_from_unix_local(std::chrono::system_clock::to_time_t(Time)), &g_date_time_unref);
  g_mime_message_set_date(Message.get(), Date.get());
  g_mime_message_set_message_id(Message.get(), HeaderText(MessageId).c_str());
  // GMime reads this header as an address list: a sender that is no valid
  // address could name other receivers in it, or none, and GMime writes an
  // empty one without its line break. Judged as it is written: bytes that
  // are not UTF-8 pass the address check but not GMime's reading.
  const std::string Sender = HeaderText(Letter.SenderAddress);
  if (Letter.ReadReceipt && ValidAddress(AsciiAddress(Sender))) {
    g_mime_object_set_header(GMIME_OBJECT(Message.get()), "Disposition-Notification-To", ("<" + Sender + ">").c_str(),
                             nullptr);
  }
  g_mime_message_set_mime_part(Message.get(), GMIME_OBJECT(TextPart(Letter.Body).get()));
  const std::unique_ptr<GMimeFormatOptions, decltype(&g_mime_format_options_free)> Options(
      g_mime_format_options_new(), &g_mime_format_options_free);
  g_mime_format_options_set_newline_format(Options.get(), GMIME_NEWLINE_FORMAT_DOS);
  const std::unique_ptr<char, decltype(&g_free)> Text(
      g_mime_object_to_string(GMIME_OBJECT(Message.get()), Options.get()), &g_free);
  return Text.get();
}

}  // namespace relaybird::mail
