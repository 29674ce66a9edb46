/*
 * Entry point of qlx8ctl: declares the options and subcommands with CLI11 into one CommandLine,
 * parses, runs the one subcommand given and turns failures into exit statuses. help, --help and
 * --version end before any command runs, and parse errors end with the usage status. ports and
 * probe run without resolving a connection; every other command resolves it first and then
 * dispatches. A CommandError carries its own status, a FileError maps to the file status, and
 * anything else that reaches main maps to the failure status.
 */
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

// Footer of the help text; the numbers listed are the values ExitStatus returns from run.
constexpr const char* kExitStatuses = R"(Exit status:
  0  success (diff: the controller matches the file)
  1  diff: the controller differs from the file
  2  usage: a mistyped command, option, parameter name, channel or value; a restore of another
     station's backup without --other-station
  3  no port: the port is missing, busy, not permitted, cannot be connected, or went away
  4  no answer: the controller did not answer, or only with damaged frames (several stations:
     one of them; the others' results are shown)
  5  refused: a value out of range, or the controller refused or did not keep a write
  6  file: a file could not be read or written, or is not a valid backup or program file
  7  failure: anything else stopped the command (the message says what)

Parameters are named NAME.CH (sv.1, input-type.3, alarm1-mode.2); qlx8ctl get --all lists them.
Several stations of one line: --address 1,2,5-8 with get, monitor, backup (to a folder, one file a
station), diff (each station against one file, or against its own in such a folder) and probe.
See qlx8ctl(1).)";

// The whole text must parse as a number: "0.25" gives 250 ms, while "2s" fails because parsing
// stops before the s; zero, negatives and values of 1e7 or more are refused too.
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

// What the command line asked for: the options CLI11 fills in and the
// subcommands it marks as given. CLI11 keeps pointers to these members, so the
// struct stays where main made it.
struct CommandLine {
    // CLI11 fills this from the global connection options; probe takes it as typed, the other link
    // commands resolve it.
    qlx8::cli::ConnectionOptions connection;
    bool json = false;
    std::vector<std::string> names;
    bool all = false;
    std::vector<std::string> assignments;
    std::string file; // of backup, diff, restore, program read and program write
    qlx8::cli::RestoreRequest restoreRequest;
    // program read defaults to channel 1; its option is checked to lie in 1 to 8.
    int readChannel = 1;
    // 0 means no --channel was given and becomes no channel when the command runs.
    int writeChannel = 0;
    // Seconds as typed, checked only when monitor runs.
    std::string interval = "1";
    std::string duration;
    qlx8::cli::MonitorRequest monitorRequest;

    // Each pointer is tested with * after parsing to learn whether its subcommand was given.
    CLI::App* help = nullptr;
    CLI::App* ports = nullptr;
    CLI::App* probe = nullptr;
    CLI::App* get = nullptr;
    CLI::App* set = nullptr;
    CLI::App* backup = nullptr;
    CLI::App* diff = nullptr;
    CLI::App* restore = nullptr;
    CLI::App* programRead = nullptr;
    CLI::App* programWrite = nullptr;
    CLI::App* monitor = nullptr;
};

void addParameterCommands(CLI::App& app, CommandLine& line) {
    line.get = app.add_subcommand("get", "read parameters in display units");
    line.get->add_option("names", line.names, "NAME or NAME.CH (all channels without .CH)");
    line.get->add_flag("--all", line.all, "every parameter of every channel");

    line.set = app.add_subcommand("set", "write parameters, read back and report old -> new");
    line.set->add_option("assignments", line.assignments, "NAME.CH VALUE [NAME.CH VALUE ...]")->required();
}

void addBackupCommands(CLI::App& app, CommandLine& line) {
    line.backup = app.add_subcommand(
        "backup", "save every setting and the ramp/soak program to a file; with several stations (--address "
                  "1-20) to a folder, one file a station: station-005.json");
    line.backup->add_option("file", line.file, "backup file (JSON), or the folder for several stations")
        ->required();
    line.diff = app.add_subcommand(
        "diff", "list what differs between a backup and the controller; with several stations, each station "
                "against the one file given, or against its own file (station-005.json) in a folder given");
    line.diff->add_option("file", line.file, "backup file, or a folder of backups of several stations")
        ->required();
    line.restore = app.add_subcommand(
        "restore",
        "write what differs from a backup or undo a restore by its journal (one station; a file of "
        "another station only with --other-station)");
    line.restore->add_option("file", line.file, "backup or journal file")->required();
    line.restore->add_flag("--dry-run", line.restoreRequest.dryRun, "only list what would be written");
    line.restore->add_option("--journal", line.restoreRequest.journal,
                             "where to keep the old values (default qlx8ctl-journal-TIME.json)");
    line.restore->add_flag("--other-station", line.restoreRequest.otherStation,
                           "restore a backup saved from another station onto the one --address names");
}

void addProgramCommands(CLI::App& app, CommandLine& line) {
    auto* program = app.add_subcommand(
        "program", "read or write the ramp/soak program as a text file of the program editor's format");
    // program alone is not a command; exactly one of read or write must follow.
    program->require_subcommand(1);
    line.programRead = program->add_subcommand(
        "read", "save the program to FILE; its first line is the start pattern of --channel (default 1)");
    line.programRead->add_option("file", line.file, "program text file (.txt)")->required();
    line.programRead
        ->add_option("--channel", line.readChannel, "channel whose start pattern goes on line 1 (default 1)")
        ->check(CLI::Range(1, 8));
    line.programWrite = program->add_subcommand(
        "write", "send the program of FILE, re-sending lost words, then read it back and compare; "
                 "line 1 (start pattern) is written only with --channel");
    line.programWrite->add_option("file", line.file, "program text file (.txt)")->required();
    line.programWrite
        ->add_option("--channel", line.writeChannel,
                     "also set this channel's start pattern to line 1 of FILE")
        ->check(CLI::Range(1, 8));
}

void addMonitorCommand(CLI::App& app, CommandLine& line) {
    line.monitor =
        app.add_subcommand("monitor", "present and set values, outputs and alarms of every channel");
    line.monitor->add_option("--interval", line.interval, "seconds between samples (default 1)");
    line.monitor->add_option("--duration", line.duration, "seconds to run (default: until Ctrl-C)");
    line.monitor->add_option("--csv", line.monitorRequest.csvFile, "write CSV rows to this file");
}

void describeCommandLine(CLI::App& app, CommandLine& line) {
    app.footer(kExitStatuses);
    // Exactly one top-level subcommand must be given; fallthrough lets options of the main app,
    // such as the connection options, appear after the subcommand's name.
    app.require_subcommand(1);
    app.fallthrough();
    app.set_version_flag("--version", std::string("qlx8ctl ") + QLX8_VERSION, "show qlx8ctl's version");
    qlx8::cli::addConnectionOptions(app, line.connection);
    // Declared for the whole app, but runCommand refuses it with any command other than get and
    // probe.
    app.add_flag("--json", line.json, "JSON for scripts (get, probe)");

    line.help = app.add_subcommand("help", "show this text");
    line.ports =
        app.add_subcommand("ports", "list the serial ports, their devices and whether each can be opened, "
                                    "and the network ports added in qlx8-setup");
    line.probe =
        app.add_subcommand("probe", "find the controller: try every line setting it offers (over a network "
                                    "port what that port leaves open); with several stations (--address "
                                    "1-20), list every station that answers at the setting found");
    addParameterCommands(app, line);
    addBackupCommands(app, line);
    addProgramCommands(app, line);
    addMonitorCommand(app, line);
}

// The commands that talk to the controller over the resolved connection; the
// exit status is Ok unless the command's own outcome says otherwise.
ExitStatus runLinkCommand(CommandLine& line) {
    // monitor's time values are checked before the connection is resolved, so a bad --interval
    // fails before any port work.
    if (*line.monitor) {
        line.monitorRequest.interval = seconds("--interval", line.interval);
        if (!line.duration.empty())
            line.monitorRequest.duration = seconds("--duration", line.duration);
    }
    // Resolving throws CommandError for bad connection options before any command starts.
    const qlx8::cli::Connection resolved = qlx8::cli::resolveConnection(line.connection);
    // get, backup, diff and monitor return their own statuses; set, restore and the program
    // commands reach the final Ok when they do not throw.
    if (*line.get)
        return qlx8::cli::runGet(resolved, line.names, line.all, line.json, std::cout);
    else if (*line.set)
        qlx8::cli::runSet(resolved, line.assignments, std::cout);
    else if (*line.backup)
        return qlx8::cli::runBackup(resolved, line.file, std::cout);
    else if (*line.diff)
        return qlx8::cli::runDiff(resolved, line.file, std::cout);
    else if (*line.restore)
        qlx8::cli::runRestore(resolved, line.file, line.restoreRequest, std::cout);
    else if (*line.programRead)
        qlx8::cli::runProgramRead(resolved, line.file, line.readChannel, std::cout);
    else if (*line.programWrite)
        qlx8::cli::runProgramWrite(
            resolved, line.file, line.writeChannel > 0 ? std::optional<int>(line.writeChannel) : std::nullopt,
            std::cout);
    else if (*line.monitor)
        return qlx8::cli::runMonitor(resolved, line.monitorRequest, std::cout);
    return ExitStatus::Ok;
}

ExitStatus runCommand(CommandLine& line) {
    // Checked before any command runs, so a misplaced --json fails without opening a port.
    if (line.json && !*line.get && !*line.probe)
        throw CommandError(ExitStatus::Usage, "--json goes with get or probe");
    if (*line.ports) {
        qlx8::cli::runPorts(std::cout);
        return ExitStatus::Ok;
    }
    // probe gets the options as typed rather than a resolved connection.
    if (*line.probe)
        return qlx8::cli::runProbe(line.connection, line.json, std::cout);
    return runLinkCommand(line);
}

// Parses the command line and runs the command it names; returns the exit status.
int run(int argc, char** argv) {
    CLI::App app{"qlx8ctl: the QLX-8 temperature controller from the command line", "qlx8ctl"};
    CommandLine line;
    describeCommandLine(app, line);

    try {
        // Help and version requests go to app.exit, which prints the text and gives their status;
        // any other parse error is explained here and ends with the usage status.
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
    // The help subcommand prints the same text --help would.
    if (*line.help) {
        std::cout << app.get_formatter()->make_help(&app, "qlx8ctl", CLI::AppFormatMode::Normal);
        return static_cast<int>(ExitStatus::Ok);
    }

    try {
        return static_cast<int>(runCommand(line));
    } catch (const CommandError& error) {
        // Standard output is flushed first so anything a command already printed appears before
        // its error message.
        std::cout.flush();
        std::cerr << "qlx8ctl: " << error.what() << "\n";
        return static_cast<int>(error.status());
    } catch (const qlx8::backup::FileError& error) {
        std::cout.flush();
        std::cerr << "qlx8ctl: " << error.what() << "\n";
        return static_cast<int>(ExitStatus::File);
    }
}

} // namespace

// What no command catches ends the program with a message and the failure status, not an abort.
int main(int argc, char** argv) {
    // run catches the errors it expects; this catches anything else, including non-standard
    // exceptions, so the program ends with the failure status.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "qlx8ctl: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "qlx8ctl: unexpected failure\n";
    }
    return static_cast<int>(ExitStatus::Failure);
}
