#include "sim/simulator.h"

#include "line/settings_word.h"
#include "line/station_list.h"
#include "sim/control_commands.h"

#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace qlx8::sim {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Measurement noise of the served present values, in tenths of a degree.
constexpr int kServedNoiseTenths = 1;
// Modbus fixes the RTU frame gap at 1.75 ms above 19200 bps.
constexpr std::chrono::microseconds kMinRtuSilence{1750};

ModelConfig modelConfig(const SimOptions& options) {
    ModelConfig config;
    config.channels = options.channels;
    config.level = options.level;
    config.line.mode = options.mode;
    config.line.sevenDataBits = options.mode == modbus::Mode::Ascii;
    config.line.baudIndex = line::baudIndexOf(options.baud).value_or(2);
    return config;
}

PlantConfig plantConfig(const SimOptions& options) {
    PlantConfig config;
    config.noiseTenths = kServedNoiseTenths;
    config.seed = options.seed;
    return config;
}

} // namespace

Simulator::Simulator(const SimOptions& options, const std::filesystem::path& portsDir,
                     const std::filesystem::path& controlPath)
    : options_(options),
      bus_(options.stations, modelConfig(options), plantConfig(options)), lineFaults_{.echo = options.echo},
      assembler_(options.mode) {
    openLine();
    if (options_.tcpPort || options_.modbusTcpPort)
        network_ = std::make_unique<NetworkServer>(
            NetworkServer::Listen{options_.tcpPort, options_.modbusTcpPort, options_.bindAddress},
            [this](const std::string& frame, modbus::Mode mode, Transport transport) {
                return answerNetwork(frame, mode, transport);
            });
    if (options_.com)
        link_ = std::make_unique<ComLink>(portsDir, *options_.com, line_.devicePath);
    control_ = std::make_unique<ControlServer>(controlPath, [this](std::string_view line) {
        ControlTarget target{bus_,
                             lineFaults_,
                             [this] { return vanish(); },
                             [this] { return replug(); },
                             [this] { return transportCounts(); },
                             [this] { return lineSettingsText(line_); }};
        return executeControl(line, target);
    });
}

void Simulator::openLine() {
    line_ = options_.device ? openDevice(*options_.device) : createPseudoTerminal();
}

std::string Simulator::startLine() const {
    std::string text = "qlx8-sim: serving " + line_.devicePath;
    if (options_.com)
        text += " as COM" + std::to_string(*options_.com);
    const std::string stations = line::stationListText(options_.stations);
    text += " (" + std::string(modbus::modeName(options_.mode)) +
            (options_.stations.size() > 1 ? ", stations " : ", address ") + stations + ", " +
            std::to_string(options_.channels) + " channels, level " + std::to_string(options_.level) + ")";
    // An IPv6 address goes in brackets before its port.
    const std::string host = options_.bindAddress.find(':') != std::string::npos
                                 ? "[" + options_.bindAddress + "]"
                                 : options_.bindAddress;
    if (network_ && network_->tcpPort())
        text += ", tcp " + host + ":" + std::to_string(*network_->tcpPort());
    if (network_ && network_->modbusTcpPort())
        text += ", modbus-tcp " + host + ":" + std::to_string(*network_->modbusTcpPort());
    return text + ", control " + control_->path().string();
}

std::vector<TimedChunk> Simulator::answerNetwork(const std::string& frame, modbus::Mode mode,
                                                 Transport transport) {
    if (lineFaults_.silent)
        return {};
    std::vector<TimedChunk> chunks = bus_.answer(frame, mode);
    ++transportCounts_[static_cast<std::size_t>(transport)];
    if (options_.pace && !chunks.empty())
        chunks.front().after += timeOnTheLine(frame, chunks, mode);
    return chunks;
}

// Paced, a reply over TCP comes as late as through a gateway or device server in front of a line
// at the settings word's speed: the request and the reply on the wire, in RTU each after its
// silence. A Modbus TCP frame goes on the line as RTU: the unit id and PDU, and a CRC.
std::chrono::microseconds Simulator::timeOnTheLine(const std::string& request,
                                                   const std::vector<TimedChunk>& reply,
                                                   modbus::Mode mode) const {
    const auto onTheLine = [mode](std::size_t bytes) {
        return mode == modbus::Mode::Tcp ? bytes - std::min(bytes, modbus::kMbapHeaderLength) + 2 : bytes;
    };
    std::size_t replyBytes = 0;
    for (const TimedChunk& chunk : reply)
        if (!chunk.repeat)
            replyBytes += chunk.bytes.size();
    auto time = bus_.lineSettings().wireTime(onTheLine(request.size())) +
                bus_.lineSettings().wireTime(onTheLine(replyBytes));
    if (mode != modbus::Mode::Ascii)
        time += 2 * rtuSilence();
    return time;
}

TransportCounts Simulator::transportCounts() const {
    TransportCounts counts;
    counts.requests = transportCounts_;
    if (network_)
        for (const Transport transport : {Transport::Tcp, Transport::ModbusTcp})
            counts.clients[static_cast<std::size_t>(transport)] = network_->clients(transport);
    return counts;
}

// Closing the master takes the slave device away, as pulling out a USB adapter does.
bool Simulator::vanish() {
    if (!line_.fd.valid())
        return false;
    line_ = SerialLine{};
    dropTraffic();
    return true;
}

void Simulator::dropTraffic() {
    assembler_ = RequestAssembler(bus_.lineSettings().mode);
    outgoing_.clear();
    echoes_.clear();
    writeBuffer_.clear();
    lineHeldBack_.clear();
    const auto now = Clock::now();
    lastReplyEnd_ = std::min(lastReplyEnd_, now);
    echoEnd_ = std::min(echoEnd_, now);
}

bool Simulator::replug() {
    if (line_.fd.valid())
        return false;
    try {
        openLine();
        if (link_)
            link_->retarget(line_.devicePath);
    } catch (const std::exception&) {
        line_ = SerialLine{};
        return false;
    }
    return true;
}

std::chrono::microseconds Simulator::rtuSilence() const {
    if (!options_.pace)
        return kPtyRtuSilence;
    const auto threeAndAHalfCharacters = bus_.lineSettings().wireTime(7) / 2;
    return std::max(threeAndAHalfCharacters, kMinRtuSilence);
}

void Simulator::run(int stopFd) {
    // The loop's waits end when a paced reply is due; without this the kernel may let them run
    // up to 50 µs long, a per cent of a transaction at 115200 baud.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    plantTime_ = Clock::now();
    std::vector<pollfd> fds;
    for (;;) {
        const auto now = Clock::now();
        const auto elapsed = duration_cast<milliseconds>(now - plantTime_);
        bus_.advance(elapsed);
        plantTime_ += elapsed;

        if (assembler_.mode() == modbus::Mode::Rtu && assembler_.pending() &&
            now - lastInput_ >= rtuSilence()) {
            if (const auto frame = assembler_.silence())
                handleFrame(*frame, modbus::Mode::Rtu, lastInput_, now);
        }
        releaseDue(now);
        writePending();
        if (network_) {
            network_->setLineMode(bus_.lineSettings().mode);
            network_->releaseDue(now);
        }

        fds.clear();
        fds.push_back({stopFd, POLLIN, 0});
        const bool watchLine = line_.fd.valid() && now >= lineRetryAt_;
        if (watchLine)
            fds.push_back(
                {line_.fd.get(), static_cast<short>(POLLIN | (writeBuffer_.empty() ? 0 : POLLOUT)), 0});
        const bool watchCloses = line_.closeWatch.valid();
        if (watchCloses)
            fds.push_back({line_.closeWatch.get(), POLLIN, 0});
        const std::size_t controlFirst = fds.size();
        control_->appendPollFds(fds);
        const std::size_t networkFirst = fds.size();
        if (network_)
            network_->appendPollFds(fds);

        auto wake = now + kPlantStep;
        if (const auto deadline = nextDeadline(now))
            wake = std::min(wake, *deadline);
        // To the microsecond: a paced reply is held for its time on the wire, not up to a
        // millisecond more, which at 115200 baud would be a fifth of a transaction.
        const auto wait = std::max(std::chrono::nanoseconds(0), wake - now);
        const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                               static_cast<long>(wait.count() % 1'000'000'000)};
        if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "poll");
        if (fds[0].revents != 0)
            return;
        const bool lineReady = watchLine && fds[1].revents != 0;
        if (lineReady || (watchCloses && fds[controlFirst - 1].revents != 0))
            readLine(Clock::now());
        control_->onPoll(std::span<const pollfd>(fds).subspan(controlFirst, networkFirst - controlFirst));
        if (network_)
            network_->onPoll(std::span<const pollfd>(fds).subspan(networkFirst), Clock::now());
    }
}

std::optional<Simulator::Clock::time_point> Simulator::nextDeadline(Clock::time_point now) const {
    std::optional<Clock::time_point> deadline;
    const auto earliest = [&](Clock::time_point t) { deadline = deadline ? std::min(*deadline, t) : t; };
    if (!outgoing_.empty())
        earliest(outgoing_.front().due);
    if (!echoes_.empty())
        earliest(echoes_.front().due);
    if (assembler_.mode() == modbus::Mode::Rtu && assembler_.pending())
        earliest(lastInput_ + rtuSilence());
    if (line_.fd.valid() && lineRetryAt_ > now)
        earliest(lineRetryAt_);
    if (network_)
        if (const auto due = network_->nextDeadline())
            earliest(*due);
    return deadline;
}

// Reads what the program sent, then looks whether it closed the line. A close seen then came after
// what was read, unless a session opened the line again since: then what was read may be the new
// session's, which a device server opening the line for its next client sends at once, and it is
// taken. End of file, a hang-up or EIO mean nobody holds the other side (only possible when
// serving an existing device); poll would report that at once again, so the line is left alone for
// a while instead of spinning.
void Simulator::readLine(Clock::time_point now) {
    std::string bytes;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(line_.fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (n < 0 && errno != EAGAIN))
            lineRetryAt_ = now + kLineRetry;
        break;
    }
    if (line_.closeWatch.valid()) {
        if (const SessionNotices notices = takeSessionNotices(line_); notices.closed) {
            endSession();
            if (!notices.reopened)
                bytes.clear();
        }
    }
    if (bytes.empty())
        return;
    lastInput_ = now;
    takeRequests(bytes, now);
}

bool Simulator::answering() const {
    return !writeBuffer_.empty() ||
           std::any_of(outgoing_.begin(), outgoing_.end(), [](const Scheduled& s) { return !s.repeat; });
}

// The adapter hears the line, not the controller: the echo comes whether or not the controller
// listens, understands or answers. Paced, each byte comes back when it has gone out, one after
// the other from when the program sent it.
void Simulator::echo(std::string_view bytes, Clock::time_point now) {
    if (!lineFaults_.echo || echoes_.size() >= kMaxPendingOutput)
        return;
    if (!options_.pace) {
        echoes_.push_back({now, std::string(bytes)});
        return;
    }
    const auto start = std::max(now, echoEnd_);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        echoEnd_ = start + bus_.lineSettings().wireTime(i + 1);
        echoes_.push_back({echoEnd_, std::string(1, bytes[i])});
    }
}

// While a reply is going out the port does not listen: those bytes are lost, and so is the
// rest of a burst after the request that is being answered. A silent controller hears nothing.
void Simulator::takeRequests(std::string_view bytes, Clock::time_point now) {
    const bool deaf = lineFaults_.silent || answering();
    echo(bytes, now);
    if (deaf)
        return;
    const modbus::Mode mode = bus_.lineSettings().mode;
    assembler_.setMode(mode);
    for (const std::string& frame : assembler_.feed(bytes)) {
        handleFrame(frame, mode, now, now);
        if (answering()) {
            assembler_ = RequestAssembler(mode);
            return;
        }
    }
}

void Simulator::handleFrame(const std::string& frame, modbus::Mode mode, Clock::time_point arrived,
                            Clock::time_point now) {
    std::vector<TimedChunk> chunks = bus_.answer(frame, mode);
    ++transportCounts_[static_cast<std::size_t>(Transport::Line)];
    // Nobody answered: the line stays free for the next request.
    if (chunks.empty())
        return;
    // One thing at a time on the wire: the reply follows the echo and the copy of an earlier
    // duplicated reply.
    auto due = std::max({now, lastReplyEnd_, echoEnd_});
    if (options_.pace) {
        // In RTU a frame starts only after 3.5 characters of silence: the request no sooner
        // after the last reply, the reply no sooner after the request.
        auto requestStart = arrived;
        if (mode == modbus::Mode::Rtu)
            requestStart = std::max(
                requestStart, std::chrono::time_point_cast<Clock::duration>(lastReplyEnd_ + rtuSilence()));
        auto requestEnd = requestStart + bus_.lineSettings().wireTime(frame.size());
        if (mode == modbus::Mode::Rtu)
            requestEnd += rtuSilence();
        due = std::max(due, std::chrono::time_point_cast<Clock::duration>(requestEnd));
    }
    joinHeldBack(chunks, lineHeldBack_);
    for (TimedChunk& chunk : chunks) {
        due += chunk.after;
        if (options_.pace)
            due += bus_.lineSettings().wireTime(chunk.bytes.size());
        outgoing_.push_back({due, std::move(chunk.bytes), chunk.repeat});
    }
    lastReplyEnd_ = due;
    // The reply starts at once, not at the next turn of the loop.
    releaseDue(now);
    writePending();
}

// The program closed the line: replies still on their way, in the simulator or in the
// pseudo-terminal, are not kept for whoever opens it next.
void Simulator::endSession() {
    dropTraffic();
    ::tcflush(line_.slaveKeeper.get(), TCIFLUSH);
}

void Simulator::releaseDue(Clock::time_point now) {
    for (;;) {
        // Of an echo and a reply due at once, the echo was on the line first.
        const bool echoFirst =
            !echoes_.empty() && (outgoing_.empty() || echoes_.front().due <= outgoing_.front().due);
        std::deque<Scheduled>& queue = echoFirst ? echoes_ : outgoing_;
        if (queue.empty() || queue.front().due > now)
            return;
        if (writeBuffer_.size() + queue.front().bytes.size() <= kMaxPendingOutput)
            writeBuffer_ += queue.front().bytes;
        queue.pop_front();
    }
}

void Simulator::writePending() {
    while (!writeBuffer_.empty() && line_.fd.valid()) {
        const ssize_t n = ::write(line_.fd.get(), writeBuffer_.data(), writeBuffer_.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            // Nobody is there to hear it.
            writeBuffer_.clear();
            return;
        }
        writeBuffer_.erase(0, static_cast<std::size_t>(n));
    }
}

} // namespace qlx8::sim
