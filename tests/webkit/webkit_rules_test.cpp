// The browser window's decisions about addresses, and the sandbox probe, without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/text.h"
#include "platform/url.h"
#include "platform/webkit/webkit_callback_url.h"
#include "platform/webkit/webkit_sandbox.h"

namespace {

using namespace platform::webkit;

// Checks the browser window's address rules and its sandbox probe with plain strings, so no WebKit
// view or display is needed. The tests cover when a URL belongs to the callback scheme, how a
// scheme is cut from the front of a URL, which addresses may load, how callback text is repaired
// and parsed, and which schemes are refused as callbacks. Each case compares the function's answer
// with a literal expectation. Only the sandbox test depends on the machine, because it also runs
// bubblewrap itself and compares the two verdicts.
TEST(CallbackScheme, MatchesTheSchemeIgnoringCaseAndNothingElse) {
  EXPECT_TRUE(isCallback("myapp://cb?code=abc", "myapp"));
  EXPECT_TRUE(isCallback("myapp://cb?code=abc", "MyApp"));
  EXPECT_TRUE(isCallback("MYAPP://cb", "myapp"));
  // Only the scheme is compared, so "myapp:cb" matches even without the "//" authority marker.
  EXPECT_TRUE(isCallback("myapp:cb", "myapp"));
  // Digits, ".", "-" and "+" belong to a scheme, so the whole dotted name must match.
  EXPECT_TRUE(isCallback("com.example.app-1+x:/done", "com.example.app-1+x"));

  // The match ends at the colon: a longer scheme that merely starts with "myapp" does not match.
  EXPECT_FALSE(isCallback("myapp2://cb", "myapp"));
  EXPECT_FALSE(isCallback("my://cb", "myapp"));
  EXPECT_FALSE(isCallback("https://myapp/cb", "myapp"));
  // Only the URL's own scheme counts, never a callback address carried inside its query.
  EXPECT_FALSE(isCallback("https://host/?next=myapp://cb", "myapp"));
  // Text that starts with "/" has no scheme, even when a colon follows later.
  EXPECT_FALSE(isCallback("/relative/myapp:", "myapp"));
  EXPECT_FALSE(isCallback("", "myapp"));
}

TEST(CallbackScheme, AnEmptySchemeCatchesNothing) {
  // An empty expected scheme matches nothing, not even ":nothing", whose text before the colon is
  // also empty. An unset scheme therefore cannot catch every address.
  for (const char* url : {"myapp://cb", "https://host/", ":nothing", "", "a:"})
    EXPECT_FALSE(isCallback(url, "")) << url;
}

TEST(SchemeOf, IsTheTextBeforeTheFirstColonWhenThatIsAScheme) {
  EXPECT_EQ(schemeOf("https://host/"), "https");
  EXPECT_EQ(schemeOf("MyApp+x.y-z:rest"), "MyApp+x.y-z");
  EXPECT_EQ(schemeOf("about:blank"), "about");
  // A scheme must begin with a letter, so "1abc:x" yields the empty string.
  EXPECT_EQ(schemeOf("1abc:x"), "");
  EXPECT_EQ(schemeOf("no colon"), "");
  // A space before the colon means the text before it is no scheme.
  EXPECT_EQ(schemeOf("a b:c"), "");
  EXPECT_EQ(schemeOf(":x"), "");
  EXPECT_EQ(schemeOf(""), "");
}

TEST(Navigation, OnlyWebPagesAndEmptyFrameDocumentsMayLoad) {
  // http and https are accepted in any case, and of the about: pages only blank and srcdoc may
  // load.
  for (const char* url :
       {"http://127.0.0.1:8080/a", "https://auth.example/authorize?x=1", "HTTPS://HOST/", "about:blank", "about:srcdoc"})
    EXPECT_TRUE(mayNavigate(url)) << url;
  // about: pages are compared whole, so "about:blank#x" is refused. A bare "http" with no colon
  // and a look-alike "httpx" are refused too.
  for (const char* url : {"file:///etc/passwd", "data:text/html,<p>x", "javascript:alert(1)", "blob:https://h/1",
                          "ftp://host/f", "about:config", "about:blank#x", "otherapp://x", "httpx://host/", "http",
                          "", "view-source:https://host/"})
    EXPECT_FALSE(mayNavigate(url)) << url;
}

TEST(Navigation, TheAuthorizationPageMustBeHttpOrHttps) {
  // The authorization page is held to a narrower rule than navigation: about:blank may load in a
  // frame but cannot be the page itself.
  EXPECT_TRUE(isWebURL("http://h/"));
  EXPECT_TRUE(isWebURL("HtTpS://h/"));
  EXPECT_FALSE(isWebURL("about:blank"));
  EXPECT_FALSE(isWebURL("file:///tmp/x.html"));
  EXPECT_FALSE(isWebURL("https"));
}

TEST(CallbackURL, ValidURIsComeBackUnchanged) {
  // Each of these is already a valid URI: sub-delimiters, ":" "@" "/" "?" in query and fragment,
  // existing escapes and an IPv6 host. None of them may be touched, and the parsed URL must keep
  // the original case.
  for (const char* url : {"myapp://cb?code=abc&state=xyz", "myapp://cb", "myapp:", "myapp:/path#frag",
                          "myapp://user@host:1/p;x=1/a%20b?q=%7B%7D&r=~-._!$'()*+,;=:@/?#f/?",
                          "myapp://[::1]:8080/p", "MyApp://CB/Path?Q=A"}) {
    // Repairing a URL that needs no repair returns it byte for byte, so applying the repair first
    // costs nothing.
    EXPECT_EQ(encodeRefusedCharacters(url), url);
    auto parsed = callbackURL(url);
    ASSERT_TRUE(parsed) << url;
    EXPECT_EQ(parsed->absoluteString(), url);
  }
}

TEST(CallbackURL, CharactersWebKitLeavesUnencodedAreEncoded) {
  // Each character from {, |, }, ^ or ` becomes an uppercase hex escape wherever it appears, e.g.
  // "{" to %7B.
  EXPECT_EQ(encodeRefusedCharacters("myapp://cb?q={a|b}^x`y`"), "myapp://cb?q=%7Ba%7Cb%7D%5Ex%60y%60");
  EXPECT_EQ(encodeRefusedCharacters("myapp://cb/{p}?x#{f}"), "myapp://cb/%7Bp%7D?x#%7Bf%7D");
  EXPECT_EQ(encodeRefusedCharacters("myapp://cb?a=\"<>\\ "), "myapp://cb?a=%22%3C%3E%5C%20");
  // Text outside ASCII, byte by byte as UTF-8.
  EXPECT_EQ(encodeRefusedCharacters("myapp://cb?name=Zo\xC3\xAB"), "myapp://cb?name=Zo%C3%AB");
  // A "%" that starts no escape, a second "#", brackets outside the authority.
  EXPECT_EQ(encodeRefusedCharacters("myapp://cb?p=100%&q=%4"), "myapp://cb?p=100%25&q=%254");
  // Only the first "#" starts the fragment; every later one is data and becomes %23.
  EXPECT_EQ(encodeRefusedCharacters("myapp://cb#a#b"), "myapp://cb#a%23b");
  // Brackets are kept in the authority, where they enclose an IPv6 host, but in the query they
  // become %5B and %5D.
  EXPECT_EQ(encodeRefusedCharacters("myapp://[::1]/x?[y]"), "myapp://[::1]/x?%5By%5D");
  // With no "//" there is no authority, so brackets straight after the scheme are escaped as well.
  EXPECT_EQ(encodeRefusedCharacters("myapp:[x]"), "myapp:%5Bx%5D");
}

TEST(CallbackURL, EveryByteWebKitMightLeaveGivesAReadableURL) {
  // Places each byte from 1 to 255 both in the query and after the fragment marker. Control bytes,
  // "%", "#" and lone non-UTF-8 bytes all reach callbackURL this way.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string text = std::string("myapp://cb?x=a") + static_cast<char>(byte) + "b#f" + static_cast<char>(byte);
    auto url = callbackURL(text);
    // The repair must escape whatever the parser would reject, so every such text still parses.
    ASSERT_TRUE(url) << "byte " << byte;
    EXPECT_TRUE(platform::isValidUTF8(url->absoluteString()));
    EXPECT_EQ(url->scheme(), "myapp");
    // Encoding what is already encoded changes nothing.
    EXPECT_EQ(encodeRefusedCharacters(url->absoluteString()), url->absoluteString()) << "byte " << byte;
    // Nothing is lost: decoding gives the bytes back.
    EXPECT_EQ(platform::percentDecode(url->absoluteString()), platform::percentDecode(text)) << "byte " << byte;
  }
}

TEST(CallbackURL, TextWithoutASchemeIsNoURL) {
  // Neither an empty text nor a scheme-relative "//cb?x" has a scheme, and callbackURL gives an
  // empty result for both.
  EXPECT_FALSE(callbackURL(""));
  EXPECT_FALSE(callbackURL("//cb?x"));
}

TEST(CallbackScheme, WebSchemesAreRefusedInAnyCase) {
  // http and https are refused in any letter case. The whole name is compared, so "https2",
  // "http+x", "com.example.https" and the empty name all pass.
  for (const char* scheme : {"http", "https", "HTTP", "Https", "hTTpS"}) EXPECT_TRUE(isRefusedCallbackScheme(scheme)) << scheme;
  for (const char* scheme : {"myapp", "https2", "http+x", "ttps", "", "com.example.https"})
    EXPECT_FALSE(isRefusedCallbackScheme(scheme)) << scheme;
}

TEST(SandboxProbe, AgreesWithBubblewrapAndExplainsAFailureOnOneLine) {
  // Unshares the pid, ipc, uts and network namespaces, runs /bin/true and discards all output, so
  // that only the exit status says whether this machine can start such a sandbox.
  const std::string command = std::string(kBubblewrapPath) +
                              " --ro-bind / / --dev /dev --proc /proc --die-with-parent --unshare-pid --unshare-ipc"
                              " --unshare-uts --unshare-net -- /bin/true >/dev/null 2>&1";
  // std::system returns 0 only if the shell ran the command and it exited with 0; a missing binary
  // or a refused namespace gives another value.
  const bool bubblewrapRuns = std::system(command.c_str()) == 0;
  const SandboxProbe probe = probeSandbox();
  EXPECT_EQ(probe.usable, bubblewrapRuns);
  // The reason is empty exactly when the probe is usable. A failure's reason must be valid UTF-8
  // with no line feed, so it prints as one line.
  EXPECT_EQ(probe.reason.empty(), probe.usable);
  EXPECT_TRUE(platform::isValidUTF8(probe.reason));
  EXPECT_EQ(probe.reason.find('\n'), std::string::npos);
}

}  // namespace
