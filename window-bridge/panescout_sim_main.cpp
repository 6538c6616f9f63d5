// panescout-sim [--clipboard-out FILE] SCENARIO [ARG ...]: what panescout writes and answers on a
// scripted desktop, and optionally what it did to the clipboard.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/standard_streams.h"
#include "window-bridge/sim_runner.h"

namespace {

constexpr int kUsage = 64;
constexpr int kCannotCreateOutput = 73;

// Messages may quote scenario text; keep them on one line.
std::string oneLine(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

void complain(const std::string& message) { std::fprintf(stderr, "panescout-sim: %s\n", oneLine(message).c_str()); }

}  // namespace

int main(int argc, char** argv) {
  // Closed standard streams would be taken by the next file or socket we open.
  if (!platform::ensureStandardDescriptors()) return 71;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string clipboardOut;
  std::size_t next = 0;
  if (next < args.size() && args[next] == "--clipboard-out") {
    if (next + 1 >= args.size()) {
      complain("--clipboard-out needs a FILE");
      return kUsage;
    }
    clipboardOut = args[next + 1];
    next += 2;
  }
  if (next >= args.size()) {
    complain("usage: panescout-sim [--clipboard-out FILE] SCENARIO [ARG ...]");
    return kUsage;
  }
  const std::string scenario = args[next++];
  const std::vector<std::string> arguments(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());

  std::signal(SIGPIPE, SIG_IGN);
  platform::StdoutLineOutput out;
  platform::Json clipboard;
  std::string error;
  const int status = windowbridge::runPanescoutScenario(scenario, arguments, out, std::cerr,
                                                        clipboardOut.empty() ? nullptr : &clipboard, error);
  if (!error.empty()) {
    complain(error);
    return status;
  }
  std::cerr.flush();
  if (!clipboardOut.empty()) {
    const auto text = platform::serializeJSON(clipboard);
    std::ofstream file(clipboardOut, std::ios::binary | std::ios::trunc);
    if (text) file << *text << '\n';
    file.close();
    if (!text || !file) {
      complain("cannot write the clipboard report to \"" + clipboardOut + "\"");
      return kCannotCreateOutput;
    }
  }
  return status;
}
