#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qlx8::serial {

// The telnet bytes a COM port server speaks (RFC 854, 855 and 2217).
namespace telnet {
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kOptionBinary = 0;
inline constexpr std::uint8_t kOptionSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptionComPort = 44;
} // namespace telnet

// Telnet as a COM port client speaks it: the line's bytes pass unchanged in binary mode both
// ways, 0xFF doubled on the way out; on the way in IAC IAC is one 0xFF, and commands, option
// negotiation and subnegotiations (IAC SB ... IAC SE) are taken out, also when a read ends in
// the middle of one. Options are negotiated as RFC 1143 has it, so a request is answered once
// and an answer is never answered again: we offer binary transmission, the COM port option and
// suppressed go-ahead (the stream is full duplex), accept binary transmission and suppressed
// go-ahead from the server and refuse everything else.
// Not synchronised: one thread at a time.
class TelnetCodec {
public:
    // The line's bytes as they go out: every 0xFF doubled.
    static std::string escape(std::string_view data);

    // What the client asks at the start: WILL and DO binary transmission, WILL COM-PORT-OPTION.
    std::string startNegotiation();

    // Takes the bytes that came from the server: the line's bytes are appended to `data`,
    // answers to its negotiation to what takeReplies() returns.
    void decode(std::span<const std::uint8_t> received, std::string& data);
    // The answers collected since the last call, to be sent as they are.
    std::string takeReplies();

    // Whether the option is on for our side (after DO) or for the server's (after WILL).
    bool weDo(std::uint8_t option) const { return ours_[option] == OptionState::Yes; }
    bool serverDoes(std::uint8_t option) const { return theirs_[option] == OptionState::Yes; }
    // Whether we asked to turn the option on for our side and have no answer yet.
    bool weAsk(std::uint8_t option) const { return ours_[option] == OptionState::WantYes; }

private:
    enum class OptionState : std::uint8_t { No, Yes, WantYes };
    enum class State : std::uint8_t { Data, Command, Option, Subnegotiation, SubnegotiationCommand };

    void negotiate(std::uint8_t verb, std::uint8_t option);
    void reply(std::uint8_t verb, std::uint8_t option);

    State state_ = State::Data;
    std::uint8_t verb_ = 0; // WILL, WONT, DO or DONT while its option byte is awaited
    std::array<OptionState, 256> ours_{};
    std::array<OptionState, 256> theirs_{};
    std::string replies_;
};

} // namespace qlx8::serial
