#include "cli/commands.h"
#include "cli/controller_link.h"
#include "cli/parameter_values.h"
#include "cli/parameter_writer.h"
#include "cli/text_table.h"

#include <nlohmann/json.hpp>

namespace qlx8::cli {

void runGet(const Connection& connection, const std::vector<std::string>& names, bool all, bool json,
            std::ostream& out) {
    if (all == !names.empty())
        throw CommandError(ExitStatus::Usage, "get takes parameter names or --all, not both or neither");
    for (const std::string& name : names)
        parameterNamed(name);
    ControllerLink link(connection);
    const int channelCount = link.channelCount();
    std::vector<ParameterRef> refs;
    if (all) {
        for (const device::CatalogueEntry& entry : device::parameterCatalogue())
            for (const ParameterRef& ref : refsOf(entry, channelCount))
                refs.push_back(ref);
    }
    for (const std::string& name : names)
        for (const ParameterRef& ref : selectParameters(name, channelCount))
            refs.push_back(ref);
    const std::vector<ParameterValue> values = readValues(link, refs);
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ParameterValue& value : values) {
            nlohmann::ordered_json item;
            item["name"] = value.ref.entry->name;
            if (value.ref.channel != 0)
                item["channel"] = value.ref.channel;
            item["value"] = value.display();
            item["word"] = value.word;
            list.push_back(item);
        }
        out << list.dump(2) << "\n";
        return;
    }
    TextTable table({"PARAMETER", "VALUE", "MEANING"});
    for (const ParameterValue& value : values)
        table.add({value.ref.label(), value.display(), std::string(value.ref.entry->title)});
    table.print(out);
}

void runSet(const Connection& connection, const std::vector<std::string>& arguments, std::ostream& out) {
    if (arguments.empty() || arguments.size() % 2 != 0)
        throw CommandError(ExitStatus::Usage, "set takes pairs: NAME.CH VALUE [NAME.CH VALUE ...]");
    for (std::size_t i = 0; i < arguments.size(); i += 2)
        parameterNamed(arguments[i]);
    ControllerLink link(connection);
    const int channelCount = link.channelCount();
    std::vector<Assignment> assignments;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::vector<ParameterRef> refs = selectParameters(arguments[i], channelCount);
        if (refs.size() != 1)
            throw CommandError(ExitStatus::Usage,
                               "\"" + arguments[i] + "\": name one channel, e.g. " + arguments[i] + ".1");
        assignments.push_back(
            assignmentOf(refs.front(), addressOf(refs.front(), channelCount), arguments[i + 1]));
    }
    writeAssignments(link, assignments, [&](const WriteReport& report) {
        out << report.label << ": " << report.before << " -> " << report.after << "\n" << std::flush;
    });
}

} // namespace qlx8::cli
