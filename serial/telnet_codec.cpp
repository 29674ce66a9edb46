#include "serial/telnet_codec.h"

namespace qlx8::serial {

namespace {

using namespace telnet;

bool weOffer(std::uint8_t option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}

bool weAccept(std::uint8_t option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

} // namespace

std::string TelnetCodec::escape(std::string_view data) {
    std::string escaped;
    escaped.reserve(data.size());
    for (const char byte : data) {
        escaped.push_back(byte);
        if (static_cast<std::uint8_t>(byte) == kIac)
            escaped.push_back(byte);
    }
    return escaped;
}

std::string TelnetCodec::startNegotiation() {
    ours_[kOptionBinary] = OptionState::WantYes;
    ours_[kOptionComPort] = OptionState::WantYes;
    theirs_[kOptionBinary] = OptionState::WantYes;
    const std::uint8_t bytes[] = {kIac,          kWill, kOptionBinary, kIac,          kDo,
                                  kOptionBinary, kIac,  kWill,         kOptionComPort};
    return std::string(std::begin(bytes), std::end(bytes));
}

void TelnetCodec::decode(std::span<const std::uint8_t> received, std::string& data) {
    for (const std::uint8_t byte : received) {
        switch (state_) {
        case State::Data:
            if (byte == kIac)
                state_ = State::Command;
            else
                data.push_back(static_cast<char>(byte));
            break;
        case State::Command:
            if (byte == kIac) {
                data.push_back(static_cast<char>(byte));
                state_ = State::Data;
            } else if (byte >= kWill) {
                verb_ = byte;
                state_ = State::Option;
            } else if (byte == kSb) {
                state_ = State::Subnegotiation;
            } else {
                // NOP, go-ahead, break and the other one-byte commands mean nothing to the line.
                state_ = State::Data;
            }
            break;
        case State::Option:
            negotiate(verb_, byte);
            state_ = State::Data;
            break;
        case State::Subnegotiation:
            // The server's notices (its line state, the settings it took) are not needed:
            // the port reports a line's loss from the connection itself.
            if (byte == kIac)
                state_ = State::SubnegotiationCommand;
            break;
        case State::SubnegotiationCommand:
            // IAC IAC is a 0xFF inside the subnegotiation; IAC SE ends it.
            state_ = byte == kSe ? State::Data : State::Subnegotiation;
            break;
        }
    }
}

std::string TelnetCodec::takeReplies() {
    std::string replies;
    replies.swap(replies_);
    return replies;
}

// RFC 1143: a request is agreed to or refused once; the answer to our own request changes
// the state without a reply, so neither side answers an answer.
void TelnetCodec::negotiate(std::uint8_t verb, std::uint8_t option) {
    const bool forTheServer = verb == kWill || verb == kWont;
    const bool enable = verb == kWill || verb == kDo;
    OptionState& state = forTheServer ? theirs_[option] : ours_[option];
    const bool supported = forTheServer ? weAccept(option) : weOffer(option);
    const std::uint8_t agree = forTheServer ? kDo : kWill;
    const std::uint8_t refuse = forTheServer ? kDont : kWont;
    switch (state) {
    case OptionState::No:
        if (!enable)
            return;
        if (supported) {
            state = OptionState::Yes;
            reply(agree, option);
        } else {
            reply(refuse, option);
        }
        return;
    case OptionState::Yes:
        if (!enable) {
            state = OptionState::No;
            reply(refuse, option);
        }
        return;
    case OptionState::WantYes:
        state = enable ? OptionState::Yes : OptionState::No;
        return;
    }
}

void TelnetCodec::reply(std::uint8_t verb, std::uint8_t option) {
    replies_.push_back(static_cast<char>(kIac));
    replies_.push_back(static_cast<char>(verb));
    replies_.push_back(static_cast<char>(option));
}

} // namespace qlx8::serial
