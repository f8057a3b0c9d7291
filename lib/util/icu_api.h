#pragma once

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <expected>
#include <string>

namespace velk {

/// The ICU functions the program uses, resolved at run time: text that needs
/// Unicode properties or case mapping loads ICU's large common library on
/// first use, instead of every start of the program paying for it.
struct IcuApi {
  decltype(&::u_charType) char_type;
  decltype(&::u_getIntPropertyValue) int_property_value;
  decltype(&::u_isUWhiteSpace) is_white_space;
  decltype(&::ucasemap_open) casemap_open;
  decltype(&::ucasemap_close) casemap_close;
  decltype(&::ucasemap_utf8ToLower) casemap_utf8_to_lower;
  decltype(&::u_strToUTF8WithSub) str_to_utf8_with_sub;
  decltype(&::u_strFromUTF8WithSub) str_from_utf8_with_sub;
};

/// The library of the ICU version the program was built with.
[[nodiscard]] std::string icu_library_name();

/// Loads `library` and resolves every function of `IcuApi` in it, under
/// the names of the ICU version the program was built with. Fails with
/// "failed to load {library}: {loader's reason}" or "failed to load
/// {function} from {library}: {loader's reason}".
std::expected<IcuApi, std::string> load_icu_api(const std::string& library);

/// What `icu()` does when ICU cannot be loaded: it gets the message of
/// `load_icu_api` and must end the process (it is called at most once).
using IcuLoadFailureHandler = void (*)(const std::string& error);

/// Installs `handler` for a failed load of ICU (nullptr: the default, which
/// prints the message and aborts) and returns the previous one. A program
/// installs its own to restore what it changed and exit as it does on any
/// other failure.
IcuLoadFailureHandler set_icu_load_failure_handler(IcuLoadFailureHandler handler);

/// ICU's functions, loaded by the first call of any thread. The text
/// functions built on them cannot fail, so neither can this: ICU missing
/// from an installation that was built with it ends the program through
/// the failure handler, with the loader's message.
const IcuApi& icu();

}  // namespace velk
