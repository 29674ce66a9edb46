#pragma once

#include <cstdint>

namespace qlx8::service {

// The controller's secret-code registers.
inline constexpr std::uint16_t kChangeNumberRegister = 0x4640; // code number of a change entry
inline constexpr std::uint16_t kChangeValueRegister = 0x4641;  // its value; read: the dialogue state
inline constexpr std::uint16_t kUnlockNumberRegister = 0x4642; // code number of an unlock
inline constexpr std::uint16_t kUnlockValueRegister = 0x4643;  // its value; read: 1 unlocked, 0 locked
inline constexpr int kSecretCodeCount = 8;

// Scan steps of the secret block.
inline constexpr int kDialogueStateStep = 8;
inline constexpr int kUnlockResultStep = 10;
inline constexpr int kSecretCodesStep = 11;

// States of the controller's change dialogue.
inline constexpr std::uint16_t kConfirmState = 2;  // asks for the code again
inline constexpr std::uint16_t kAcceptedState = 3; // the change is stored
inline constexpr std::uint16_t kReEnterState = 4;  // the confirmation differed: start over

// A typed unlock or change number is code number x 10000 + code value.
inline constexpr int kCodeNumberFactor = 10000;

// The user numbers the secret codes 1 to 8 everywhere: in the lock box, in Change Secret and as
// the boxes Secret_1 to Secret_8. The controller takes that number as it is at the unlock
// register and counts its codes from 0 at the change register.
inline constexpr bool isCodeNumber(int number) {
    return number >= 1 && number <= kSecretCodeCount;
}
inline constexpr std::uint16_t unlockNumberWord(int codeNumber) {
    return static_cast<std::uint16_t>(codeNumber);
}
inline constexpr std::uint16_t changeNumberWord(int codeNumber) {
    return static_cast<std::uint16_t>(codeNumber - 1);
}

} // namespace qlx8::service
