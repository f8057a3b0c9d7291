#include "plugins/csharp/carried_runner.h"

// The build defines VELK_CSHARP_RUNNER_ZIP_PATH (a string literal) only when
// it carries a runner archive, given to it or built from csharp/carried with
// the .NET SDK; the assembler then copies the file's bytes into read-only
// data. A build without the SDK carries none.
#ifdef VELK_CSHARP_RUNNER_ZIP_PATH

// A built runner's version is generated with the archive: it holds the
// archive's hash, which the compiler cache does not see through .incbin.
#ifdef VELK_CSHARP_RUNNER_HEADER
#include VELK_CSHARP_RUNNER_HEADER
#endif

#ifndef VELK_CSHARP_RUNNER_VERSION
#error "a carried C# runner needs its VELK_CSHARP_RUNNER_VERSION"
#endif

asm(".pushsection .rodata.velk_csharp_runner, \"a\", @progbits\n"
    ".balign 16\n"
    ".globl velk_csharp_runner_zip_begin\n"
    "velk_csharp_runner_zip_begin:\n"
    ".incbin \"" VELK_CSHARP_RUNNER_ZIP_PATH
    "\"\n"
    ".globl velk_csharp_runner_zip_end\n"
    "velk_csharp_runner_zip_end:\n"
    ".popsection\n");

extern "C" const char velk_csharp_runner_zip_begin[];
extern "C" const char velk_csharp_runner_zip_end[];

namespace velk {

std::optional<CarriedRunner> carried_csharp_runner() {
  return CarriedRunner{
      .archive = std::string_view(
          velk_csharp_runner_zip_begin,
          static_cast<std::size_t>(velk_csharp_runner_zip_end - velk_csharp_runner_zip_begin)),
      .version = VELK_CSHARP_RUNNER_VERSION,
  };
}

}  // namespace velk

#else

namespace velk {

std::optional<CarriedRunner> carried_csharp_runner() { return std::nullopt; }

}  // namespace velk

#endif
