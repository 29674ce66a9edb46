// A long run of the real transaction engine and scan schedule against the simulator's model on the
// in-memory port, in ASCII or RTU, with faults on one transaction in ten and random user edits:
// parameters, program uploads, keyed tune writes, secret-code write pairs and the settings word, after
// whose echo the link is closed and connected again with the new settings. Checks every decoded answer
// against the registers it belongs to and accounts for every edit: it ends in the controller or was
// refused by it or dropped at a reconnect (and reported so); anything else is lost.
// Usage: soak [--transactions N] [--seed S] [--mode ascii|rtu]
#include "device/parameter_catalogue.h"
#include "modbus/frame_codec.h"
#include "modbus/link_operations.h"
#include "modbus/scan_steps.h"
#include "modbus/transaction_engine.h"
#include "serial/tick_clock.h"
#include "service/tune_table.h"
#include "sim/in_memory_port.h"
#include "sim/settings_word.h"
#include "tests/support/recording_timer.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace qlx8;

enum class Fault { Drop, Corrupt, Split, WrongAddress, Noise, Late, Exception, Count };
constexpr std::array<std::string_view, static_cast<int>(Fault::Count)> kFaultNames = {
    "drop", "corrupt", "split", "wrong address", "noise", "late (past the time-out)", "exception answer"};

// Every decode is compared with the model's registers it claims to hold.
class CheckingEvents : public modbus::LinkEvents {
public:
    explicit CheckingEvents(sim::RegisterModel& model) : model_(model) {}

    void decode(int step, modbus::LinkState& link, const modbus::RegisterWords& words, int count) override {
        ++decodes;
        const modbus::ReadBlock block = modbus::readBlockOf(
            step, {link.channelCount, link.alternateCycle, link.alternatePhase, link.accessLevel});
        bool right = block.count == count;
        for (int i = 0; right && i < count; ++i)
            right = model_.peek(static_cast<std::uint16_t>(block.address + i)) ==
                    words[static_cast<std::size_t>(i)];
        if (!right) {
            ++wrongRegister;
            if (wrongRegister <= kShownWrongDecodes) {
                std::fprintf(stderr, "step %d count %d block %04X/%d:", step, count, block.address,
                             block.count);
                for (int i = 0; i < count; ++i)
                    std::fprintf(stderr, " %04X/%04X", words[i],
                                 *model_.peek(static_cast<std::uint16_t>(block.address + i)));
                std::fprintf(stderr, "\n");
            }
        }
    }

    void settingsWordAcknowledged() override { settingsWordEchoed = true; }
    void requestDisconnect() override { disconnectRequested = true; }

    std::uint64_t decodes = 0;
    std::uint64_t wrongRegister = 0;
    bool settingsWordEchoed = false;
    bool disconnectRequested = false;
    // The first wrong decodes are shown word by word (got/model).
    static constexpr std::uint64_t kShownWrongDecodes = 5;

private:
    sim::RegisterModel& model_;
};

struct Options {
    std::uint64_t transactions = 100000;
    std::uint32_t seed = 1;
    modbus::Mode mode = modbus::Mode::Ascii;
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: soak [--transactions N] [--seed S] [--mode ascii|rtu]\n");
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--transactions")
            options.transactions = std::strtoull(argv[i + 1], nullptr, 10);
        else if (name == "--seed")
            options.seed = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (name == "--mode" && std::string_view(argv[i + 1]) == "ascii")
            options.mode = modbus::Mode::Ascii;
        else if (name == "--mode" && std::string_view(argv[i + 1]) == "rtu")
            options.mode = modbus::Mode::Rtu;
        else
            usage();
    }
    if (argc % 2 == 0)
        usage();
    return options;
}

// A writable register of the catalogue and the words it takes.
struct EditTarget {
    std::uint16_t write;
    int minWord;
    int maxWord;
};

std::vector<EditTarget> editTargets() {
    std::vector<EditTarget> targets;
    for (const device::CatalogueEntry& entry : device::parameterCatalogue()) {
        if (!entry.writable())
            continue;
        for (int channel = 1; channel <= modbus::kMaxChannels; ++channel) {
            const auto address = device::addressOf(entry, channel, modbus::kMaxChannels);
            if (address && address->write != 0)
                targets.push_back({address->write, entry.minWord, entry.maxWord});
        }
    }
    return targets;
}

// What became of the edits of one register.
struct EditRecord {
    std::uint16_t lastEntered = 0;
    bool lastRefused = false;
};

class Soak {
public:
    explicit Soak(const Options& options)
        : options_(options), random_(options.seed), model_(sim::ModelConfig{}), server_(model_),
          port_(server_), events_(model_), targets_(editTargets()) {
        port_.OnTrigger = [this](std::uint16_t msg, std::uint16_t handle, std::uint16_t count) {
            engine_.SerialPort1Trigger(msg, handle, count);
        };
        sim::LineSettings line = model_.lineSettings();
        line.mode = options.mode;
        if (options.mode == modbus::Mode::Rtu)
            line.sevenDataBits = false;
        model_.poke(kSettingsWordRegister, sim::encodeSettings(line));
        // The unlock code the secret-code pairs open the controller with.
        model_.poke(kSecretCodesRegister, kUnlockCode);
        port_.setPortNumber(1);
        connect(line);
    }

    int run() {
        while (port_.sent().size() < options_.transactions) {
            const std::size_t sentBefore = port_.sent().size();
            if (chance(3))
                edit();
            tick();
            if (port_.sent().size() > sentBefore && chance(10))
                inject(static_cast<Fault>(pick(0, static_cast<int>(Fault::Count) - 1)));
            if (++ticks_ > options_.transactions * 200) {
                std::printf("hang: %zu transactions after %llu ticks\n", port_.sent().size(),
                            static_cast<unsigned long long>(ticks_));
                return 1;
            }
        }
        // The line is clean again: whatever still waits goes out.
        for (int i = 0; i < 20000 && (modbus::writesWaiting(link_) || link_.pairWriteActive); ++i)
            tick();
        return report();
    }

private:
    bool chance(int percent) { return pick(0, 99) < percent; }
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // What Connect does with the line settings the controller was given last.
    void connect(const sim::LineSettings& line) {
        settings_.mode = line.mode;
        settings_.stationAddress = static_cast<std::uint8_t>(line.stationAddress);
        settings_.baudIndex = line.baudIndex;
        port_.setBaud(line.baud());
        port_.setParity(line.parityIndex == 0   ? serial::Parity::None
                        : line.parityIndex == 1 ? serial::Parity::Even
                                                : serial::Parity::Odd);
        port_.setDataBits(line.sevenDataBits ? 7 : 8);
        port_.setStopBits(line.oneStopBit ? 1 : 2);
        port_.setOpen(true);
        modbus::timeoutTrigger(link_, port_);
        modbus::beginConnect(link_);
        modbus::linkOpened(link_);
        engine_.Timer1Tick();
    }

    // The settings word was echoed: the program closes the link, reporting the edits it had not written
    // yet, and the user connects again with the settings just written.
    void reconnect() {
        events_.disconnectRequested = false;
        for (const modbus::PendingWrite& write : link_.writes.waiting()) {
            edits_[write.address].lastRefused = true;
            ++droppedAtReconnect_;
        }
        if (link_.pairWriteActive)
            ++droppedAtReconnect_;
        modbus::dropUnsentWrites(link_);
        modbus::endLink(link_);
        port_.setOpen(false);
        ++reconnects_;
        connect(model_.lineSettings());
    }

    void tick() {
        const std::optional<modbus::PendingWrite> front =
            link_.writes.frontSent() ? link_.writes.front() : std::nullopt;
        const std::size_t queued = link_.writes.size();
        const bool programBefore = link_.programWriteActive;
        const bool pairBefore = link_.pairWriteActive;
        port_.advance(1);
        // Timer2 (the pause after a time-out) fires once its interval has passed in ticks.
        if (!timer2_.on)
            pauseTicks_ = 0;
        else if (++pauseTicks_ * serial::kTickLength >= timer2_.every) {
            pauseTicks_ = 0;
            engine_.Timer2Tick();
        }
        const bool refusedNow = engine_.counters().lastError.rfind("the controller refused", 0) == 0;
        if (front && link_.writes.size() < queued) {
            if (!refusedNow) {
                ++editsLanded_;
            } else {
                if (front->address != kReadOnlyRegister)
                    edits_[front->address].lastRefused = true;
                ++reportedNotWritten_;
            }
        }
        if (programBefore && !link_.programWriteActive) {
            if (refusedNow) {
                ++reportedNotWritten_;
            } else {
                programLanded_ = true;
                ++editsLanded_;
            }
        }
        if (pairBefore && !link_.pairWriteActive)
            ++(refusedNow ? reportedNotWritten_ : editsLanded_);
        if (std::exchange(events_.settingsWordEchoed, false))
            ++editsLanded_;
        engine_.resetCounters();
        if (events_.disconnectRequested)
            reconnect();
    }

    void edit() {
        if (chance(1) && !link_.programWriteActive) {
            uploadProgram();
            return;
        }
        if (chance(2)) {
            tuneEdit();
            return;
        }
        if (chance(1) && !link_.pairWriteActive) {
            secretPair();
            return;
        }
        if (pick(0, 999) < 3) {
            settingsWordEdit();
            return;
        }
        const EditTarget& target =
            targets_[static_cast<std::size_t>(pick(0, static_cast<int>(targets_.size()) - 1))];
        const auto word = static_cast<std::uint16_t>(pick(target.minWord, target.maxWord));
        queueEdit(target.write, word);
        edits_[target.write] = {word, false};
    }

    // Queues an edit; one that replaces a value still waiting (not yet on the wire) is counted as such.
    void queueEdit(std::uint16_t address, std::uint16_t word, bool keyed = false) {
        const auto& waiting = link_.writes.waiting();
        for (std::size_t i = link_.writes.frontSent() ? 1 : 0; i < waiting.size(); ++i) {
            if (waiting[i].address == address) {
                ++editsReplaced_;
                break;
            }
        }
        ++editsMade_;
        if (keyed)
            modbus::queueKeyedWrite(link_, address, word);
        else
            modbus::queueWrite(link_, address, word);
    }

    // A calibration value typed into the tune window (which stays open from its first edit on): the
    // engine sends the calibration key before it.
    void tuneEdit() {
        modbus::enterTuneMode(link_);
        const service::CalibrationField& field = service::kCalibrationFields[static_cast<std::size_t>(
            pick(0, static_cast<int>(service::kCalibrationFields.size()) - 1))];
        const auto word = static_cast<std::uint16_t>(pick(0, 9999));
        queueEdit(field.address, word, true);
        edits_[field.address] = {word, false};
        ++tuneEdits_;
    }

    // The secret-code screens' write pairs: the unlock code (sometimes a wrong one), or a new code for
    // one of the other seven, which the controller takes once it is unlocked and the code was entered
    // twice.
    void secretPair() {
        ++editsMade_;
        ++secretPairs_;
        if (chance(50)) {
            const std::uint16_t code = chance(80) ? kUnlockCode : static_cast<std::uint16_t>(pick(1, 9999));
            modbus::queuePairWrite(link_, {kSecretUnlockNumberRegister, 1},
                                   {kSecretUnlockValueRegister, code});
            return;
        }
        modbus::queuePairWrite(link_, {kSecretChangeNumberRegister, static_cast<std::uint16_t>(pick(1, 7))},
                               {kSecretChangeValueRegister, static_cast<std::uint16_t>(pick(1, 9999))});
    }

    // New line settings for the controller in the run's framing, station 1, with the settings
    // dialog's frame-length rules: 8 data bits with parity take one stop bit, 7 without take two.
    void settingsWordEdit() {
        sim::LineSettings line;
        line.mode = options_.mode;
        line.baudIndex = pick(0, 6);
        line.parityIndex = pick(0, 2);
        line.sevenDataBits = options_.mode == modbus::Mode::Ascii && chance(50);
        line.oneStopBit = line.sevenDataBits ? line.parityIndex != 0 : true;
        if (line.parityIndex == 0 && !line.sevenDataBits)
            line.oneStopBit = chance(50);
        const std::uint16_t word = sim::encodeSettings(line);
        if (link_.settingsWordPending)
            ++editsReplaced_;
        ++editsMade_;
        ++settingsWords_;
        modbus::queueSettingsWord(link_, word);
        edits_[kSettingsWordRegister] = {word, false};
    }

    void uploadProgram() {
        for (auto& pattern : program_.setValue)
            for (int& value : pattern)
                value = pick(-1999, 9999);
        for (auto& pattern : program_.execTime)
            for (int& value : pattern)
                value = pick(0, 9999);
        ++editsMade_;
        ++programUploads_;
        programLanded_ = false;
        modbus::startProgramWrite(link_);
    }

    void inject(Fault fault) {
        ++faults_[static_cast<std::size_t>(fault)];
        const bool rtu = options_.mode == modbus::Mode::Rtu;
        switch (fault) {
        case Fault::Drop:
            port_.dropNextReplies(1);
            break;
        case Fault::Corrupt:
            port_.corruptNextReply(static_cast<std::size_t>(pick(0, 20)));
            break;
        case Fault::Split:
            port_.splitNextReply(static_cast<std::size_t>(pick(2, 5)),
                                 static_cast<std::uint32_t>(pick(0, 2)));
            break;
        case Fault::WrongAddress:
            // A good answer from station 2.
            port_.injectInput(
                rtu ? modbus::asciiToRtu(kOtherStationAnswer) : std::string(kOtherStationAnswer), 1);
            break;
        case Fault::Noise: {
            std::string noise(static_cast<std::size_t>(pick(1, 40)), '\0');
            for (char& c : noise)
                c = static_cast<char>(pick(0, 255));
            port_.injectInput(noise, static_cast<std::uint32_t>(pick(0, 3)));
            break;
        }
        case Fault::Late:
            // Past the answer's time-out: the answer lands in the pause or drain that follows it.
            port_.delayNextReply(static_cast<std::uint32_t>(rtu ? pick(kRtuLateLow, kRtuLateHigh)
                                                                : pick(kAsciiLateLow, kAsciiLateHigh)));
            break;
        case Fault::Exception:
            // An edit of a register the controller does not take: it answers with an exception.
            ++refusableEdits_;
            queueEdit(kReadOnlyRegister, static_cast<std::uint16_t>(pick(0, 65535)));
            break;
        case Fault::Count:
            break;
        }
    }

    int report() {
        std::uint64_t landed = 0;
        // Every edit is accounted for: echoed, refused, replaced while it waited, or dropped at a reconnect.
        std::uint64_t lost =
            editsMade_ - editsLanded_ - reportedNotWritten_ - editsReplaced_ - droppedAtReconnect_;
        for (const auto& [address, record] : edits_) {
            if (model_.peek(address) == record.lastEntered)
                ++landed;
            else if (!record.lastRefused)
                ++lost;
        }
        if (programUploads_ > 0 && programLanded_) {
            for (int position = 0; position < modbus::kProgramWordCount; ++position) {
                const auto word = modbus::programWordAt(position, program_);
                if (word && model_.peek(word->registerAddress) != word->value) {
                    ++lost;
                    break;
                }
            }
        }
        const auto show = [](const char* what, std::uint64_t count) {
            std::printf("%-26s %llu\n", what, static_cast<unsigned long long>(count));
        };
        std::printf("seed %u, %s, %zu transactions, %llu ticks\n", options_.seed,
                    modbus::modeName(options_.mode).data(), port_.sent().size(),
                    static_cast<unsigned long long>(ticks_));
        for (std::size_t i = 0; i < kFaultNames.size(); ++i)
            std::printf("fault %-26s %llu\n", std::string(kFaultNames[i]).c_str(),
                        static_cast<unsigned long long>(faults_[i]));
        show("edits made", editsMade_);
        show("  of them tune (keyed)", tuneEdits_);
        show("  secret-code pairs", secretPairs_);
        show("  settings words", settingsWords_);
        show("  program uploads", programUploads_);
        show("edits landed (echoed)", editsLanded_);
        std::printf("edits replaced in the queue by a later edit of the same register %llu\n",
                    static_cast<unsigned long long>(editsReplaced_));
        std::printf("registers edited, holding the last value entered %llu\n",
                    static_cast<unsigned long long>(landed));
        show("edits reported not written", reportedNotWritten_);
        show("reconnects after a settings word", reconnects_);
        show("edits reported unwritten at a reconnect", droppedAtReconnect_);
        show("lost", lost);
        show("decodes", events_.decodes);
        show("wrong-register decodes", events_.wrongRegister);
        return lost == 0 && events_.wrongRegister == 0 ? 0 : 1;
    }

    static constexpr std::uint16_t kReadOnlyRegister = 0x4700;
    static constexpr std::uint16_t kSettingsWordRegister = 0x4820;
    static constexpr std::uint16_t kSecretChangeNumberRegister = 0x4640;
    static constexpr std::uint16_t kSecretChangeValueRegister = 0x4641;
    static constexpr std::uint16_t kSecretUnlockNumberRegister = 0x4642;
    static constexpr std::uint16_t kSecretUnlockValueRegister = 0x4643;
    static constexpr std::uint16_t kSecretCodesRegister = 0x4645;
    static constexpr std::uint16_t kUnlockCode = 1234;
    static constexpr std::string_view kOtherStationAnswer = ":0203020220D7\r\n";
    // The ASCII answer time-out is 36 ticks from the request leaving the wire, the pause after it 1 s;
    // in RTU the time-out is about two ticks at the usual rates and is followed by a drain as long.
    // At the slowest rates a few of these answers are still in time.
    static constexpr int kAsciiLateLow = 38;
    static constexpr int kAsciiLateHigh = 54;
    static constexpr int kRtuLateLow = 3;
    static constexpr int kRtuLateHigh = 4;

    Options options_;
    std::mt19937 random_;
    sim::RegisterModel model_;
    sim::ModbusServer server_;
    sim::InMemoryPort port_;
    modbus::LinkState link_;
    model::ProgramData program_;
    CheckingEvents events_;
    test_support::RecordingTimer timer1_{true};
    test_support::RecordingTimer timer2_;
    modbus::LinkSettings settings_;
    modbus::TransactionEngine engine_{link_, port_, events_, program_, timer1_, timer2_, settings_};
    std::vector<EditTarget> targets_;
    std::map<std::uint16_t, EditRecord> edits_;
    std::array<std::uint64_t, kFaultNames.size()> faults_{};
    std::uint64_t ticks_ = 0;
    int pauseTicks_ = 0;
    std::uint64_t editsMade_ = 0;
    std::uint64_t reportedNotWritten_ = 0;
    std::uint64_t editsLanded_ = 0;
    std::uint64_t editsReplaced_ = 0;
    std::uint64_t refusableEdits_ = 0;
    std::uint64_t programUploads_ = 0;
    std::uint64_t tuneEdits_ = 0;
    std::uint64_t secretPairs_ = 0;
    std::uint64_t settingsWords_ = 0;
    std::uint64_t reconnects_ = 0;
    std::uint64_t droppedAtReconnect_ = 0;
    bool programLanded_ = false;
};

} // namespace

int main(int argc, char** argv) {
    Soak soak(parseOptions(argc, argv));
    return soak.run();
}
