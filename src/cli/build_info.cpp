/*
 * Builds the --version text at run time from a compiler name fixed by the preprocessor, the
 * linked-in commit and the lanes in use.
 */
#include "cli/build_info.h"

#include "engine/lanes.h"
#include "version.h"

namespace spectrel::cli {

// The commit, in a source the build writes each time it runs
// (cmake/commit.cmake).
extern const char build_commit[];

namespace {

// # does not expand its argument, so SPECTREL_TEXT expands it first: with __GNUC__ as 13 this
// gives "13", not "__GNUC__".
#define SPECTREL_TEXT_OF(x) #x
#define SPECTREL_TEXT(x) SPECTREL_TEXT_OF(x)
#if defined(__clang__)
// Tested before GCC because Clang defines __GNUC__ too.
const char compiler[] = "Clang " SPECTREL_TEXT(__clang_major__) "." SPECTREL_TEXT(__clang_minor__) "." SPECTREL_TEXT(
    __clang_patchlevel__);
#elif defined(__GNUC__)
const char compiler[] = "GCC " SPECTREL_TEXT(__GNUC__) "." SPECTREL_TEXT(__GNUC_MINOR__) "." SPECTREL_TEXT(
    __GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
const char compiler[] = "MSVC " SPECTREL_TEXT(_MSC_FULL_VER);
#else
const char compiler[] = "unknown";
#endif

}  // namespace

std::string version_text()
{
    std::string t = "spectrel " SPECTREL_VERSION "\n";
    t += "commit: ";
    t += build_commit;
    t += "\ncompiler: ";
    t += compiler;
    const lanes_choice lanes = lanes_in_use();
    t += "\ninstruction set: ";
    t += lanes.chosen;
    // A null among means there was no run-time choice to list.
    if (lanes.among) {
        t += " (chosen at run time among ";
        t += lanes.among;
        t += ")";
    } else {
        t += " (fixed when built)";
    }
    t += "\n";
    return t;
}

}  // namespace spectrel::cli
