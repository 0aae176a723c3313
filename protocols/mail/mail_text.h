#pragma once
// Making any bytes fit to stand in a message.
#include <string>
#include <string_view>

namespace relaybird::mail {

// Bytes that are not UTF-8 (a zero byte included) become U+FFFD.
std::string ValidUtf8(std::string_view Bytes);

// Line breaks and other controls would end or forge a header or log line:
// each becomes a blank.
std::string WithoutControls(std::string_view Text);

}  // namespace relaybird::mail
