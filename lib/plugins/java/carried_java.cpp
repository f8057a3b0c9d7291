/*
 * Embeds two Java archives in the program's read-only data through assembler .incbin directives
 * and exposes each one as a string view over its bytes. The assembler puts begin and end labels
 * around each archive. The extern declarations make those labels visible to C++. Each accessor
 * returns the span from begin to end, and its size is end minus begin.
 */
#include "plugins/java/carried_java.h"

#include <cstddef>

// The hashes change with the archives' bytes, which the compiler cache does
// not see through .incbin.
#include "java/carried_jars_hash.h"

#ifndef VELK_JUNIT_RUNNER_JAR_PATH
#error "the build defines VELK_JUNIT_RUNNER_JAR_PATH and VELK_JAVA_BRIDGE_JAR_PATH"
#endif

// The .balign before each begin label aligns that archive's start. Each end label follows its
// included bytes directly, so alignment padding falls between archives and is never counted in a
// view's size.
asm(".pushsection .rodata.velk_java_jars, \"a\", @progbits\n"
    ".balign 16\n"
    ".globl velk_junit_runner_jar_begin\n"
    "velk_junit_runner_jar_begin:\n"
    ".incbin \"" VELK_JUNIT_RUNNER_JAR_PATH
    "\"\n"
    ".globl velk_junit_runner_jar_end\n"
    "velk_junit_runner_jar_end:\n"
    ".balign 16\n"
    ".globl velk_java_bridge_jar_begin\n"
    "velk_java_bridge_jar_begin:\n"
    ".incbin \"" VELK_JAVA_BRIDGE_JAR_PATH
    "\"\n"
    ".globl velk_java_bridge_jar_end\n"
    "velk_java_bridge_jar_end:\n"
    ".popsection\n");

// Declared as unbounded arrays with C linkage so that the names match the assembler's unmangled
// global labels.
extern "C" const char velk_junit_runner_jar_begin[];
extern "C" const char velk_junit_runner_jar_end[];
extern "C" const char velk_java_bridge_jar_begin[];
extern "C" const char velk_java_bridge_jar_end[];

namespace velk {

namespace {
// Keeps the hashes part of this file's compilation.
[[maybe_unused]] constexpr const char* kHashes[] = {VELK_JUNIT_RUNNER_SHA256,
                                                    VELK_JAVA_BRIDGE_SHA256};
}  // namespace

std::string_view carried_junit_runner_jar() {
  return {velk_junit_runner_jar_begin,
          static_cast<std::size_t>(velk_junit_runner_jar_end - velk_junit_runner_jar_begin)};
}

std::string_view carried_java_bridge_jar() {
  return {velk_java_bridge_jar_begin,
          static_cast<std::size_t>(velk_java_bridge_jar_end - velk_java_bridge_jar_begin)};
}

}  // namespace velk
