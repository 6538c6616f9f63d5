// panescout's dispatch with random argument vectors on a scripted desktop built from the input:
// no crash, status 0, 2 or 3, standard output empty or one JSON line, standard error empty or one
// of the two diagnostics, and status 2 exactly with a diagnostic.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/scripted/scripted_window_bridge.h"
#include "platform/url.h"
#include "window-bridge/panescout.h"

namespace {

using platform::Json;

// Arguments are often the options and the scenario's own paths; a reference picks one of those.
std::string argument(fuzz::FuzzInput& in, const std::vector<std::string>& known) {
  // The reference byte chooses what to return: 0 reads a fresh text, and any other k picks
  // known[(k - 1) % size]. With the three options and two scenario paths known, k = 7 gives index
  // 1, the resolve option. Past the end the byte answers 0, so a fresh text is read.
  const std::uint8_t k = in.byte();
  if (k == 0 || known.empty()) return in.text();
  return known[(k - 1u) % known.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  platform::scripted::WindowBridgeScenario scenario;
  // A working directory is taken only when the text starts with '/'; otherwise the scenario keeps
  // its own default.
  std::string cwd = in.text();
  if (!cwd.empty() && cwd.front() == '/') scenario.cwd = cwd;

  // The three options come first in known, so reference bytes 1 to 3 pick them; each file and
  // directory text is appended after them.
  std::vector<std::string> known{std::string(windowbridge::kReadClipboardFilesOption),
                                 std::string(windowbridge::kResolveFileRefsOption),
                                 std::string(windowbridge::kCopyFilesOption)};
  // Up to 31 files. Each text goes into known as written, relative or not, while the scenario
  // holds its absolute form resolved against cwd, so arguments can name a file the way it was
  // typed.
  const std::uint8_t files = in.byte() % 32;
  for (std::uint8_t i = 0; i < files; ++i) {
    std::string path = in.text();
    known.push_back(path);
    scenario.files.insert(platform::absolutePath(path, scenario.cwd));
  }
  const std::uint8_t directories = in.byte() % 8;
  for (std::uint8_t i = 0; i < directories; ++i) {
    std::string path = in.text();
    known.push_back(path);
    scenario.directories.insert(platform::absolutePath(path, scenario.cwd));
  }

  auto clipboard = std::make_shared<platform::scripted::PasteboardContents>();
  // 0xFF leaves the clipboard with no URL list at all, unlike a count of 0 or 64, which gives an
  // empty list; otherwise there are up to 63 entries.
  if (const std::uint8_t count = in.byte(); count != 0xFF) {
    clipboard->urls.emplace();
    for (std::uint8_t i = 0; i < count % 64; ++i) {
      const std::uint8_t kind = in.byte() % 3;
      if (kind == 0) {
        clipboard->urls->push_back({std::nullopt});  // an entry that is no URL object
      } else if (kind == 1) {
        clipboard->urls->push_back({platform::Url::fileURLWithPath(argument(in, known), scenario.cwd)});
      } else {
        clipboard->urls->push_back({platform::Url::fromString(in.text())});
      }
    }
  }
  scenario.clipboard = clipboard;
  // Flag bits: 1 refuses writes, 2 refuses item data for every file's URL, 4 reads a windows JSON
  // value, 8 removes the working directory, and 16 hangs every other file.
  const std::uint8_t flags = in.byte();
  scenario.refuseWrite = flags & 1;
  if (flags & 2) {
    for (const auto& path : scenario.files)
      scenario.refuseItemData.insert(platform::Url::fileURLWithPath(path, scenario.cwd).absoluteString());
  }
  if (flags & 4) scenario.windows = fuzz::readJson(in);
  // No working directory: relative operands name nothing. Hung file tests: left out of a read.
  scenario.cwdRemoved = flags & 8;
  if (flags & 16) {
    // every flips on each file, so the first, third, fifth and so on in iteration order become
    // hung.
    bool every = false;
    for (const auto& path : scenario.files)
      if ((every = !every)) scenario.hungPaths.insert(path);
  }
  // These are copied here because the scenario is moved into the platform below and cannot be read
  // afterwards.
  const bool cwdRemoved = scenario.cwdRemoved;
  const std::set<std::string> hung = scenario.hungPaths;

  std::vector<std::string> arguments;
  const std::uint8_t count = in.byte() % 16;
  for (std::uint8_t i = 0; i < count; ++i) arguments.push_back(argument(in, known));

  platform::StringLineOutput out;
  std::ostringstream err;
  platform::scripted::ScriptedWindowBridgePlatform desktop(std::move(scenario), out, err);
  const int status = windowbridge::runPanescout(desktop, arguments);

  FUZZ_CHECK(status == 0 || status == 2 || status == 3, "status " + std::to_string(status));
  const std::string& text = out.data;
  if (!text.empty()) {
    // The only line feed must be the last character.
    FUZZ_CHECK(text.find('\n') == text.size() - 1, "standard output is not one line: " + fuzz::show(text));
    FUZZ_CHECK(Json::accept(text.substr(0, text.size() - 1)), "standard output is not JSON: " + fuzz::show(text));
  }
  const std::string diagnostic = err.str();
  FUZZ_CHECK(diagnostic.empty() || diagnostic == windowbridge::kFileReferenceUnresolved ||
                 diagnostic == windowbridge::kFileListEmpty,
             "standard error " + fuzz::show(diagnostic));
  // Status 2 comes with a diagnostic, and no other status does.
  FUZZ_CHECK((status == 2) == !diagnostic.empty(), "status " + std::to_string(status) + " with " + fuzz::show(diagnostic));
  if (status == 2) FUZZ_CHECK(text.empty(), "output with status 2");
  if (status == 0 && !arguments.empty() && !text.empty()) {
    const Json listed = Json::parse(text);
    // Listed paths are normalized against '/' so that they compare with the absolute form held in
    // hung.
    if (arguments[0] == windowbridge::kReadClipboardFilesOption) {
      for (const auto& path : listed)
        FUZZ_CHECK(!hung.count(platform::absolutePath(path.get<std::string>(), "/")), "a hung path listed");
    }
    if (arguments[0] == windowbridge::kResolveFileRefsOption && cwdRemoved) {
      // Only absolute operands can have resolved.
      std::set<std::string> absolute;
      // Each absolute operand is turned into the path its file URL gives, the form that listed
      // paths are compared in; every listed path must be one of them.
      for (std::size_t i = 1; i < arguments.size(); ++i)
        if (windowbridge::isAbsolutePath(arguments[i]))
          if (auto path = platform::Url::fileURLWithPath(arguments[i], "/").path()) absolute.insert(*path);
      for (const auto& path : listed)
        FUZZ_CHECK(absolute.count(path.get<std::string>()), "a relative operand resolved without a working directory");
    }
  }
  return 0;
}
