#pragma once
// What a selection offered at one moment, as the X11 pasteboards keep it, and how they answer the
// pasteboard reads from it: which targets count as types, which are read as text, how a value is
// decoded, and which URLs the URL targets carry. No X connection is needed here.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.h"

namespace platform::x11 {

struct SelectionValue {
  std::string type;  // the name of the value's type atom (STRING, UTF8_STRING, text/html, ...)
  int format = 8;
  std::string bytes;
};

struct SelectionContents {
  // The offered targets in the owner's order, meta targets left out; nothing when none could be
  // learnt.
  std::optional<std::vector<std::string>> types;
  // The text targets that could be read, by target name.
  std::map<std::string, SelectionValue> values;
};

// An atom's name as text. The protocol defines atom names as Latin-1, yet clients intern UTF-8
// names too; a name that is valid UTF-8 is taken as it is, any other is read as Latin-1, so every
// name becomes UTF-8 text and none is lost.
std::string atomNameText(std::string_view bytes);

// Targets that describe the selection instead of offering its contents.
bool isMetaTarget(std::string_view target);
// Targets whose conversion has side effects in the owner (or that we cannot ask for sensibly).
bool mustNeverConvert(std::string_view target);
// Targets whose contents a reader may ask for as text (or as a URL); only these are read, so an
// image offered as image/png is never pulled over the connection.
bool isTextTarget(std::string_view target);
// Targets that carry URLs: text/uri-list, _NETSCAPE_URL, text/x-moz-url.
bool isUrlTarget(std::string_view target);

// The value's text in UTF-8: a byte-order mark first, then the target's charset parameter, then
// the value's type (STRING is Latin-1), else UTF-8. Nothing when it does not decode. Trailing NUL
// characters, which some owners append, are dropped.
std::optional<std::string> decodeTargetText(std::string_view target, const SelectionValue& value);

// The URIs of a text/uri-list: one per line (CRLF or LF), blank lines and "#" comments skipped.
std::vector<std::string> uriListEntries(std::string_view text);

// The pasteboard reads, answered from a snapshot.
std::optional<std::vector<PasteboardObject>> readURLs(const SelectionContents& contents, bool fileURLsOnly);
// A target's text; for the URL targets only the first URI, as a pasteboard answers for its first
// item.
std::optional<std::string> stringForType(const SelectionContents& contents, const std::string& target);
// A target's text as a string property list.
std::optional<PropertyList> propertyListForType(const SelectionContents& contents, const std::string& target);

}  // namespace platform::x11
