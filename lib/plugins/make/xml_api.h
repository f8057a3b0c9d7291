#pragma once

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <expected>
#include <string>

namespace velk::detail {

/// The libxml2 functions the results reader uses, resolved at run time:
/// only a make test run that reads its results loads libxml2 (and liblzma,
/// which it pulls in), not every start of the program.
struct XmlApi {
  decltype(&::xmlInitParser) init_parser;
  decltype(&::xmlCreatePushParserCtxt) create_push_parser_ctxt;
  decltype(&::xmlFreeParserCtxt) free_parser_ctxt;
  decltype(&::xmlCtxtUseOptions) ctxt_use_options;
  decltype(&::xmlSwitchEncoding) switch_encoding;
  decltype(&::xmlParseChunk) parse_chunk;
  decltype(&::xmlStopParser) stop_parser;
};

/// The library the results reader loads.
inline constexpr const char* kXmlLibrary = "libxml2.so.2";

/// Loads `library` and resolves every function of `XmlApi` in it. Fails
/// with "failed to load {library}: {loader's reason}" or "failed to load
/// {function} from {library}: {loader's reason}".
std::expected<XmlApi, std::string> load_xml_api(const std::string& library);

/// libxml2's functions, loaded from `kXmlLibrary` and set up
/// (`xmlInitParser`) by the first call of any thread; later calls return
/// that same outcome.
const std::expected<XmlApi, std::string>& xml_api();

}  // namespace velk::detail
