#pragma once
// The outcome of one web authentication session, whichever route it takes: decided once (the
// first ending wins, later ones are ignored) and reported once.
#include <optional>
#include <utility>

#include "platform/sign_in_platform.h"
#include "platform/url.h"

namespace platform::webkit {

class SessionOutcome {
 public:
  // True when this call decided the outcome; false when one was decided already.
  bool decide(std::optional<Url> callbackURL, std::optional<PlatformError> error) {
    if (decided_) return false;
    decided_ = true;
    url_ = std::move(callbackURL);
    error_ = std::move(error);
    return true;
  }
  bool decided() const { return decided_; }
  // True the first time only: the caller then reports url() and error().
  bool takeReport() { return !std::exchange(reported_, true); }
  const std::optional<Url>& url() const { return url_; }
  const std::optional<PlatformError>& error() const { return error_; }

 private:
  bool decided_ = false;
  bool reported_ = false;
  std::optional<Url> url_;
  std::optional<PlatformError> error_;
};

}  // namespace platform::webkit
