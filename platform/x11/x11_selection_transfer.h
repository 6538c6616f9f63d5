#pragma once
// Reading a selection the way ICCCM asks a requestor to: convert one target at a time into a
// property of a window of our own, match the reply on requestor, selection, target and property,
// follow INCR transfers chunk by chunk, and refuse values larger than a cap. The transfer is
// driven by the events it is handed, so it can run inside a monitor's wait (the drag pasteboard)
// or block on the connection until a deadline (convertTargets below, for one-shot readers).
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace platform::x11 {

enum class ConversionStatus {
  Converted,  // the owner answered with a value
  Refused,    // the owner answered with no property, or the property was missing
  TooLarge,   // the value grew beyond the cap; what had come is dropped
  TimedOut,   // no complete answer before the deadline
};

struct Conversion {
  Atom target = None;
  ConversionStatus status = ConversionStatus::TimedOut;
  Atom type = None;  // the type of the value (for INCR, the type of its chunks)
  int format = 0;    // 8, 16 or 32
  // The value as the protocol carries it: format 8 and 16 byte for byte, format 32 as 32-bit
  // items in this machine's byte order.
  std::string bytes;

  // Format 32 values (ATOM lists such as TARGETS) as atoms.
  std::vector<Atom> atoms() const;
};

class SelectionTransfer {
 public:
  SelectionTransfer(Connection& connection, Atom selection, std::size_t maxBytesPerTarget);
  ~SelectionTransfer();
  SelectionTransfer(const SelectionTransfer&) = delete;
  SelectionTransfer& operator=(const SelectionTransfer&) = delete;

  // Asks the owner of the selection to convert `target`. Only one conversion is in flight at a
  // time; starting one while another is in flight abandons the older.
  void start(Atom target, Time time = CurrentTime);
  bool busy() const { return state_ == State::AwaitingReply || state_ == State::ReceivingChunks; }

  // Offers an event; true when it belonged to the conversion in flight (or to the requestor
  // window) and needs no further handling.
  bool handleEvent(const XEvent& event);

  // Gives the conversion in flight up (its deadline passed). Its outcome becomes TimedOut, and
  // replies that still arrive for it later are not taken for those of a newer conversion.
  void abandon();

  // The outcome of the conversion that finished last, handed out once.
  std::optional<Conversion> takeResult();

  Atom selection() const { return selection_; }

 private:
  enum class State { Idle, AwaitingReply, ReceivingChunks, Finished };

  void ensureRequestor();
  void retireRequestor();
  void finish(ConversionStatus status);
  // Reads the property and deletes it. False when it holds more than the cap allows.
  bool readProperty(Atom& type, int& format, std::string& bytes, bool& present);

  Connection& connection_;
  Atom selection_;
  std::size_t cap_;
  Atom property_;
  Atom incr_;
  Window requestor_ = None;
  State state_ = State::Idle;
  Conversion current_;
};

// Converts the targets one after another until all are answered or the monotonic clock reaches
// `deadline`, blocking on the connection. Events that are not the transfer's go to `other` (may
// be empty). One outcome per target, in order; those not answered in time are TimedOut.
std::vector<Conversion> convertTargets(Connection& connection, SelectionTransfer& transfer,
                                       const std::vector<Atom>& targets, std::int64_t deadline,
                                       const std::function<void(const XEvent&)>& other = {});

}  // namespace platform::x11
