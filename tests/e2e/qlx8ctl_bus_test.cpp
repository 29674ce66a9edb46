// qlx8ctl against a line of several controllers: the simulator's stations 1, 2, 5 and 17 over a
// pseudo-terminal, every other address silent.
#include "tests/e2e/qlx8ctl_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace qlx8 {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kSetValue = 0x4708; // sv.1
const std::vector<int> kStations{1, 2, 5, 17};

class Qlx8ctlBus : public Qlx8ctl {
protected:
    Qlx8ctlBus() {
        startSim({"--stations", "1,2,5,17", "--mode", "rtu"});
        // A silent address costs its time-out on every attempt: short ones keep a sweep of 1-20 short.
        connection_.insert(connection_.end(), {"--mode", "rtu", "--timeout", "0.3", "--retries", "1"});
        // Each controller holds a set value of its own: its address (tenths: address times ten).
        for (const int station : kStations)
            setValueOf(station, station * 10);
    }

    void setValueOf(int station, int tenths) {
        ASSERT_EQ(control("station " + std::to_string(station) + " set " + std::to_string(kSetValue) + " " +
                          std::to_string(tenths)),
                  "ok");
    }
    int setValueOf(int station) {
        const std::string reply =
            control("station " + std::to_string(station) + " get " + std::to_string(kSetValue));
        return std::stoi(reply.substr(3));
    }
};

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// backup of 1-20 writes one file for each station that answers, named by its address and the
// name the desktop program keeps for it, records its station in it, and names the silent ones
// with status 4; each file restores onto its own station, onto another only when told, and nothing
// is written when refused; diff compares each station with its own file.
TEST_F(Qlx8ctlBus, BackupOfARangeGivesOneFileAStationThatRestoresOnlyOntoItsOwn) {
    fs::create_directories(file("config/qlx8-setup"));
    std::ofstream(file("config/qlx8-setup/stations"))
        << "station COM" << kSimPort << " 17 Kiln 2\nstation COM9 5 Elsewhere\n";
    const fs::path folder = file("line/backups");
    const std::map<int, std::string> names{{1, "station-001.json"},
                                           {2, "station-002.json"},
                                           {5, "station-005.json"},
                                           {17, "station-017-Kiln_2.json"}};
    const Outcome backup = run({"backup", "--address", "1-20", folder.string()});
    EXPECT_EQ(backup.status(), 4) << backup.output;
    EXPECT_NE(backup.output.find("Saved 4 of 20 stations to " + folder.string()), std::string::npos)
        << backup.output;
    EXPECT_NE(backup.output.find("No backup of station(s) 3,4,6-16,18-20"), std::string::npos)
        << backup.output;
    EXPECT_NE(backup.output.find("station 3: no answer from station 3"), std::string::npos) << backup.output;
    ASSERT_EQ(filesIn(folder), (std::vector<std::string>{"station-001.json", "station-002.json",
                                                         "station-005.json", "station-017-Kiln_2.json"}));
    for (const int station : kStations) {
        const std::string name = (folder / names.at(station)).string();
        const nlohmann::json saved = nlohmann::json::parse(readFile(name));
        EXPECT_EQ(saved["station"], station) << name;
        const auto sv1 = std::ranges::find_if(saved["parameters"], [](const nlohmann::json& p) {
            return p["name"] == "sv" && p["channel"] == 1;
        });
        ASSERT_NE(sv1, saved["parameters"].end()) << name;
        EXPECT_EQ((*sv1)["value"], std::to_string(station) + ".0") << name;
    }

    // Every station changed; each file puts back its own station only.
    for (const int station : kStations)
        setValueOf(station, 999);
    const Outcome differs = run({"diff", "--address", "1,2", folder.string()});
    EXPECT_EQ(differs.status(), 1) << differs.output;
    EXPECT_EQ(lines(differs.output),
              (std::vector<std::string>{"station 1: sv.1: 1.0 (file) / 99.9 (controller)",
                                        "station 2: sv.1: 2.0 (file) / 99.9 (controller)"}));
    const std::string fifth = (folder / "station-005.json").string();
    const Outcome refused = run({"restore", fifth, "--address", "2", "--journal", file("refused.json")});
    EXPECT_EQ(refused.status(), 2) << refused.output;
    EXPECT_NE(refused.output.find(fifth + " holds the settings of station 5, and --address names station 2; "
                                          "nothing is written"),
              std::string::npos)
        << refused.output;
    EXPECT_FALSE(fs::exists(file("refused.json")));
    EXPECT_EQ(setValueOf(2), 999);
    for (const int station : kStations) {
        const std::string own = (folder / names.at(station)).string();
        const Outcome restored = run({"restore", own, "--address", std::to_string(station), "--journal",
                                      file("journal-" + std::to_string(station) + ".json")});
        ASSERT_EQ(restored.status(), 0) << restored.output;
        EXPECT_EQ(setValueOf(station), station * 10);
    }
    const Outcome same = run({"diff", "--address", "1,2,5,17", folder.string()});
    EXPECT_EQ(same.status(), 0) << same.output;
    EXPECT_EQ(lines(same.output).size(), 4u) << same.output;

    // Told, a station takes another's settings; its journal names the station it was written to.
    const Outcome other =
        run({"restore", fifth, "--address", "2", "--other-station", "--journal", file("j.json")});
    ASSERT_EQ(other.status(), 0) << other.output;
    EXPECT_EQ(setValueOf(2), 50);
    EXPECT_EQ(nlohmann::json::parse(readFile(file("j.json")))["station"], 2);
    const Outcome oneFile = run({"diff", "--address", "2,5", fifth});
    EXPECT_EQ(oneFile.status(), 0) << oneFile.output;
    EXPECT_EQ(lines(oneFile.output),
              (std::vector<std::string>{"Station 2 matches " + fifth, "Station 5 matches " + fifth}));

    // Anything but a folder at the name is refused before a station is read, and left as it was.
    std::ofstream(file("taken")) << "mine\n";
    const Outcome notFolder = run({"backup", "--address", "1,2", file("taken")});
    EXPECT_EQ(notFolder.status(), 6) << notFolder.output;
    EXPECT_NE(notFolder.output.find("it is not a folder but a file"), std::string::npos) << notFolder.output;
    EXPECT_EQ(readFile(file("taken")), "mine\n");
}

// get over several stations prints a row of each station that answered; a silent station and two
// controllers answering at one address (a garbled frame) are named on standard error and give
// status 4, and no value of theirs is printed.
TEST_F(Qlx8ctlBus, GetPrintsEachStationThatAnsweredAndNamesTheOthers) {
    const Outcome table = run({"get", "sv.1", "unit", "--address", "1,3,5"});
    EXPECT_EQ(table.status(), 4) << table.output;
    const std::vector<std::string> shown = lines(table.output);
    ASSERT_EQ(shown.size(), 4u) << table.output;
    EXPECT_EQ(shown[0].rfind("qlx8ctl: station 3: no answer from station 3", 0), 0u) << table.output;
    EXPECT_EQ(shown[1], "STATION  sv.1  unit");
    EXPECT_EQ(shown[2], "1        1.0   C");
    EXPECT_EQ(shown[3], "5        5.0   C");

    ASSERT_EQ(control("station 5 address 2"), "ok");
    const Outcome json = run({"get", "--json", "sv.1", "--address", "1,2,17"});
    EXPECT_EQ(json.status(), 4) << json.output;
    EXPECT_NE(json.output.find("qlx8ctl: station 2: "), std::string::npos) << json.output;
    const std::size_t open = json.output.find('[');
    ASSERT_NE(open, std::string::npos) << json.output;
    const nlohmann::json stations =
        nlohmann::json::parse(json.output.substr(open, json.output.rfind(']') + 1 - open));
    ASSERT_EQ(stations.size(), 2u) << json.output;
    const std::map<int, std::string> values{
        {stations[0]["station"].get<int>(), stations[0]["parameters"][0]["value"]},
        {stations[1]["station"].get<int>(), stations[1]["parameters"][0]["value"]}};
    EXPECT_EQ(values, (std::map<int, std::string>{{1, "1.0"}, {17, "17.0"}}));
}

// monitor over several stations writes a row for each station every cycle, the station second.
TEST_F(Qlx8ctlBus, MonitorRowsCarryTheirStation) {
    const Outcome monitor = run(
        {"monitor", "--address", "2,5,17", "--interval", "0.2", "--duration", "1", "--csv", file("bus.csv")});
    ASSERT_EQ(monitor.status(), 0) << monitor.output;
    const std::vector<std::string> rows = lines(readFile(file("bus.csv")));
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0].rfind("time,station,pv.1 (°C),sv.1 (°C),", 0), 0u) << rows[0];
    ASSERT_EQ((rows.size() - 1) % 3, 0u) << "whole cycles only";
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const int station = std::vector<int>{2, 5, 17}[(i - 1) % 3];
        const std::vector<std::string> fields = [&] {
            std::vector<std::string> cells;
            std::istringstream in(rows[i]);
            for (std::string cell; std::getline(in, cell, ',');)
                cells.push_back(cell);
            return cells;
        }();
        ASSERT_GT(fields.size(), 3u) << rows[i];
        EXPECT_EQ(fields[1], std::to_string(station)) << rows[i];
        EXPECT_EQ(fields[3], std::to_string(station) + ".0")
            << "sv.1 of station " << station << ": " << rows[i];
    }
}

// probe over a list, once a station answers, asks every address of it at that line setting and
// lists all that answered; two controllers at one address are a collision there, never a controller.
TEST_F(Qlx8ctlBus, ProbeOverAListListsEveryStationAndACollisionAsOne) {
    ASSERT_EQ(control("station 5 address 2"), "ok");
    const Outcome probe = run({"probe", "--json", "--address", "1-6,17"});
    ASSERT_EQ(probe.status(), 0) << probe.output;
    const nlohmann::json found = nlohmann::json::parse(probe.output);
    EXPECT_EQ(found["settings"], "RTU 9600 8N1") << probe.output;
    ASSERT_EQ(found["stations"].size(), 3u) << probe.output;
    const nlohmann::json& first = found["stations"][0];
    EXPECT_EQ(first["address"], 1);
    EXPECT_EQ(first["found"], "controller");
    EXPECT_EQ(first["firmware"], "2.20");
    EXPECT_EQ(first["channels"], 8);
    EXPECT_EQ(first["present-values"].size(), 8u);
    EXPECT_EQ(found["stations"][1], (nlohmann::json{{"address", 2}, {"found", "collision"}})) << probe.output;
    EXPECT_EQ(found["stations"][2]["address"], 17);
    EXPECT_EQ(found["stations"][2]["found"], "controller");
}

} // namespace
} // namespace qlx8
