/*
 * Holds test faults in one function-local table: counted faults that a unit's next requests take,
 * and bad sectors that stay until clear_faults. take_fault consults counted faults first, then bad
 * sectors overlapping the request.
 */
#include "platform/faults.h"

#include <vector>

namespace pc {
namespace {

struct pending_fault {
    unsigned unit;
    uint8_t status;
    unsigned remaining;
};
struct sector_fault {
    unsigned unit;
    uint64_t sector;
    uint8_t status;
};
struct fault_table {
    std::vector<pending_fault> pending;
    std::vector<sector_fault> sectors;
};

fault_table& faults()
{
    static fault_table t;
    return t;
}

} // namespace

void inject_fault(unsigned unit, uint8_t status, unsigned requests)
{
    // A count of 0 adds nothing, since take_fault would otherwise decrement it below zero.
    if (requests > 0)
        faults().pending.push_back({unit, status, requests});
}

void inject_sector_fault(unsigned unit, uint64_t sector, uint8_t status)
{
    faults().sectors.push_back({unit, sector, status});
}

void clear_faults()
{
    faults().pending.clear();
    faults().sectors.clear();
}

std::optional<uint8_t> take_fault(unsigned unit, uint64_t first, uint64_t count)
{
    auto& t = faults();
    // The earliest injected fault of this unit wins; it is erased once its count runs out.
    for (auto it = t.pending.begin(); it != t.pending.end(); ++it) {
        if (it->unit != unit)
            continue;
        uint8_t status = it->status;
        if (--it->remaining == 0)
            t.pending.erase(it);
        return status;
    }
    for (const auto& f : t.sectors)
        if (f.unit == unit && f.sector >= first && f.sector - first < count)
            return f.status;
    return std::nullopt;
}

} // namespace pc
