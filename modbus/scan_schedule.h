#pragma once

#include "modbus/link_state.h"
#include "modbus/request_builder.h"

#include <optional>
#include <string>

namespace qlx8::modbus {

// Which flow a write belongs to; its echo is handled accordingly.
enum class WriteKind { Queued, SettingsWord, PairFirst, PairSecond, TuneUnlock, ProgramWord, Job };

// The next transaction the schedule asks for.
struct Outgoing {
    Request request;
    std::optional<WriteKind> write; // empty for a read
    std::string diagnostic;         // "Read iScanStep = 5", "Write iScanStep = 5"
    // The scan step a read belongs to: its answer is decoded by it even when the
    // step was moved meanwhile (by "Read Setting", say).
    int step = 0;
    bool job = false; // the front of the link's jobs
    // A job's own station, another controller than the one the scan polls.
    std::optional<std::uint8_t> station{};
    bool surveying = false;  // a job asking who answers: silence is given up without a hold
    bool background = false; // a job that counts against the background share
};

inline constexpr std::uint16_t kSettingsWordRegister = 0x4820;
inline constexpr std::uint16_t kTuneUnlockRegister = 0x47F1;
inline constexpr std::uint16_t kTuneUnlockValue = 0x5A3C;

// Chooses what to send after every finished transaction: a pending write
// first, else a waiting job (never two in a row, so polling goes on around
// them; a background job only within the link's background share), else the
// read of the next scan step, walking the step table by the flags in the link
// state.
class ScanSchedule {
public:
    ScanSchedule(LinkState& link, const model::ProgramData& program) : link_(link), program_(program) {}

    // Moves the scan on and returns the transaction to send next.
    Outgoing next();
    // The read of the current step, without moving on (the first poll after connecting).
    Outgoing readOfCurrentStep() const;

private:
    std::optional<Outgoing> pendingWrite();
    void requestRereadAfterWrite();
    void advanceReadStep();
    Outgoing jobOf(const LinkJob& job);

    LinkState& link_;
    const model::ProgramData& program_;
    bool jobSentLast_ = false;
};

} // namespace qlx8::modbus
