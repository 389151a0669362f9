/*
 * Decodes Base64 and percent-encoded text and checks UTF-8, giving no value for malformed input
 * rather than a partial result. Base64 goes through a lookup table built at compile time; the
 * padded variant only completes the length and hands over to the strict one. percentDecode first
 * turns escapes into raw bytes and then has isValidUtf8 judge the whole, while the Base64
 * functions return bytes of any kind.
 */
#include "v2ray_desktop_client/utils/text_codec.h"

#include <array>
#include <cstdint>

namespace zelk::v2ray {

namespace {

// One entry for each byte value, so a character cast to unsigned char cannot index outside the
// table. -1 marks a character outside the alphabet, "=" included.
constexpr std::array<std::int8_t, 256> makeBase64Table() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) {
    entry = -1;
  }
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  table[static_cast<unsigned char>('-')] = 62;
  table[static_cast<unsigned char>('_')] = 63;
  return table;
}

constexpr auto kBase64 = makeBase64Table();

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  // An empty text passes and decodes to an empty string, which is not the same as no value.
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') {
    padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  // Only the one or two "=" at the end are skipped; one further in meets -1 and fails.
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const auto value = kBase64[static_cast<unsigned char>(text[i])];
    if (value < 0) {
      return std::nullopt;
    }
    // Each character adds six bits and a byte leaves once eight are there. "QQ==" gives 16, then
    // 16 * 64 + 16 = 1040 with 12 bits; 1040 >> 4 is 65, "A", and the last four bits are dropped.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::optional<std::string> decodeBase64Padded(std::string_view text) {
  std::string padded(text);
  // A remainder of one gets three "=", of which the strict decoder skips two and rejects the
  // third, so such a length still fails.
  while (padded.size() % 4 != 0) {
    padded.push_back('=');
  }
  return decodeBase64(padded);
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    int extra = 0;
    std::uint32_t codePoint = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      codePoint = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      codePoint = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      codePoint = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the last byte of the sequence; a sequence cut off by the end of
    // the text is invalid.
    if (i + static_cast<std::size_t>(extra) >= bytes.size()) {
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point.
    constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // kMinimum is indexed by the number of continuation bytes: C0 80 yields 0, below the 0x80 a
    // two-byte form must reach.
    if (codePoint < kMinimum[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must exist: "%4" at the end fails here.
      if (i + 2 >= text.size()) {
        return std::nullopt;
      }
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) {
        return std::nullopt;
      }
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  // Checked only at the end, as one character may come from several escapes: %C3 alone is invalid,
  // %C3%A9 is one letter.
  if (!isValidUtf8(out)) {
    return std::nullopt;
  }
  return out;
}

}  // namespace zelk::v2ray
