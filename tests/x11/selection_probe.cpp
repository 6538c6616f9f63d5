// selection-probe: the X11 selection machinery on its own, for the tests. Prints JSON lines.
//
//   selection-probe convert [--selection NAME] [--deadline-ms MS] [--cap BYTES] [--out DIR] TARGET...
//     converts the targets one after another within one deadline; one line per target with its
//     status, type, format and size (the value goes to DIR/<index> with --out), then a line with
//     the time taken. With --per-target each target gets the deadline afresh.
//   selection-probe snapshot [--selection NAME] [--timeout-ms MS]
//     takes a snapshot as the pasteboards do and prints its types, its texts and its URLs.
//   selection-probe wait-queued [--deadline-ms MS]
//     sends a property change to itself, lets Xlib read the event into its queue, then waits on
//     the connection; prints whether the wait reported input, then the time taken.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xatom.h>

#include "platform/json.h"
#include "platform/x11/x11_selection_snapshot.h"
#include "platform/x11/x11_selection_transfer.h"

namespace x11 = platform::x11;

namespace {

const char* statusName(x11::ConversionStatus status) {
  switch (status) {
    case x11::ConversionStatus::Converted: return "converted";
    case x11::ConversionStatus::Refused: return "refused";
    case x11::ConversionStatus::TooLarge: return "too-large";
    case x11::ConversionStatus::TimedOut: return "timed-out";
  }
  return "?";
}

void print(const platform::Json& value) {
  std::puts(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::fflush(stdout);
}

int usage() {
  std::fputs("usage: selection-probe convert|snapshot [options] [TARGET...]\n", stderr);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  std::string selectionName = "CLIPBOARD", outDir;
  long long deadlineMs = 500, cap = 4 * 1024 * 1024;
  bool perTarget = false;
  std::vector<std::string> targets;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--selection" && hasValue) selectionName = argv[++i];
    else if ((arg == "--deadline-ms" || arg == "--timeout-ms") && hasValue) deadlineMs = std::atoll(argv[++i]);
    else if (arg == "--cap" && hasValue) cap = std::atoll(argv[++i]);
    else if (arg == "--out" && hasValue) outDir = argv[++i];
    else if (arg == "--per-target") perTarget = true;
    else if (arg.starts_with("--")) return usage();
    else targets.push_back(arg);
  }

  std::string error;
  auto connection = x11::Connection::open(error);
  if (!connection) {
    std::fprintf(stderr, "selection-probe: %s\n", error.c_str());
    return 1;
  }
  const Atom selection = connection->atom(selectionName);
  const std::int64_t began = x11::monotonicMicroseconds();

  if (command == "convert") {
    x11::SelectionTransfer transfer(*connection, selection, static_cast<std::size_t>(cap));
    std::vector<Atom> atoms;
    for (const auto& name : targets) atoms.push_back(connection->atom(name));
    std::vector<x11::Conversion> results;
    if (perTarget) {
      for (Atom atom : atoms) {
        auto one = x11::convertTargets(*connection, transfer, {atom}, x11::monotonicMicroseconds() + deadlineMs * 1000);
        results.push_back(std::move(one.front()));
      }
    } else {
      results = x11::convertTargets(*connection, transfer, atoms, began + deadlineMs * 1000);
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
      const auto& result = results[i];
      platform::Json line = {{"target", targets[i]}, {"status", statusName(result.status)},
                             {"type", connection->atomNames({result.type}).front()},
                             {"format", result.format}, {"size", result.bytes.size()}};
      if (!outDir.empty() && result.status == x11::ConversionStatus::Converted)
        std::ofstream(outDir + "/" + std::to_string(i), std::ios::binary) << result.bytes;
      print(line);
    }
  } else if (command == "snapshot") {
    x11::SnapshotOptions options;
    options.timeoutMicroseconds = deadlineMs * 1000;
    options.maxBytesPerTarget = static_cast<std::size_t>(cap);
    const x11::SelectionContents contents = x11::snapshotSelection(*connection, selection, options);
    platform::Json line = platform::Json::object();
    if (contents.types) {
      line["types"] = *contents.types;
      platform::Json strings = platform::Json::object();
      for (const auto& type : *contents.types)
        if (auto text = x11::stringForType(contents, type)) strings[type] = *text;
      line["strings"] = strings;
    }
    platform::Json read = platform::Json::array();
    for (const auto& entry : contents.values) read.push_back(entry.first);
    line["read"] = read;
    if (auto urls = x11::readURLs(contents, false)) {
      platform::Json list = platform::Json::array();
      for (const auto& object : *urls)
        if (object.url) list.push_back(object.url->absoluteString());
      line["urls"] = list;
    }
    print(line);
  } else if (command == "wait-queued") {
    Display* display = connection->display();
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window window = XCreateWindow(display, connection->root(), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                        CWEventMask, &attributes);
    const unsigned char value = 'x';
    XChangeProperty(display, window, connection->atom("_DESKHAND_PROBE"), XA_STRING, 8, PropModeReplace, &value, 1);
    XSync(display, False);  // the PropertyNotify is now in the queue, and the socket is empty
    const std::size_t queued = static_cast<std::size_t>(XQLength(display));
    const auto waited = connection->waitForInput(x11::monotonicMicroseconds() + deadlineMs * 1000);
    print({{"queued", queued}, {"input", waited.input}});
  } else {
    return usage();
  }
  print({{"elapsedMicroseconds", x11::monotonicMicroseconds() - began}});
  return connection->lost() ? 1 : 0;
}
