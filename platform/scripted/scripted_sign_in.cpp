/*
 * Parses the two sign-in scenario formats into a script and plays it back through an authorization
 * controller and a web session. Once performed or started, each queues one main-queue task that
 * delivers all of its scripted outcomes or completions. The platform object is at once
 * application, authorization service and web session service, so all of them share one call log,
 * one FIFO main queue and one record of windows, requests and sessions. Nothing scripted is
 * delivered until the logic calls run(), and performRequests or start must come first to put a
 * delivery task on the queue.
 */
#include "platform/scripted/scripted_sign_in.h"

#include <stdexcept>
#include <utility>

#include "platform/scripted/scenario_json.h"

namespace platform::scripted {
namespace {

// Any scope other than fullName is spelled "email" in the call log.
const char* scopeName(AuthorizationScope scope) {
  return scope == AuthorizationScope::fullName ? "fullName" : "email";
}

// A missing key gives nullopt, while a present key of the wrong type throws through asString with
// its path.
std::optional<std::string> optionalString(const Json& object, std::string_view key, const std::string& where) {
  if (const Json* v = member(object, key)) return asString(*v, at(where, key));
  return std::nullopt;
}

std::optional<Bytes> optionalBytes(const Json& object, std::string_view key, const std::string& where) {
  if (const Json* v = member(object, key)) return asBase64(*v, at(where, key));
  return std::nullopt;
}

PersonNameComponents parseName(const Json& value, const std::string& where) {
  requireObject(value, where);
  allowKeys(value, where, {"namePrefix", "givenName", "middleName", "familyName", "nameSuffix", "nickname"});
  PersonNameComponents name;
  name.namePrefix = optionalString(value, "namePrefix", where);
  name.givenName = optionalString(value, "givenName", where);
  name.middleName = optionalString(value, "middleName", where);
  name.familyName = optionalString(value, "familyName", where);
  name.nameSuffix = optionalString(value, "nameSuffix", where);
  name.nickname = optionalString(value, "nickname", where);
  return name;
}

// kind is always required; user is required only when kind is "appleID", and for other kinds it
// stays empty if left out.
ScriptedCredential parseCredential(const Json& value, const std::string& where) {
  requireObject(value, where);
  allowKeys(value, where, {"kind", "user", "email", "fullName", "identityToken", "authorizationCode"});
  ScriptedCredential credential;
  const Json* kind = member(value, "kind");
  if (!kind) throw ScenarioError(at(where, "kind") + ": required");
  credential.kind = asString(*kind, at(where, "kind"));
  // The other fields are read for every kind, so that a typo is caught even where they go unused.
  const Json* user = member(value, "user");
  if (user) credential.user = asString(*user, at(where, "user"));
  else if (credential.kind == "appleID") throw ScenarioError(at(where, "user") + ": required for an appleID credential");
  credential.email = optionalString(value, "email", where);
  if (const Json* name = member(value, "fullName")) credential.fullName = parseName(*name, at(where, "fullName"));
  credential.identityToken = optionalBytes(value, "identityToken", where);
  credential.authorizationCode = optionalBytes(value, "authorizationCode", where);
  return credential;
}

// The caller passes the allowed keys, so the idgate format accepts a domain and the portalkey one
// rejects it. A missing domain or message becomes an empty string, not an absent one.
PlatformError parseError(const Json& value, const std::string& where, std::initializer_list<std::string_view> keys) {
  requireObject(value, where);
  allowKeys(value, where, keys);
  PlatformError error;
  const Json* code = member(value, "code");
  if (!code) throw ScenarioError(at(where, "code") + ": required");
  error.code = asInteger(*code, at(where, "code"));
  error.domain = optionalString(value, "domain", where).value_or(std::string());
  error.localizedDescription = optionalString(value, "message", where).value_or(std::string());
  return error;
}

// Absent returns null, which callers take as an empty list; a present value that is not an array
// throws.
const Json* optionalList(const Json& root, std::string_view key) {
  const Json* list = member(root, key);
  if (list && !list->is_array()) throw ScenarioError(std::string(key) + ": expected an array");
  return list;
}

// The credential the logic receives; it logs every field that is read.
class Credential : public AppleIDCredential {
 public:
  Credential(ScriptedCredential data, ScriptedSignInPlatform& platform) : data_(std::move(data)), platform_(platform) {}
  std::string user() const override { return read("user", data_.user); }
  std::optional<std::string> email() const override { return read("email", data_.email); }
  std::optional<PersonNameComponents> fullName() const override { return read("fullName", data_.fullName); }
  std::optional<Bytes> identityToken() const override { return read("identityToken", data_.identityToken); }
  std::optional<Bytes> authorizationCode() const override { return read("authorizationCode", data_.authorizationCode); }

 private:
  // Every accessor call logs, so a field read twice appears twice in calls(), letting tests see
  // exactly which fields the logic touched.
  template <class T>
  const T& read(const char* field, const T& value) const {
    platform_.log(std::string("credential.") + field);
    return value;
  }
  ScriptedCredential data_;
  ScriptedSignInPlatform& platform_;
};

// Stands for any credential whose kind is not "appleID"; it carries none of the scripted fields.
class OtherCredential : public AuthorizationCredential {};

class Anchor : public Window {};

}  // namespace

// A missing outcomes key gives a script with no outcomes, so performRequests then leads to no
// delegate call.
SignInScript parseIdgateScenario(const Json& root) {
  requireObject(root, "");
  allowKeys(root, "", {"outcomes"});
  SignInScript script;
  if (const Json* outcomes = optionalList(root, "outcomes")) {
    for (std::size_t i = 0; i < outcomes->size(); ++i) {
      const std::string where = at("outcomes", i);
      const Json& o = (*outcomes)[i];
      requireObject(o, where);
      allowKeys(o, where, {"credential", "error"});
      const Json* credential = member(o, "credential");
      const Json* error = member(o, "error");
      // Comparing the two presence tests rejects both an outcome with both keys and one with
      // neither.
      if ((credential != nullptr) == (error != nullptr))
        throw ScenarioError(where + ": expected exactly one of credential and error");
      AuthorizationOutcome outcome;
      if (credential) outcome.credential = parseCredential(*credential, at(where, "credential"));
      else outcome.error = parseError(*error, at(where, "error"), {"code", "domain", "message"});
      script.outcomes.push_back(std::move(outcome));
    }
  }
  return script;
}

SignInScript parsePortalkeyScenario(const Json& root) {
  requireObject(root, "");
  allowKeys(root, "", {"start", "completions"});
  SignInScript script;
  if (const Json* start = member(root, "start")) script.sessionStarts = asBool(*start, "start");
  if (const Json* completions = optionalList(root, "completions")) {
    for (std::size_t i = 0; i < completions->size(); ++i) {
      const std::string where = at("completions", i);
      const Json& c = (*completions)[i];
      requireObject(c, where);
      allowKeys(c, where, {"url", "error"});
      // Unlike an outcome, a completion may carry a url, an error, both or neither, and is passed
      // on as written.
      SessionCompletion completion;
      if (const Json* url = member(c, "url")) completion.url = asURL(*url, at(where, "url"));
      if (const Json* error = member(c, "error")) completion.error = parseError(*error, at(where, "error"), {"code", "message"});
      script.completions.push_back(std::move(completion));
    }
  }
  return script;
}

class ScriptedSignInPlatform::Controller : public AuthorizationController,
                                           public std::enable_shared_from_this<Controller> {
 public:
  Controller(ScriptedSignInPlatform& platform) : platform_(platform) {}
  void setDelegate(std::weak_ptr<AuthorizationControllerDelegate> delegate) override {
    platform_.log("controller.setDelegate");
    delegate_ = std::move(delegate);
  }
  void setPresentationContextProvider(std::weak_ptr<AuthorizationPresentationContextProvider> provider) override {
    platform_.log("controller.setPresentationContextProvider");
    provider_ = std::move(provider);
  }
  void performRequests() override {
    // Logged before the check, so a second call still shows in the log before it throws.
    platform_.log("controller.performRequests");
    if (performed_) throw std::logic_error("scripted sign-in: performRequests called twice");
    performed_ = true;
    // The platform holds a strong reference from here on, which keeps the raw this captured by the
    // queued task valid even if the logic drops its own pointer. shared_from_this needs the
    // controller to be owned by a shared_ptr, as createAuthorizationController makes it.
    platform_.keptAlive_.push_back(shared_from_this());
    platform_.dispatchAsyncMain([this] { deliver(); });
  }

 private:
  void deliver() {
    // The anchor is asked once, before any outcome, and only if the provider is still alive.
    if (auto provider = provider_.lock()) provider->presentationAnchor(*this);
    for (const AuthorizationOutcome& outcome : platform_.script_.outcomes) {
      // The delegate is locked again for each outcome, so if it is released during one callback
      // the remaining outcomes are dropped.
      auto delegate = delegate_.lock();
      if (!delegate) return;
      if (outcome.credential) {
        Authorization authorization;
        if (outcome.credential->kind == "appleID")
          authorization.credential = std::make_shared<Credential>(*outcome.credential, platform_);
        else
          authorization.credential = std::make_shared<OtherCredential>();
        delegate->authorizationDidComplete(*this, authorization);
      } else {
        delegate->authorizationDidFail(*this, *outcome.error);
      }
    }
  }

  ScriptedSignInPlatform& platform_;
  std::weak_ptr<AuthorizationControllerDelegate> delegate_;
  std::weak_ptr<AuthorizationPresentationContextProvider> provider_;
  bool performed_ = false;
};

class ScriptedSignInPlatform::Session : public WebAuthenticationSession,
                                        public std::enable_shared_from_this<Session> {
 public:
  Session(ScriptedSignInPlatform& platform, std::size_t index, WebAuthenticationCompletion completion)
      : platform_(platform), index_(index), completion_(std::move(completion)) {}
  void setPresentationContextProvider(std::weak_ptr<WebAuthenticationPresentationContextProvider> provider) override {
    platform_.log("session.setPresentationContextProvider");
    // hasProvider records whether the provider was alive at the moment it was set; a later release
    // does not change it. index_ stays valid because sessions_ only grows.
    platform_.sessions_[index_].hasProvider = !provider.expired();
    provider_ = std::move(provider);
  }
  void setPrefersEphemeralWebBrowserSession(bool ephemeral) override {
    platform_.log(std::string("session.setPrefersEphemeralWebBrowserSession(") + (ephemeral ? "true" : "false") + ")");
    platform_.sessions_[index_].prefersEphemeral = ephemeral;
  }
  bool start() override {
    platform_.log("session.start");
    if (started_) throw std::logic_error("scripted sign-in: session started twice");
    started_ = true;
    // When the script makes start fail, the session is neither kept alive nor scheduled, so its
    // completion handler is never called.
    if (!platform_.script_.sessionStarts) return false;
    platform_.keptAlive_.push_back(shared_from_this());
    platform_.dispatchAsyncMain([this] { deliver(); });
    return true;
  }

 private:
  void deliver() {
    if (auto provider = provider_.lock()) provider->presentationAnchor(*this);
    // The handler is called once per scripted completion, in order, with no check between calls;
    // an empty list means it is not called at all.
    for (const SessionCompletion& completion : platform_.script_.completions) completion_(completion.url, completion.error);
  }

  ScriptedSignInPlatform& platform_;
  std::size_t index_;
  WebAuthenticationCompletion completion_;
  std::weak_ptr<WebAuthenticationPresentationContextProvider> provider_;
  bool started_ = false;
};

ScriptedSignInPlatform::ScriptedSignInPlatform(SignInScript script, std::FILE* echo)
    : script_(std::move(script)), echo_(echo) {}

ScriptedSignInPlatform::~ScriptedSignInPlatform() = default;

// The platform itself is the application, so this only logs and returns itself.
SignInApplication& ScriptedSignInPlatform::sharedApplication() {
  log("sharedApplication");
  return *this;
}

void ScriptedSignInPlatform::writeStandardOutput(std::string_view bytes) {
  log("write");
  // Output is kept in memory whether or not an echo stream was given.
  output_.append(bytes);
  if (echo_) std::fwrite(bytes.data(), 1, bytes.size(), echo_);
}

void ScriptedSignInPlatform::flushStandardOutput() {
  log("flush");
  if (echo_) std::fflush(echo_);
}

void ScriptedSignInPlatform::exit(int status) {
  log("exit(" + std::to_string(status) + ")");
  // Every status is recorded but endStatus uses the first; stopped_ ends run only at the next task
  // boundary and is never reset.
  exitStatuses_.push_back(status);
  stopped_ = true;
}

void ScriptedSignInPlatform::setActivationPolicy(ActivationPolicy policy) {
  log("setActivationPolicy(" + std::to_string(static_cast<int>(policy)) + ")");
}

void ScriptedSignInPlatform::activate(bool ignoringOtherApps) {
  log(std::string("activate(") + (ignoringOtherApps ? "true" : "false") + ")");
}

void ScriptedSignInPlatform::dispatchAsyncMain(std::function<void()> task) {
  log("dispatchAsyncMain");
  queue_.push_back(std::move(task));
}

void ScriptedSignInPlatform::run() {
  log("run");
  // A task that calls run again throws instead of nesting a second loop.
  if (running_) throw std::logic_error("scripted sign-in: run entered twice");
  running_ = true;
  while (!stopped_ && !queue_.empty()) {
    // The task is moved out and popped before it runs, so it may queue more tasks, which are
    // served after those already waiting.
    auto task = std::move(queue_.front());
    queue_.pop_front();
    task();
  }
  running_ = false;
}

std::vector<Window*> ScriptedSignInPlatform::windows() {
  log("windows");
  std::vector<Window*> out;
  // The pointers are to windows owned through unique_ptr, so they stay valid while the platform
  // lives even as windows_ grows.
  for (const auto& w : windows_) out.push_back(w.get());
  return out;
}

Window* ScriptedSignInPlatform::createWindow(const WindowSpec& request) {
  log("createWindow");
  windowSpecs_.push_back(request);
  windows_.push_back(std::make_unique<Anchor>());
  return windows_.back().get();
}

void ScriptedSignInPlatform::orderFrontRegardless(Window& window) {
  // "new window" means the most recently made window, whether by createWindow or
  // addExistingWindow; any earlier window logs as "other window".
  log(!windows_.empty() && &window == windows_.back().get() ? "orderFrontRegardless(new window)" : "orderFrontRegardless(other window)");
}

void ScriptedSignInPlatform::terminate() { log("terminate"); }

std::shared_ptr<AuthorizationController> ScriptedSignInPlatform::createAuthorizationController(
    std::vector<AppleIDRequest> requests) {
  std::string call = "createAuthorizationController(";
  // Scopes within a request are joined by commas and requests by "; ": two requests with
  // fullName,email and email log as createAuthorizationController(fullName,email; email).
  for (std::size_t r = 0; r < requests.size(); ++r) {
    if (r > 0) call += "; ";
    for (std::size_t s = 0; s < requests[r].requestedScopes.size(); ++s)
      call += std::string(s > 0 ? "," : "") + scopeName(requests[r].requestedScopes[s]);
  }
  log(call + ")");
  requests_.push_back(std::move(requests));
  return std::make_shared<Controller>(*this);
}

std::shared_ptr<WebAuthenticationSession> ScriptedSignInPlatform::createSession(const Url& url,
                                                                                const std::string& callbackURLScheme,
                                                                                WebAuthenticationCompletion completion) {
  log("createSession");
  // prefersEphemeral stays unset until setPrefersEphemeralWebBrowserSession is called, so tests
  // can tell a call with false from no call. The session's index is its position in sessions_.
  sessions_.push_back({url.absoluteString(), callbackURLScheme, std::nullopt, false});
  return std::make_shared<Session>(*this, sessions_.size() - 1, std::move(completion));
}

// Unlike createWindow, this is not logged and records no spec, so it leaves no trace in calls() or
// createdWindows().
Window* ScriptedSignInPlatform::addExistingWindow() {
  windows_.push_back(std::make_unique<Anchor>());
  return windows_.back().get();
}

}  // namespace platform::scripted
