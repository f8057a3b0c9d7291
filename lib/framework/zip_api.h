#pragma once

#include <zip.h>

#include <expected>
#include <string>

namespace velk::detail {

/// The libzip functions the zip reader and writer use, resolved at run
/// time: a command that never touches an archive then never loads libzip,
/// nor the libraries it pulls in (libcrypto, libbz2).
struct ZipApi {
  decltype(&::zip_close) zip_close;
  decltype(&::zip_delete) zip_delete;
  decltype(&::zip_discard) zip_discard;
  decltype(&::zip_error_code_system) zip_error_code_system;
  decltype(&::zip_error_code_zip) zip_error_code_zip;
  decltype(&::zip_error_fini) zip_error_fini;
  decltype(&::zip_error_init) zip_error_init;
  decltype(&::zip_error_init_with_code) zip_error_init_with_code;
  decltype(&::zip_error_set) zip_error_set;
  decltype(&::zip_error_strerror) zip_error_strerror;
  decltype(&::zip_error_system_type) zip_error_system_type;
  decltype(&::zip_error_to_data) zip_error_to_data;
  decltype(&::zip_fclose) zip_fclose;
  decltype(&::zip_file_add) zip_file_add;
  decltype(&::zip_file_get_error) zip_file_get_error;
  decltype(&::zip_file_get_external_attributes) zip_file_get_external_attributes;
  decltype(&::zip_file_set_dostime) zip_file_set_dostime;
  decltype(&::zip_file_set_external_attributes) zip_file_set_external_attributes;
  decltype(&::zip_fopen_index) zip_fopen_index;
  decltype(&::zip_fread) zip_fread;
  decltype(&::zip_get_error) zip_get_error;
  decltype(&::zip_get_name) zip_get_name;
  decltype(&::zip_get_num_entries) zip_get_num_entries;
  decltype(&::zip_name_locate) zip_name_locate;
  decltype(&::zip_open_from_source) zip_open_from_source;
  decltype(&::zip_set_file_compression) zip_set_file_compression;
  decltype(&::zip_source_buffer) zip_source_buffer;
  decltype(&::zip_source_buffer_fragment_create) zip_source_buffer_fragment_create;
  decltype(&::zip_source_close) zip_source_close;
  decltype(&::zip_source_error) zip_source_error;
  decltype(&::zip_source_free) zip_source_free;
  decltype(&::zip_source_function) zip_source_function;
  decltype(&::zip_source_keep) zip_source_keep;
  decltype(&::zip_source_make_command_bitmap) zip_source_make_command_bitmap;
  decltype(&::zip_source_open) zip_source_open;
  decltype(&::zip_source_read) zip_source_read;
  decltype(&::zip_source_stat) zip_source_stat;
  decltype(&::zip_stat_index) zip_stat_index;
  decltype(&::zip_stat_init) zip_stat_init;
};

/// The library the zip reader and writer load.
inline constexpr const char* kZipLibrary = "libzip.so.4";

/// Loads `library` and resolves every function of `ZipApi` in it. Fails
/// with "failed to load {library}: {loader's reason}" or "failed to load
/// {function} from {library}: {loader's reason}".
std::expected<ZipApi, std::string> load_zip_api(const std::string& library);

/// libzip's functions, loaded from `kZipLibrary` by the first call of any
/// thread; later calls return that same outcome.
const std::expected<ZipApi, std::string>& zip_api();

/// The functions for code that holds a libzip object, which only exists
/// once `zip_api()` succeeded.
const ZipApi& loaded_zip_api();

}  // namespace velk::detail
