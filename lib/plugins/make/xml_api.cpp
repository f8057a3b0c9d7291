/*
 * Loads libxml2 at run time and resolves its push-parser functions into an XmlApi. The outcome is
 * kept in a function-local static, so loading and xmlInitParser happen once per process, and a
 * failure is kept just the same.
 */
#include "plugins/make/xml_api.h"

#include "util/shared_library.h"

namespace velk::detail {

namespace {

std::expected<XmlApi, std::string> load_and_set_up() {
  auto api = load_xml_api(kXmlLibrary);
  // Done once, before any parser exists: libxml2's global set-up is not
  // safe to race with a parse on another thread.
  if (api) api->init_parser();
  return api;
}

}  // namespace

std::expected<XmlApi, std::string> load_xml_api(const std::string& library) {
  auto lib = SharedLibrary::open(library);
  if (!lib) return std::unexpected(std::move(lib.error()));
  XmlApi api{};
  std::string error;
  lib->resolve("xmlInitParser", api.init_parser, error);
  lib->resolve("xmlCreatePushParserCtxt", api.create_push_parser_ctxt, error);
  lib->resolve("xmlFreeParserCtxt", api.free_parser_ctxt, error);
  lib->resolve("xmlCtxtUseOptions", api.ctxt_use_options, error);
  lib->resolve("xmlSwitchEncoding", api.switch_encoding, error);
  lib->resolve("xmlParseChunk", api.parse_chunk, error);
  lib->resolve("xmlStopParser", api.stop_parser, error);
  // Checked once, after all seven resolves: a non-empty error means at least one function was not
  // found, and no partly filled XmlApi is returned.
  if (!error.empty()) return std::unexpected(std::move(error));
  return api;
}

const std::expected<XmlApi, std::string>& xml_api() {
  // Initialised once, thread-safely, on the first call from any thread; a failed load is kept too,
  // and every later caller gets that same error.
  static const std::expected<XmlApi, std::string> api = load_and_set_up();
  return api;
}

}  // namespace velk::detail
