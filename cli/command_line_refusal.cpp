/*
 * Turns a command-line parse error into the message shown to the user. When the innermost command
 * given still needs a subcommand, it names the first word that is not an option as the unknown
 * command, if there is one, and lists the commands available at that point. Any other error keeps
 * the parser's own text and adds a pointer to --help.
 */
#include "cli/command_line_refusal.h"

#include <CLI/CLI.hpp>

namespace qlx8::cli {

namespace {

// The command given last: qlx8ctl itself, or a command, or program's read or write.
const CLI::App& innermostCommand(const CLI::App& app) {
    const CLI::App* at = &app;
    // At each level it follows the first subcommand the parser matched.
    while (!at->get_subcommands().empty())
        at = at->get_subcommands().front();
    return *at;
}

std::string commandList(const CLI::App& command) {
    std::string list;
    // The always-true filter lists every defined subcommand, not just those that were given.
    for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; }))
        list += "\n  " + sub->get_name() +
                std::string(sub->get_name().size() < 9 ? 9 - sub->get_name().size() : 1, ' ') +
                sub->get_description();
    return list;
}

} // namespace

std::string commandLineRefusal(const CLI::App& app, const CLI::ParseError& error) {
    const CLI::App& command = innermostCommand(app);
    const bool lacksCommand = command.get_require_subcommand_min() > 0 && command.get_subcommands().empty();
    if (!lacksCommand)
        return std::string(error.what()) + "\n(qlx8ctl --help lists commands and options)";
    const std::string name = &command == &app ? "qlx8ctl" : command.get_name();
    std::string unknown;
    // The first remaining word that does not start with '-' is taken as the mistyped command.
    for (const std::string& word : app.remaining(true))
        if (unknown.empty() && !word.starts_with('-'))
            unknown = word;
    const std::string said = unknown.empty()
                                 ? name + " needs a command; they are:"
                                 : "\"" + unknown + "\" is not a command of " + name + "; they are:";
    return said + commandList(command);
}

} // namespace qlx8::cli
