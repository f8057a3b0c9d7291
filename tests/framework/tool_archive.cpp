/*
 * Builds test archives and files with python, zlib and the system tar. python_tar and python_zip
 * pass each ToolEntry to the embedded script as three hex arguments (name, type letter, content)
 * and read back the file it wrote. gzip_compress deflates in a single call, and write_sparse_files
 * lays out files with unwritten ranges and returns their expected contents. The GNU tar helpers
 * run the system tar to create or extract archives for comparison. Most tool failures throw
 * std::runtime_error with the tool's output; gnu_tar_extract returns the messages instead.
 */
#include "framework/tool_archive.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

#include "framework/zstd_stream.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace velk::testing {

namespace {

// Every field goes over as hex, so any byte survives the command line.
constexpr const char* kScript = R"(
import io, sys, tarfile, zipfile
out, kind = sys.argv[1], sys.argv[2]
args = [bytes.fromhex(a) for a in sys.argv[3:]]
items = [(args[i].decode('utf-8', 'surrogateescape'), args[i + 1].decode(), args[i + 2])
         for i in range(0, len(args), 3)]
if kind == 'tar':
    with tarfile.open(out, 'w', format=tarfile.GNU_FORMAT) as t:
        for name, typ, data in items:
            info = tarfile.TarInfo(name)
            info.mtime = 1700000000
            if typ == 'd':
                info.type = tarfile.DIRTYPE
            elif typ == 'x':
                info.mode = 0o755
            elif typ in ('l', 'h'):
                info.type = tarfile.SYMTYPE if typ == 'l' else tarfile.LNKTYPE
                info.linkname = data.decode()
                data = b''
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
else:
    with zipfile.ZipFile(out, 'w') as z:
        for name, typ, data in items:
            info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = {'f': 0o100644, 'x': 0o100755, 'd': 0o40755,
                                  'l': 0o120777}[typ] << 16
            z.writestr(info, data)
)";

// Each byte becomes two lowercase hex digits, high nibble first, so 0x4a gives "4a" and
// bytes.fromhex in the script recovers the exact bytes.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// After the script come the output path, the kind, then one name, type and content triple per
// entry, in the order the script writes them.
std::string run_python(const char* kind, const std::vector<ToolEntry>& entries) {
  const TempDir dir;
  std::vector<std::string> argv = {"python3", "-c", kScript, (dir / "out").string(), kind};
  for (const auto& e : entries) {
    argv.push_back(hex(e.name));
    // Hardlink is the only type left, so it takes the final "h"; in a tar the script turns "l" and
    // "h" into link entries with the content as their target.
    const char* type = e.type == ToolEntry::Type::File         ? "f"
                       : e.type == ToolEntry::Type::Executable ? "x"
                       : e.type == ToolEntry::Type::Dir        ? "d"
                       : e.type == ToolEntry::Type::Symlink    ? "l"
                                                               : "h";
    argv.push_back(hex(type));
    argv.push_back(hex(e.content));
  }
  const auto result = run_command(argv);
  if (result.exit_code != 0) throw std::runtime_error("python3: " + result.output);
  // The archive is read while the temporary directory still holds it.
  return read_all(dir / "out");
}

}  // namespace

std::string python_tar(const std::vector<ToolEntry>& entries) { return run_python("tar", entries); }

std::string python_zip(const std::vector<ToolEntry>& entries) { return run_python("zip", entries); }

std::string gzip_compress(std::string_view bytes) {
  z_stream stream{};
  // A window-bits value of 16 + MAX_WBITS makes zlib write a gzip header and trailer instead of a
  // zlib wrapper.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzip: deflateInit2 failed");
  }
  // deflateBound plus slack leaves room for the whole output, so a single deflate call with
  // Z_FINISH can end the stream.
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  // zlib's next_in is not const, but deflate only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  // total_out counts the bytes written, so the buffer is cut to the output; deflateEnd runs before
  // the check, so the stream is freed either way.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip: deflate did not finish");
  return out;
}

namespace {

struct Stretch {
  uint64_t offset;
  std::string data;
};

std::string write_with_holes(const std::filesystem::path& path, uint64_t size,
                             const std::vector<Stretch>& stretches) {
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream create(path, std::ios::binary); }
  // resize_file fills the file with zeros up to size; only the stretches are written, so the rest
  // stays unwritten.
  std::filesystem::resize_file(path, size);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  // content mirrors the file: zeros everywhere except the stretches, which callers keep within
  // size.
  std::string content(size, '\0');
  for (const auto& s : stretches) {
    file.seekp(static_cast<std::streamoff>(s.offset));
    file.write(s.data.data(), static_cast<std::streamsize>(s.data.size()));
    content.replace(s.offset, s.data.size(), s.data);
  }
  return content;
}

}  // namespace

std::tuple<std::string, std::string, std::string> write_sparse_files(
    const std::filesystem::path& dir) {
  std::vector<Stretch> many;
  // 90 stretches of four digits, "1000" to "1089", one every 4096 bytes; the last starts at
  // 364544, inside the 400000-byte file.
  for (uint64_t i = 0; i < 90; ++i) many.push_back({i * 4096, std::to_string(1000 + i)});
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "plain.txt") << "plain";
  // holes.bin has no stretches, so its content is 100000 zeros; plain.txt's content is not
  // returned.
  return {
      write_with_holes(dir / "d/few.bin", 300000, {{0, "start"}, {150000, std::string(4000, 'm')}}),
      write_with_holes(dir / "d/many.bin", 400000, many),
      write_with_holes(dir / "holes.bin", 100000, {})};
}

bool gnu_tar_available() {
  const auto result = run_command({"tar", "--version"});
  // A tar that runs but whose version text starts otherwise counts as unavailable.
  return result.exit_code == 0 && result.output.starts_with("tar (GNU tar)");
}

std::string gnu_tar_create(const std::filesystem::path& dir,
                           const std::vector<std::string>& options,
                           const std::vector<std::string>& names) {
  const TempDir out;
  // -C makes the names relative to dir; the options go after -cf and before the names.
  std::vector<std::string> argv = {"tar", "-C", dir.string(), "-cf", (out / "a.tar").string()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), names.begin(), names.end());
  const auto result = run_command(argv);
  if (result.exit_code != 0) throw std::runtime_error("tar: " + result.output);
  return read_all(out / "a.tar");
}

std::string gnu_tar_extract(std::string_view archive, const std::filesystem::path& dir) {
  const TempDir in;
  std::filesystem::create_directories(dir);
  in.write("a.tar", archive);
  const auto result = run_command({"tar", "-C", dir.string(), "-xf", (in / "a.tar").string()});
  // An empty string means the extraction succeeded.
  return result.exit_code == 0 ? std::string() : result.output;
}

std::string python_archive(ArchiveFormat format, const std::vector<ToolEntry>& entries) {
  switch (format) {
    case ArchiveFormat::Zip:
      return python_zip(entries);
    case ArchiveFormat::Tar:
      return python_tar(entries);
    case ArchiveFormat::TarZstd: {
      auto compressed = zstd_compress(python_tar(entries));
      if (!compressed) throw std::runtime_error("zstd: " + compressed.error().message());
      return std::move(*compressed);
    }
  }
  // Reached only for a format the switch does not list.
  return {};
}

}  // namespace velk::testing
