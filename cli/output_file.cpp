/*
 * Resolves a target name to standard output (for "-") or to a file written atomically. The target
 * is checked once, when the object is built, so a refused name fails before any controller work.
 * Both kinds of failure throw a file-status CommandError naming the file.
 */
#include "cli/output_file.h"

#include "cli/command_error.h"
#include "files/atomic_write.h"
#include "files/shown_text.h"

namespace qlx8::cli {

namespace {

[[noreturn]] void refuse(const std::string& name, const std::string& reason) {
    throw CommandError(ExitStatus::File, files::shownText("cannot write " + name + ": " + reason));
}

} // namespace

OutputFile::OutputFile(const std::string& name) : name_(name) {
    if (toStandardOutput())
        return;
    // The hint about "-" is added only to this construction-time refusal, not to later write
    // failures.
    if (const files::WriteFailure reason = files::refusedTarget(name_))
        refuse(name_, *reason + " (- writes to standard output)");
}

void OutputFile::write(const std::string& text, std::ostream& out) const {
    if (toStandardOutput()) {
        if (!(out << text << std::flush))
            throw CommandError(ExitStatus::File, "cannot write to standard output");
        return;
    }
    if (const files::WriteFailure reason = files::writeFileAtomically(name_, text))
        refuse(name_, *reason);
}

} // namespace qlx8::cli
