#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace qlx8::serial {

// Failures of the serial port component carry a negative code and a message;
// the codes are the component's interface and the program shows their texts.
class SerialError : public std::runtime_error {
public:
    SerialError(int code, const std::string& message, std::string detail = {})
        : std::runtime_error(message), code_(code), detail_(std::move(detail)) {}
    int code() const noexcept { return code_; }
    // The underlying reason in plain words (device path, system error, hint), or empty.
    const std::string& detail() const noexcept { return detail_; }

private:
    int code_;
    std::string detail_;
};

// Name is a class name, which cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QLX8_SERIAL_ERROR(Name, Code, Text)                                                                  \
    class Name : public SerialError {                                                                        \
    public:                                                                                                  \
        static constexpr int kCode = (Code);                                                                 \
        explicit Name(std::string detail = {}) : SerialError((Code), (Text), std::move(detail)) {}           \
    };
// NOLINTEND(bugprone-macro-parentheses)

QLX8_SERIAL_ERROR(EPortNotFound, -2001, "Specified comport does not exist")
QLX8_SERIAL_ERROR(EPortNotOpen, -2007, "Device not open")
QLX8_SERIAL_ERROR(EPortInUse, -2008, "Device already open")
QLX8_SERIAL_ERROR(ENoPortChosen, -2011, "The PortNumber property of the serial port has not been set")
QLX8_SERIAL_ERROR(ENoFreeTimer, -5001, "No more trigger slots")
QLX8_SERIAL_ERROR(EBadTimerHandle, -5003, "Bad trigger handle")

#undef QLX8_SERIAL_ERROR

// Any other operating-system failure: the negated errno and the system's text,
// plus an optional detail (for example the device path or the refused setting).
class ESystemError : public SerialError {
public:
    ESystemError(int errnoValue, const std::string& message, std::string detail = {})
        : SerialError(-errnoValue, message, std::move(detail)) {}
};

} // namespace qlx8::serial
