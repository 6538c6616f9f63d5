#pragma once
// panescout's platform for a desktop without a clipboard or a window server: the real file
// system, working directory, pause and output streams, a clipboard that holds nothing and takes
// nothing, and no window list. A desktop backend overrides the clipboard and the window list.
#include "platform/window_bridge_platform.h"

namespace platform {

class EmptyDesktopWindowBridgePlatform : public WindowBridgePlatform {
 public:
  bool fileExistsAtPath(const std::string& path, bool& isDirectory) override;
  std::optional<std::string> currentDirectoryPath() override;
  // Runs the tests on threads of their own (see bounded_file_checks.h), so a test that never
  // returns does not hold up the answer.
  std::vector<FileCheck> checkFiles(const std::vector<std::string>& paths, double seconds) override;
  Pasteboard& generalPasteboard() override { return clipboard_; }
  std::optional<Json> copyWindowInfo(std::uint32_t, std::uint32_t) override { return std::nullopt; }
  void sleepForTimeInterval(double seconds) override;
  LineOutput& standardOutput() override { return output_; }
  void writeStandardError(std::string_view text) override;

 private:
  // Items can be made, but the write is refused: "ok" false and status 3, as the files were
  // usable and only the clipboard failed.
  class NoClipboard : public Pasteboard {
   public:
    std::int64_t changeCount() override { return 0; }
    std::optional<std::vector<std::string>> types() override { return std::nullopt; }
    std::optional<std::vector<PasteboardObject>> readURLs(bool) override { return std::nullopt; }
    std::optional<std::string> stringForType(const std::string&) override { return std::nullopt; }
    std::optional<PropertyList> propertyListForType(const std::string&) override { return std::nullopt; }
    bool setDataForType(PasteboardItem& item, const std::string& data, const std::string& type) override {
      item.representations.emplace_back(type, data);
      return true;
    }
    void clearContents() override {}
    bool writeObjects(const std::vector<PasteboardItem>&) override { return false; }
  };

  NoClipboard clipboard_;
  StdoutLineOutput output_;
};

}  // namespace platform
