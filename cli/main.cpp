#include "backup/file_error.h"
#include "cli/command_line_refusal.h"
#include "cli/commands.h"
#include "qlx8_version.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <iostream>

using qlx8::cli::CommandError;
using qlx8::cli::ExitStatus;

namespace {

constexpr const char* kExitStatuses = R"(Exit status:
  0  success (diff: the controller matches the file)
  1  diff: the controller differs from the file
  2  usage: a mistyped command, option, parameter name, channel or value
  3  no port: the port is missing, busy, not permitted, or went away
  4  no answer: the controller did not answer, or only with damaged frames
  5  refused: a value out of range, or the controller refused or did not keep a write
  6  file: a file could not be read or written, or is not a valid backup or program file

Parameters are named NAME.CH (sv.1, input-type.3, alarm1-mode.2); qlx8ctl get --all lists them.
See qlx8ctl(1).)";

std::chrono::milliseconds seconds(const std::string& option, const std::string& text) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && value > 0 && value < 1e7)
            return std::chrono::milliseconds(std::llround(value * 1000));
    } catch (const std::exception&) {
    }
    throw CommandError(ExitStatus::Usage,
                       option + " takes a number of seconds above 0, not \"" + text + "\"");
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"qlx8ctl: the QLX-8 temperature controller from the command line", "qlx8ctl"};
    app.footer(kExitStatuses);
    app.require_subcommand(1);
    app.fallthrough();
    app.set_version_flag("--version", std::string("qlx8ctl ") + QLX8_VERSION, "show qlx8ctl's version");
    qlx8::cli::ConnectionOptions connection;
    qlx8::cli::addConnectionOptions(app, connection);
    bool json = false;
    app.add_flag("--json", json, "JSON for scripts (get, probe)");

    auto* help = app.add_subcommand("help", "show this text");

    auto* ports =
        app.add_subcommand("ports", "list the serial ports, their devices and whether each can be opened");
    auto* probe = app.add_subcommand("probe", "find the controller: try every line setting it offers");

    std::vector<std::string> names;
    bool all = false;
    auto* get = app.add_subcommand("get", "read parameters in display units");
    get->add_option("names", names, "NAME or NAME.CH (all channels without .CH)");
    get->add_flag("--all", all, "every parameter of every channel");

    std::vector<std::string> assignments;
    auto* set = app.add_subcommand("set", "write parameters, read back and report old -> new");
    set->add_option("assignments", assignments, "NAME.CH VALUE [NAME.CH VALUE ...]")->required();

    std::string file;
    auto* backup = app.add_subcommand("backup", "save every setting and the ramp/soak program to a file");
    backup->add_option("file", file, "backup file (JSON)")->required();
    auto* diff = app.add_subcommand("diff", "list what differs between a backup and the controller");
    diff->add_option("file", file, "backup file")->required();
    bool dryRun = false;
    std::string journal;
    auto* restore =
        app.add_subcommand("restore", "write what differs from a backup or undo a restore by its journal");
    restore->add_option("file", file, "backup or journal file")->required();
    restore->add_flag("--dry-run", dryRun, "only list what would be written");
    restore->add_option("--journal", journal,
                        "where to keep the old values (default qlx8ctl-journal-TIME.json)");

    auto* program = app.add_subcommand(
        "program", "read or write the ramp/soak program as a text file of the program editor's format");
    program->require_subcommand(1);
    int readChannel = 1;
    auto* programRead = program->add_subcommand(
        "read", "save the program to FILE; its first line is the start pattern of --channel (default 1)");
    programRead->add_option("file", file, "program text file (.txt)")->required();
    programRead
        ->add_option("--channel", readChannel, "channel whose start pattern goes on line 1 (default 1)")
        ->check(CLI::Range(1, 8));
    int writeChannel = 0;
    auto* programWrite = program->add_subcommand(
        "write", "send the program of FILE, re-sending lost words, then read it back and compare; "
                 "line 1 (start pattern) is written only with --channel");
    programWrite->add_option("file", file, "program text file (.txt)")->required();
    programWrite
        ->add_option("--channel", writeChannel, "also set this channel's start pattern to line 1 of FILE")
        ->check(CLI::Range(1, 8));

    std::string interval = "1";
    std::string duration;
    qlx8::cli::MonitorRequest monitorRequest;
    auto* monitor =
        app.add_subcommand("monitor", "present and set values, outputs and alarms of every channel");
    monitor->add_option("--interval", interval, "seconds between samples (default 1)");
    monitor->add_option("--duration", duration, "seconds to run (default: until Ctrl-C)");
    monitor->add_option("--csv", monitorRequest.csvFile, "write CSV rows to this file");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "qlx8ctl: " << qlx8::cli::commandLineRefusal(app, e) << "\n";
        return static_cast<int>(ExitStatus::Usage);
    }
    if (*help) {
        std::cout << app.get_formatter()->make_help(&app, "qlx8ctl", CLI::AppFormatMode::Normal);
        return static_cast<int>(ExitStatus::Ok);
    }

    try {
        if (json && !*get && !*probe)
            throw CommandError(ExitStatus::Usage, "--json goes with get or probe");
        if (*ports) {
            qlx8::cli::runPorts(std::cout);
        } else if (*probe) {
            qlx8::cli::runProbe(connection, json, std::cout);
        } else {
            if (*monitor) {
                monitorRequest.interval = seconds("--interval", interval);
                if (!duration.empty())
                    monitorRequest.duration = seconds("--duration", duration);
            }
            const qlx8::cli::Connection resolved = qlx8::cli::resolveConnection(connection);
            if (*get)
                qlx8::cli::runGet(resolved, names, all, json, std::cout);
            else if (*set)
                qlx8::cli::runSet(resolved, assignments, std::cout);
            else if (*backup)
                qlx8::cli::runBackup(resolved, file, std::cout);
            else if (*diff)
                return static_cast<int>(qlx8::cli::runDiff(resolved, file, std::cout));
            else if (*restore)
                qlx8::cli::runRestore(resolved, file, dryRun, journal, std::cout);
            else if (*programRead)
                qlx8::cli::runProgramRead(resolved, file, readChannel, std::cout);
            else if (*programWrite)
                qlx8::cli::runProgramWrite(resolved, file,
                                           writeChannel > 0 ? std::optional<int>(writeChannel) : std::nullopt,
                                           std::cout);
            else if (*monitor)
                qlx8::cli::runMonitor(resolved, monitorRequest, std::cout);
        }
    } catch (const CommandError& error) {
        std::cout.flush();
        std::cerr << "qlx8ctl: " << error.what() << "\n";
        return static_cast<int>(error.status());
    } catch (const qlx8::backup::FileError& error) {
        std::cout.flush();
        std::cerr << "qlx8ctl: " << error.what() << "\n";
        return static_cast<int>(ExitStatus::File);
    }
    return static_cast<int>(ExitStatus::Ok);
}
