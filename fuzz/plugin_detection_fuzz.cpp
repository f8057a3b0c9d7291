// Plugin detection over hostile archives: the first byte picks the format,
// the rest is the archive. Every plugin's walk runs, as detection and as the
// search that an extraction starts with.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/plugin/project_dir_in_archive.h"
#include "plugins/plugin_dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const velk::ArchiveFormat formats[] = {velk::ArchiveFormat::Zip, velk::ArchiveFormat::Tar,
                                         velk::ArchiveFormat::TarZstd};
  const auto format = formats[data[0] % 3];
  auto reader = velk::ArchiveReader::create(
      std::string(reinterpret_cast<const char*>(data + 1), size - 1), format);
  if (!reader) return 0;
  (void)velk::detect_language_plugin_in_archive(*reader);
  for (const velk::PluginKind kind : velk::kDetectionOrder) {
    auto dir = velk::find_project_dir_in_archive(*reader, velk::exercise_plugin_of(kind));
    if (dir) (void)velk::exercise_plugin_of(kind).is_plugin_student_path(*dir);
  }
  return 0;
}
