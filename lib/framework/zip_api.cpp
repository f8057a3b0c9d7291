/*
 * Loads libzip at run time into a table of function pointers and keeps the outcome for the life of
 * the process. `load_zip_api` fills a `ZipApi` from a named library. `zip_api` loads `kZipLibrary`
 * once and returns that same result, success or failure, on every later call. `loaded_zip_api` is
 * for code that already holds a libzip object, and halts through `invariant_failed` when the load
 * had failed.
 */
#include "framework/zip_api.h"

#include "util/invariant.h"
#include "util/shared_library.h"

namespace velk::detail {

// Every symbol is tried even after one fails, with the same `error` string passed to each
// `resolve`; only an empty `error` at the end counts as success.
std::expected<ZipApi, std::string> load_zip_api(const std::string& library) {
  auto lib = SharedLibrary::open(library);
  if (!lib) return std::unexpected(std::move(lib.error()));
  // Value-initialising sets every pointer to null, so no member holds an indeterminate value while
  // resolving is under way.
  ZipApi api{};
  std::string error;
  lib->resolve("zip_close", api.zip_close, error);
  lib->resolve("zip_delete", api.zip_delete, error);
  lib->resolve("zip_discard", api.zip_discard, error);
  lib->resolve("zip_error_code_system", api.zip_error_code_system, error);
  lib->resolve("zip_error_code_zip", api.zip_error_code_zip, error);
  lib->resolve("zip_error_fini", api.zip_error_fini, error);
  lib->resolve("zip_error_init", api.zip_error_init, error);
  lib->resolve("zip_error_init_with_code", api.zip_error_init_with_code, error);
  lib->resolve("zip_error_set", api.zip_error_set, error);
  lib->resolve("zip_error_strerror", api.zip_error_strerror, error);
  lib->resolve("zip_error_system_type", api.zip_error_system_type, error);
  lib->resolve("zip_error_to_data", api.zip_error_to_data, error);
  lib->resolve("zip_fclose", api.zip_fclose, error);
  lib->resolve("zip_file_add", api.zip_file_add, error);
  lib->resolve("zip_file_get_error", api.zip_file_get_error, error);
  lib->resolve("zip_file_get_external_attributes", api.zip_file_get_external_attributes, error);
  lib->resolve("zip_file_set_dostime", api.zip_file_set_dostime, error);
  lib->resolve("zip_file_set_external_attributes", api.zip_file_set_external_attributes, error);
  lib->resolve("zip_fopen_index", api.zip_fopen_index, error);
  lib->resolve("zip_fread", api.zip_fread, error);
  lib->resolve("zip_get_error", api.zip_get_error, error);
  lib->resolve("zip_get_name", api.zip_get_name, error);
  lib->resolve("zip_get_num_entries", api.zip_get_num_entries, error);
  lib->resolve("zip_name_locate", api.zip_name_locate, error);
  lib->resolve("zip_open_from_source", api.zip_open_from_source, error);
  lib->resolve("zip_set_file_compression", api.zip_set_file_compression, error);
  lib->resolve("zip_source_buffer", api.zip_source_buffer, error);
  lib->resolve("zip_source_buffer_fragment_create", api.zip_source_buffer_fragment_create, error);
  lib->resolve("zip_source_close", api.zip_source_close, error);
  lib->resolve("zip_source_error", api.zip_source_error, error);
  lib->resolve("zip_source_free", api.zip_source_free, error);
  lib->resolve("zip_source_function", api.zip_source_function, error);
  lib->resolve("zip_source_keep", api.zip_source_keep, error);
  lib->resolve("zip_source_make_command_bitmap", api.zip_source_make_command_bitmap, error);
  lib->resolve("zip_source_open", api.zip_source_open, error);
  lib->resolve("zip_source_read", api.zip_source_read, error);
  lib->resolve("zip_source_stat", api.zip_source_stat, error);
  lib->resolve("zip_stat_index", api.zip_stat_index, error);
  lib->resolve("zip_stat_init", api.zip_stat_init, error);
  // A single failed symbol discards the whole table: callers get either every function or none,
  // never a partly filled `ZipApi`.
  if (!error.empty()) return std::unexpected(std::move(error));
  return api;
}

const std::expected<ZipApi, std::string>& zip_api() {
  // A function-local static is initialised once even when several threads call at the same time,
  // and a failed load is cached too, so a missing library is never retried.
  static const std::expected<ZipApi, std::string> api = load_zip_api(kZipLibrary);
  return api;
}

const ZipApi& loaded_zip_api() {
  const auto& api = zip_api();
  // A libzip object can only come from a successful `zip_api()`, so reaching here without one
  // breaks that rule and stops the program.
  if (!api) invariant_failed("libzip used before it was loaded");
  return *api;
}

}  // namespace velk::detail
