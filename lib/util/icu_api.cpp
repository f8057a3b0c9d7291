#include "util/icu_api.h"

#include <unicode/uvernum.h>

#include <atomic>

#include "util/invariant.h"
#include "util/shared_library.h"

// ICU's headers rename each function after the library's version
// (u_charType becomes u_charType_72); the exported symbols carry those names.
#define VELK_ICU_QUOTE2(name) #name
#define VELK_ICU_QUOTE(name) VELK_ICU_QUOTE2(name)
#define VELK_ICU_SYMBOL(name) VELK_ICU_QUOTE(name)

namespace velk {

std::string icu_library_name() { return "libicuuc.so." VELK_ICU_QUOTE(U_ICU_VERSION_MAJOR_NUM); }

std::expected<IcuApi, std::string> load_icu_api(const std::string& library) {
  auto lib = SharedLibrary::open(library);
  if (!lib) return std::unexpected(std::move(lib.error()));
  IcuApi api{};
  std::string error;
  lib->resolve(VELK_ICU_SYMBOL(u_charType), api.char_type, error);
  lib->resolve(VELK_ICU_SYMBOL(u_getIntPropertyValue), api.int_property_value, error);
  lib->resolve(VELK_ICU_SYMBOL(u_isUWhiteSpace), api.is_white_space, error);
  lib->resolve(VELK_ICU_SYMBOL(ucasemap_open), api.casemap_open, error);
  lib->resolve(VELK_ICU_SYMBOL(ucasemap_close), api.casemap_close, error);
  lib->resolve(VELK_ICU_SYMBOL(ucasemap_utf8ToLower), api.casemap_utf8_to_lower, error);
  lib->resolve(VELK_ICU_SYMBOL(u_strToUTF8WithSub), api.str_to_utf8_with_sub, error);
  lib->resolve(VELK_ICU_SYMBOL(u_strFromUTF8WithSub), api.str_from_utf8_with_sub, error);
  if (!error.empty()) return std::unexpected(std::move(error));
  return api;
}

namespace {

// The default ends the program as the loader would have at start-up, had
// ICU been linked.
void abort_on_icu_failure(const std::string& error) { invariant_failed(error); }

std::atomic<IcuLoadFailureHandler> g_failure_handler{abort_on_icu_failure};

}  // namespace

IcuLoadFailureHandler set_icu_load_failure_handler(IcuLoadFailureHandler handler) {
  return g_failure_handler.exchange(handler != nullptr ? handler : abort_on_icu_failure);
}

const IcuApi& icu() {
  static const IcuApi api = [] {
    auto loaded = load_icu_api(icu_library_name());
    if (!loaded) {
      // Other threads that need ICU wait on this initialisation meanwhile,
      // so the handler runs once and alone.
      g_failure_handler.load()(loaded.error());
      invariant_failed(loaded.error());  // a handler that returned
    }
    return *loaded;
  }();
  return api;
}

}  // namespace velk
