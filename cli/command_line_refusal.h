#pragma once

#include <string>

namespace CLI {
class App;
class ParseError;
} // namespace CLI

namespace qlx8::cli {

// What to say about a command line the parser refused. A missing or unknown command is named,
// with the commands there are at that point (qlx8ctl's, or program's after "program").
std::string commandLineRefusal(const CLI::App& app, const CLI::ParseError& error);

} // namespace qlx8::cli
