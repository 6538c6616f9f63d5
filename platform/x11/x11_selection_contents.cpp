#include "platform/x11/x11_selection_contents.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/text.h"

namespace platform::x11 {
namespace {

std::string asciiLower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> tokens) {
  return std::any_of(tokens.begin(), tokens.end(),
                     [&](std::string_view token) { return text.find(token) != std::string_view::npos; });
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<std::string> fromUTF8(std::string_view bytes) {
  if (!isValidUTF8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::optional<std::string> fromLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) appendUTF8(out, c);
  return out;
}

std::optional<std::string> fromASCII(std::string_view bytes) {
  if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::nullopt;
  return std::string(bytes);
}

std::optional<std::string> fromUTF16(std::string_view bytes, bool bigEndian) {
  // An odd trailing NUL byte is a terminator some owners add after UTF-16 text.
  if (bytes.size() % 2 == 1 && bytes.back() == '\0') bytes.remove_suffix(1);
  if (bytes.size() % 2 == 1) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      const char16_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      appendUTF8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

// Any other charset a target may name, through ICU; a byte sequence it cannot map is a failure.
std::optional<std::string> fromCharset(std::string_view bytes, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(charset.c_str(), &status), ucnv_close);
  if (U_FAILURE(status) || !converter) return std::nullopt;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::u16string wide(bytes.size() * 2 + 2, u'\0');
  const int32_t length = ucnv_toUChars(converter.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  for (int32_t i = 0; i < length; ++i) {
    const char16_t u = wide[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length) {
      appendUTF8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      ++i;
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

std::string charsetOf(std::string_view target) {
  const std::string lowered = asciiLower(target);
  const std::size_t at = lowered.find("charset=");
  if (at == std::string::npos) return {};
  std::string_view value = std::string_view(lowered).substr(at + 8);
  value = value.substr(0, value.find(';'));
  value = trimBlanks(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

std::optional<std::string> decodeBytes(std::string_view target, const SelectionValue& value) {
  std::string_view bytes = value.bytes;
  if (bytes.starts_with("\xEF\xBB\xBF")) return fromUTF8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return fromUTF16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return fromUTF16(bytes.substr(2), true);

  const std::string charset = charsetOf(target);
  if (!charset.empty()) {
    if (charset == "utf-8" || charset == "utf8") return fromUTF8(bytes);
    if (charset == "utf-16be") return fromUTF16(bytes, true);
    // X clients write in their own byte order, and every browser on Linux runs little-endian.
    if (charset == "utf-16" || charset == "utf-16le" || charset == "ucs-2") return fromUTF16(bytes, false);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1") return fromLatin1(bytes);
    if (charset == "us-ascii" || charset == "ascii") return fromASCII(bytes);
    return fromCharset(bytes, charset);
  }
  if (value.type == "STRING") return fromLatin1(bytes);
  if (value.type == "COMPOUND_TEXT") {
    // Without escape sequences compound text is Latin-1; with them it switches to other
    // character sets, which no owner that offers UTF8_STRING as well needs us to follow.
    if (bytes.find('\x1b') != std::string_view::npos || bytes.find('\x9b') != std::string_view::npos)
      return std::nullopt;
    return fromLatin1(bytes);
  }
  if (value.format == 16) return fromUTF16(bytes, false);
  // Text with NUL bytes in it is not meant as UTF-8: Firefox sends some URL targets (such as
  // text/x-moz-url) as UTF-16 without a byte-order mark.
  std::string_view content = bytes;
  while (!content.empty() && content.back() == '\0') content.remove_suffix(1);
  if (content.find('\0') != std::string_view::npos) {
    if (auto text = fromUTF16(bytes, false)) return text;
  }
  return fromUTF8(bytes);
}

std::string firstLine(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n");
  return std::string(trimBlanks(text.substr(0, end)));
}

std::optional<std::string> decodedValue(const SelectionContents& contents, const std::string& target) {
  auto it = contents.values.find(target);
  if (it == contents.values.end()) return std::nullopt;
  return decodeTargetText(target, it->second);
}

}  // namespace

std::string atomNameText(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  return *fromLatin1(bytes);
}

bool isMetaTarget(std::string_view target) {
  static constexpr std::array<std::string_view, 7> meta = {"TARGETS",      "TIMESTAMP",        "MULTIPLE",       "DELETE",
                                                           "SAVE_TARGETS", "INSERT_SELECTION", "INSERT_PROPERTY"};
  return std::find(meta.begin(), meta.end(), target) != meta.end();
}

bool mustNeverConvert(std::string_view target) {
  return target == "DELETE" || target == "MULTIPLE" || target == "XdndDirectSave0" || target.empty();
}

bool isTextTarget(std::string_view target) {
  if (mustNeverConvert(target) || isMetaTarget(target)) return false;
  return containsAny(asciiLower(target),
                     {"text", "string", "utf", "html", "url", "uri", "filename", "file-url", "promise"});
}

bool isUrlTarget(std::string_view target) {
  return target == "text/uri-list" || target == "_NETSCAPE_URL" || target == "text/x-moz-url";
}

std::optional<std::string> decodeTargetText(std::string_view target, const SelectionValue& value) {
  auto text = decodeBytes(target, value);
  if (!text) return std::nullopt;
  while (!text->empty() && text->back() == '\0') text->pop_back();
  return text;
}

std::vector<std::string> uriListEntries(std::string_view text) {
  std::vector<std::string> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimBlanks(text.substr(0, end));
    if (!line.empty() && line.front() != '#') entries.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return entries;
}

std::optional<std::vector<PasteboardObject>> readURLs(const SelectionContents& contents, bool fileURLsOnly) {
  std::vector<std::string> texts;
  if (auto list = decodedValue(contents, "text/uri-list")) {
    texts = uriListEntries(*list);
  } else if (auto netscape = decodedValue(contents, "_NETSCAPE_URL")) {
    texts.push_back(firstLine(*netscape));
  } else if (auto moz = decodedValue(contents, "text/x-moz-url")) {
    texts.push_back(firstLine(*moz));
  } else {
    return std::nullopt;
  }
  std::vector<PasteboardObject> objects;
  for (const auto& text : texts) {
    auto url = Url::fromString(text);
    if (!url || (fileURLsOnly && !url->isFileURL())) continue;
    objects.push_back({std::move(url)});
  }
  return objects;
}

std::optional<std::string> stringForType(const SelectionContents& contents, const std::string& target) {
  auto text = decodedValue(contents, target);
  if (!text || !isUrlTarget(target)) return text;
  if (target == "text/uri-list") {
    auto entries = uriListEntries(*text);
    if (entries.empty()) return std::nullopt;
    return entries.front();
  }
  std::string line = firstLine(*text);
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<PropertyList> propertyListForType(const SelectionContents& contents, const std::string& target) {
  auto text = stringForType(contents, target);
  if (!text) return std::nullopt;
  return PropertyList::string(std::move(*text));
}

}  // namespace platform::x11
