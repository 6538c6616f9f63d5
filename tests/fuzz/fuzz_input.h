#pragma once
// Structured values read out of a fuzzer's bytes. Every byte string is a valid input: past the end
// each read answers zero or empty, so the fuzzer never wastes runs on inputs that are refused.
// tests/fuzz/make_corpus.py writes the same encoding for the seeds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

// The most bytes that repeated texts expand to in one input, unless a target asks for more (the
// payload target needs texts past the truncation at 200000 characters). A budget for the whole
// input, not for each text, so that ten thousand type names cannot each take a megabyte.
inline constexpr std::size_t kMaxRepeatedText = 1 << 16;

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size, std::size_t maxRepeatedText = kMaxRepeatedText)
      : data_(data), size_(size), repeatBudget_(maxRepeatedText) {}

  bool done() const { return at_ >= size_; }

  std::uint8_t byte() { return done() ? 0 : data_[at_++]; }

  // Unsigned LEB128, at most ten bytes.
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 70 && !done(); shift += 7) {
      const std::uint8_t b = byte();
      value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    return value;
  }

  std::uint64_t bits64() {
    std::uint64_t value = 0;
    for (int k = 0; k < 8; ++k) value |= static_cast<std::uint64_t>(byte()) << (8 * k);
    return value;
  }
  std::int64_t integer() { return static_cast<std::int64_t>(bits64()); }
  double real() {
    const std::uint64_t bits = bits64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  std::string raw(std::uint64_t length) {
    const std::size_t n = length < size_ - at_ ? static_cast<std::size_t>(length) : size_ - at_;
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

  // A header h: even, then h/2 raw bytes; odd, then a piece (length, bytes) repeated h/2 times,
  // as many whole pieces as the input's remaining budget holds (at least one).
  std::string text() {
    const std::uint64_t header = varint();
    if (!(header & 1)) return raw(header >> 1);
    const std::string piece = raw(varint());
    std::string out;
    if (piece.empty()) return out;
    const std::uint64_t times = header >> 1;
    const std::size_t most = repeatBudget_ / piece.size() > 0 ? repeatBudget_ / piece.size() : 1;
    const std::size_t count = times < most ? static_cast<std::size_t>(times) : most;
    out.reserve(count * piece.size());
    for (std::size_t i = 0; i < count; ++i) out += piece;
    repeatBudget_ -= out.size() < repeatBudget_ ? out.size() : repeatBudget_;
    return out;
  }

  std::string rest() { return raw(size_ - at_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t repeatBudget_;
  std::size_t at_ = 0;
};

}  // namespace fuzz
