#pragma once
// Where a program's lines go: standard output in the programs, a buffer in tests.
#include <string>
#include <string_view>

namespace platform {

class LineOutput {
 public:
  virtual ~LineOutput() = default;
  // Writes the text and one line feed, then pushes it out at once.
  virtual void writeLine(std::string_view text) = 0;
  // True once a write has failed for good (the reader is gone, the output closed).
  virtual bool closed() const { return false; }
};

// Standard output through stdio; remembers when a write failed (reader gone, output closed).
class StdoutLineOutput : public LineOutput {
 public:
  void writeLine(std::string_view text) override;
  bool closed() const override { return failed_; }

 private:
  bool failed_ = false;
};

// Collects lines in memory.
class StringLineOutput : public LineOutput {
 public:
  void writeLine(std::string_view text) override {
    data.append(text);
    data.push_back('\n');
  }
  std::string data;
};

}  // namespace platform
