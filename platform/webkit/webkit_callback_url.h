#pragma once
// What the browser window decides about an address on its own, without WebKit: whether it is the
// callback, whether the browser may go there, and how WebKit's text of a callback becomes a Url.
#include <optional>
#include <string>
#include <string_view>

#include "platform/url.h"

namespace platform::webkit {

// The scheme of an absolute URL text as written, or "" when the text has none.
std::string_view schemeOf(std::string_view urlText);

// Scheme names are case-insensitive, so "MyApp" catches "myapp://cb". An empty callback scheme
// catches nothing: every URL WebKit hands over has a scheme.
bool isCallback(std::string_view urlText, std::string_view callbackScheme);

// http or https, in any case: the only pages the browser window shows.
bool isWebURL(std::string_view urlText);

// A callback scheme of http or https would make every page the callback: no session starts with
// one, in any case.
bool isRefusedCallbackScheme(std::string_view callbackScheme);

// What the browser window may navigate to: web pages, and the two empty documents that frames
// start from (about:blank, about:srcdoc). Everything else a page tries is refused.
bool mayNavigate(std::string_view urlText);

// WebKit leaves characters such as { | } ^ ` unencoded in the path, query and fragment of a URL
// with a custom scheme, while our URL parser accepts only characters that may stand in a URI as
// they are. This percent-encodes exactly what the parser would refuse (as UTF-8 bytes) and leaves
// everything else, existing %XX escapes included, untouched; a valid URI comes back unchanged.
std::string encodeRefusedCharacters(std::string_view urlText);

// The callback as the session reports it: WebKit's text with the refused characters encoded.
std::optional<Url> callbackURL(std::string_view urlText);

}  // namespace platform::webkit
