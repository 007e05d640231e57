// Software interrupts and far calls of the stand-in PC.
//
// A service is a handler for one interrupt number that reads and writes the
// register blocks, as the BIOS, DOS or MSCDEX would. int86x() raises an
// interrupt: an interrupt with no service installed returns the registers
// unchanged, as an IRET stub would. Far calls (the ASPI manager's entry point,
// an int 24h handler the program installs) go to callbacks registered at
// made-up far addresses in the BIOS ROM segment.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/memory.h"
#include "platform/registers.h"

namespace pc {

using service = std::function<void(registers&, segment_registers&)>;

// Installs (or with an empty function removes) the service for interrupt `n`.
void install_service(uint8_t n, service handler);

// Raises interrupt `n`: copies `in` to `out`, runs the service on `out` and
// `sregs`, and keeps cflag consistent with the carry bit of flags.
void int86x(uint8_t n, const registers& in, registers& out, segment_registers& sregs);
inline void int86x(uint8_t n, registers& r, segment_registers& s) { int86x(n, r, r, s); }

// A far-callable routine taking one far pointer argument (pushed by the
// caller, removed by the caller afterwards: the C calling convention).
using far_routine = std::function<void(far_ptr argument)>;

// Registers a routine and returns the far address that calls it.
far_ptr register_far_routine(far_routine routine);
void unregister_far_routine(far_ptr address);

// Calls the routine at `entry` with one far pointer argument. Returns false
// when nothing is registered there (a real PC would crash; we refuse).
bool far_call(far_ptr entry, far_ptr argument);

// Request log: every int86x and far_call, in order, as the program issued it
// (registers on entry, and a copy of the first 256 bytes at the far-call
// argument). Off by default; tests switch it on to check request patterns.
struct logged_request {
    enum class kind { interrupt, far_call } what;
    uint8_t interrupt;     // for interrupts
    registers in;          // registers on entry (interrupts)
    segment_registers sregs_in;
    far_ptr entry;         // for far calls
    far_ptr argument;      // for far calls
    std::vector<uint8_t> argument_bytes; // for far calls: 256 bytes at argument
    registers out;         // registers on return (interrupts)
};
void set_request_logging(bool on);
const std::vector<logged_request>& request_log();
void clear_request_log();

// Removes every service and far routine (tests start from a bare machine).
void reset_services();

} // namespace pc
