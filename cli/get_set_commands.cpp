/*
 * Runs the get and set commands. get checks each name first, then reads the requested parameters
 * of each station inside a StationSweep, collecting one StationValues per station read, and prints
 * them as JSON, as one table of name, value and meaning for a single station, or as one row per
 * station for several. set takes one station only, resolves each NAME.CH to exactly one channel of
 * the controller's channel count, and writes through writeAssignments, printing each before and
 * after as it goes.
 */
#include "cli/commands.h"
#include "cli/controller_link.h"
#include "cli/parameter_values.h"
#include "cli/parameter_writer.h"
#include "cli/station_sweep.h"
#include "cli/text_table.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>

namespace qlx8::cli {

namespace {

// runGet accepts either --all or names, never both, so only one of the two loops adds references.
std::vector<ParameterRef> requestedRefs(const std::vector<std::string>& names, bool all, int channelCount) {
    std::vector<ParameterRef> refs;
    if (all) {
        for (const device::CatalogueEntry& entry : device::parameterCatalogue())
            for (const ParameterRef& ref : refsOf(entry, channelCount))
                refs.push_back(ref);
    }
    for (const std::string& name : names)
        for (const ParameterRef& ref : selectParameters(name, channelCount))
            refs.push_back(ref);
    return refs;
}

// The channel key is left out when the reference's channel is 0; "value" is the display text and
// "word" the raw register word.
nlohmann::ordered_json jsonOf(const std::vector<ParameterValue>& values) {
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
    return list;
}

struct StationValues {
    int station = 0;
    std::vector<ParameterValue> values;
};

// One row per station, one column per parameter; a parameter a station lacks (a channel its model
// does not have) is "-" in its row.
void showStationRows(const std::vector<StationValues>& read, std::ostream& out) {
    // Columns follow the order in which labels first appear across all stations; with station 1
    // having 8 channels and station 2 having 4, sv.5 to sv.8 are "-" in station 2's row.
    std::vector<std::string> labels;
    for (const StationValues& station : read)
        for (const ParameterValue& value : station.values)
            if (std::ranges::find(labels, value.ref.label()) == labels.end())
                labels.push_back(value.ref.label());
    std::vector<std::string> headings{"STATION"};
    headings.insert(headings.end(), labels.begin(), labels.end());
    TextTable table(headings);
    for (const StationValues& station : read) {
        std::vector<std::string> row(headings.size(), "-");
        row[0] = std::to_string(station.station);
        for (const ParameterValue& value : station.values)
            row[1 + static_cast<std::size_t>(std::ranges::find(labels, value.ref.label()) - labels.begin())] =
                value.display();
        table.add(row);
    }
    table.print(out);
}

} // namespace

ExitStatus runGet(const Connection& connection, const std::vector<std::string>& names, bool all, bool json,
                  std::ostream& out) {
    // True when both names and --all are given or when neither is.
    if (all == !names.empty())
        throw CommandError(ExitStatus::Usage, "get takes parameter names or --all, not both or neither");
    // Each name is looked up before the port opens, so a mistyped name fails without touching the
    // line.
    for (const std::string& name : names)
        parameterNamed(name);
    ControllerLink link(connection);
    StationSweep sweep(link, connection.stations, std::cerr);
    std::vector<StationValues> read;
    // channelCount is asked inside each run, so the references are built for the station being
    // read.
    for (const int station : connection.stations)
        sweep.run(station, [&] {
            read.push_back({station, readValues(link, requestedRefs(names, all, link.channelCount()))});
        });
    // With several stations, JSON lists one object per station read and text uses one row per
    // station; nothing is printed when no station was read.
    if (connection.stations.size() > 1) {
        if (json) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const StationValues& station : read)
                list.push_back({{"station", station.station}, {"parameters", jsonOf(station.values)}});
            out << list.dump(2) << "\n";
        } else if (!read.empty()) {
            showStationRows(read, out);
        }
    } else if (!read.empty() && json) {
        out << jsonOf(read.front().values).dump(2) << "\n";
    } else if (!read.empty()) {
        TextTable table({"PARAMETER", "VALUE", "MEANING"});
        for (const ParameterValue& value : read.front().values)
            table.add({value.ref.label(), value.display(), std::string(value.ref.entry->title)});
        table.print(out);
    }
    // The sweep's status reflects stations that did not answer, while the others' values are still
    // printed.
    return sweep.status();
}

void runSet(const Connection& connection, const std::vector<std::string>& arguments, std::ostream& out) {
    // An odd count means a name without its value.
    if (arguments.empty() || arguments.size() % 2 != 0)
        throw CommandError(ExitStatus::Usage, "set takes pairs: NAME.CH VALUE [NAME.CH VALUE ...]");
    for (std::size_t i = 0; i < arguments.size(); i += 2)
        parameterNamed(arguments[i]);
    // Rejects several stations before the port is opened.
    onlyStation(connection, "set");
    ControllerLink link(connection);
    const int channelCount = link.channelCount();
    std::vector<Assignment> assignments;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::vector<ParameterRef> refs = selectParameters(arguments[i], channelCount);
        // A name without .CH selects every channel and so gives several references, which set
        // refuses.
        if (refs.size() != 1)
            throw CommandError(ExitStatus::Usage,
                               "\"" + arguments[i] + "\": name one channel, e.g. " + arguments[i] + ".1");
        assignments.push_back(
            assignmentOf(refs.front(), addressOf(refs.front(), channelCount), arguments[i + 1]));
    }
    // Each report is flushed as soon as it is made, so writes done before a later failure are
    // already shown.
    writeAssignments(link, assignments, [&](const WriteReport& report) {
        out << report.label << ": " << report.before << " -> " << report.after << "\n" << std::flush;
    });
}

} // namespace qlx8::cli
