// The media-reference matcher side by side with ICU's RegexMatcher on the exact pattern, RE2 and
// PCRE2 (JIT) on the pattern with \s spelled out as every White_Space character, and the payload
// collector on a large drag. Rows are named <engine>/<input>.
#include <benchmark/benchmark.h>
#include <re2/re2.h>
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "drag-monitor/media_match.h"
#include "drag-monitor/payload.h"
#include "platform/scripted/scripted_pasteboard.h"

namespace {

std::string repeatTo(const std::string& unit, std::size_t characters, std::size_t unitCharacters) {
  std::string out;
  for (std::size_t n = 0; n + unitCharacters <= characters; n += unitCharacters) out += unit;
  return out;
}

std::string htmlWithoutMedia() {
  std::string html = "<div class=\"article\"><h1>Release notes</h1>";
  for (int i = 0; html.size() < 2000; ++i)
    html += "<p>Item " + std::to_string(i) + ": see <a href=\"https://example.com/notes/page" + std::to_string(i) +
            ".html?ref=list#top\">the page</a> for details.</p>";
  return html + "</div>";
}

const std::vector<std::pair<std::string, std::string>>& inputs() {
  static const std::vector<std::pair<std::string, std::string>> all = [] {
    std::vector<std::pair<std::string, std::string>> v;
    v.emplace_back("i", "https://example.com/a/b/photo.JPG?x=1");
    v.emplace_back("ii", htmlWithoutMedia());
    v.emplace_back("iii", repeatTo("lorem ipsum dolor sit amet, consectetur adipiscing elit. ", 200000, 57));
    v.emplace_back("iv", repeatTo("http://", 200000, 7));
    v.emplace_back("v", "http://a" + std::string(200000 - 8, '.'));
    // Greek prose, 2-byte characters: 200,000 characters with an image address at the very end.
    const std::string address = " https://example.com/photo.png";
    v.emplace_back("vi", repeatTo("καλημέρα κόσμε ", 200000 - address.size(), 15) + address);
    return v;
  }();
  return all;
}

// \s in the pattern means every White_Space character; RE2 and PCRE2 need it spelled out.
const char* kWhiteSpace = "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

std::string rewrittenPattern() {
  std::string pattern(dragmonitor::mediaUrlPattern);
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "\\s") == 0) {
      out += kWhiteSpace;
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

void ours(benchmark::State& state, const std::string* text) {
  for (auto _ : state) benchmark::DoNotOptimize(dragmonitor::stringLooksLikeVisualMediaReference(*text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

// The whole answer as ICU gives it: lowercase, the inline markers, then the regular expression.
void icu(benchmark::State& state, const std::string* text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(std::string(dragmonitor::mediaUrlPattern)), 0, status));
  for (auto _ : state) {
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(*text);
    lowered.toLower(icu::Locale::getRoot());
    bool found = false;
    for (auto marker : dragmonitor::inlineMediaMarkers)
      found = found || lowered.indexOf(icu::UnicodeString::fromUTF8(std::string(marker))) >= 0;
    if (!found) {
      status = U_ZERO_ERROR;
      std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(lowered, status));
      matcher->setTimeLimit(1500, status);  // roughly a few seconds
      found = matcher->find(0, status);
      if (status == U_REGEX_TIME_OUT) {
        state.SkipWithError("over the time limit (stopped after a few seconds)");
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
}

void re2(benchmark::State& state, const std::string* text) {
  static RE2 pattern(rewrittenPattern());
  for (auto _ : state) benchmark::DoNotOptimize(RE2::PartialMatch(*text, pattern));
}

void pcre2(benchmark::State& state, const std::string* text) {
  static pcre2_code* code = [] {
    int error;
    PCRE2_SIZE offset;
    const std::string pattern = rewrittenPattern();
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(), PCRE2_UTF, &error,
                                  &offset, nullptr);
    pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);
    return c;
  }();
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text->data()), text->size(), 0, 0, match, nullptr) >= 0);
  pcre2_match_data_free(match);
}

class FixedClock : public platform::WallClock {
 public:
  std::int64_t currentUnixTime() override { return 1796488662; }
};

void collectPayload(benchmark::State& state) {
  auto contents = std::make_shared<platform::scripted::PasteboardContents>();
  contents->changeCount = 1;
  contents->urls.emplace();
  for (int i = 0; i < 40; ++i)
    contents->urls->push_back({platform::Url::fromString("https://example.com/images/" + std::to_string(i) + ".png")});
  contents->types = std::vector<std::string>{"public.url", "public.html", "public.utf8-plain-text"};
  contents->strings["public.html"] = repeatTo("<p>some <b>html</b> text</p> ", 200000, 29);
  contents->strings["public.utf8-plain-text"] = repeatTo("plain words and more words ", 200000, 27);
  platform::scripted::ScriptedPasteboard pasteboard(contents);
  FixedClock clock;
  for (auto _ : state)
    benchmark::DoNotOptimize(dragmonitor::collectNativeDragPayload(pasteboard, *contents->types, 1, clock));
}

int registerAll() {
  for (const auto& [name, text] : inputs()) {
    benchmark::RegisterBenchmark(("ours/" + name).c_str(), ours, &text)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("icu/" + name).c_str(), icu, &text)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("re2/" + name).c_str(), re2, &text)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("pcre2/" + name).c_str(), pcre2, &text)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("payload/40-urls-200k-html-200k-text", collectPayload)->Unit(benchmark::kMillisecond);
  return 0;
}
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
