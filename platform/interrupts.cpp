#include "platform/interrupts.h"

#include "platform/power.h"

#include <array>
#include <cstring>
#include <map>

namespace pc {
namespace {

struct service_table {
    std::array<service, 256> handlers;
    std::map<uint32_t, far_routine> far_routines; // by linear address
    uint16_t next_routine_offset = 0x1000;
    bool logging = false;
    std::vector<logged_request> log;
};

service_table& table()
{
    static service_table t;
    return t;
}

} // namespace

void install_service(uint8_t n, service handler)
{
    // Power-on first, so that it can't later replace a service installed here.
    power_on_once();
    table().handlers[n] = std::move(handler);
}

void int86x(uint8_t n, const registers& in, registers& out, segment_registers& sregs)
{
    // The machine powers on at its first use, which may come from a static
    // object's constructor before main().
    power_on_once();
    auto& t = table();
    registers entry = in;
    segment_registers sregs_entry = sregs;
    out = in;
    // The carry flag is an output: services set it on failure.
    out.x.flags &= uint16_t(~carry_flag);
    out.x.cflag = 0;
    if (t.handlers[n])
        t.handlers[n](out, sregs);
    if (out.x.cflag)
        out.x.flags |= carry_flag;
    out.x.cflag = (out.x.flags & carry_flag) ? 1 : 0;
    if (t.logging) {
        logged_request r{};
        r.what = logged_request::kind::interrupt;
        r.interrupt = n;
        r.in = entry;
        r.sregs_in = sregs_entry;
        r.out = out;
        t.log.push_back(std::move(r));
    }
}

far_ptr register_far_routine(far_routine routine)
{
    auto& t = table();
    // Routines sit at made-up addresses in the BIOS ROM segment, four bytes
    // apart, as a ROM's entry stubs would.
    far_ptr address{t.next_routine_offset, bios_rom_segment};
    t.next_routine_offset = uint16_t(t.next_routine_offset + 4);
    t.far_routines[linear_address(address)] = std::move(routine);
    return address;
}

void unregister_far_routine(far_ptr address) { table().far_routines.erase(linear_address(address)); }

bool far_call(far_ptr entry, far_ptr argument)
{
    power_on_once();
    auto& t = table();
    if (t.logging) {
        logged_request r{};
        r.what = logged_request::kind::far_call;
        r.entry = entry;
        r.argument = argument;
        if (const uint8_t* p = real_pointer(argument, 256))
            r.argument_bytes.assign(p, p + 256);
        t.log.push_back(std::move(r));
    }
    auto it = t.far_routines.find(linear_address(entry));
    if (it == t.far_routines.end())
        return false;
    // Copy: the routine may unregister itself.
    far_routine routine = it->second;
    routine(argument);
    return true;
}

void set_request_logging(bool on) { table().logging = on; }
const std::vector<logged_request>& request_log() { return table().log; }
void clear_request_log() { table().log.clear(); }

void reset_services()
{
    power_on_once();
    auto& t = table();
    for (auto& h : t.handlers)
        h = nullptr;
    t.far_routines.clear();
    t.next_routine_offset = 0x1000;
}

} // namespace pc
