#include "platform/x11/x11_clipboard_reader.h"

#include <algorithm>

#include "platform/x11/x11_clipboard_formats.h"
#include "platform/x11/x11_selection_contents.h"
#include "platform/x11/x11_selection_transfer.h"

namespace platform::x11 {
namespace {

// One conversion with its own deadline.
Conversion convert(Connection& connection, SelectionTransfer& transfer, Atom target, std::int64_t timeout) {
  auto results = convertTargets(connection, transfer, {target}, monotonicMicroseconds() + timeout);
  if (results.empty()) {
    Conversion late;
    late.target = target;
    return late;
  }
  return std::move(results.front());
}

}  // namespace

std::optional<std::vector<std::string>> readClipboardURIs(Connection& connection, std::int64_t conversionTimeout) {
  if (connection.lost()) return std::nullopt;
  const Atom clipboard = connection.atom("CLIPBOARD");
  if (XGetSelectionOwner(connection.display(), clipboard) == None) return std::vector<std::string>{};
  SelectionTransfer transfer(connection, clipboard, kMaxClipboardBytes);

  const Conversion targets = convert(connection, transfer, connection.atom("TARGETS"), conversionTimeout);
  if (targets.status == ConversionStatus::TimedOut) return std::nullopt;
  // An owner that refuses TARGETS may still convert the list itself (older toolkits), so then
  // both are tried; with TARGETS only what is offered is asked for.
  const bool offersKnown = targets.status == ConversionStatus::Converted;
  const std::vector<std::string> offered = offersKnown ? connection.atomNames(targets.atoms()) : std::vector<std::string>{};

  for (const char* name : {kUriListTarget, kGnomeCopiedFilesTarget}) {
    if (offersKnown && std::find(offered.begin(), offered.end(), name) == offered.end()) continue;
    const Conversion value = convert(connection, transfer, connection.atom(name), conversionTimeout);
    if (value.status == ConversionStatus::TimedOut) return std::nullopt;
    if (value.status != ConversionStatus::Converted) continue;
    SelectionValue selectionValue;
    selectionValue.type = connection.atomNames({value.type}).front();
    selectionValue.format = value.format;
    selectionValue.bytes = value.bytes;
    const auto text = decodeTargetText(name, selectionValue);
    if (!text) continue;
    if (name == std::string_view(kUriListTarget)) return uriListEntries(*text);
    if (auto entries = gnomeCopiedFilesEntries(*text)) return entries;
  }
  return std::vector<std::string>{};
}

}  // namespace platform::x11
