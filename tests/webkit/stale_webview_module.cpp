// A window module as another build of portalkey would have left it: the table's first two fields
// are where every revision keeps them, the build is not this one, and there is no session factory,
// so a program that used it anyway would crash.
#include <cstdint>

namespace {

struct StaleTable {
  std::uint32_t interface;
  const char* build;
  void* createSession;
};

constexpr StaleTable kTable{1, "0.9 another build", nullptr};

}  // namespace

extern "C" const StaleTable* deskhand_portalkey_webview() { return &kTable; }
