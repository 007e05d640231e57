// Fault injection for tests: makes a unit's service answer with a chosen
// status instead of doing the request. Units are numbered as the engine
// numbers them: 00h-FFh BIOS drives, 100h-119h CD-ROM drive letters (A: to
// Z:), 200h-23Fh ASPI host adapter (bits 0-2) and target (bits 3-5).
//
// The status is the service's own: the BIOS AH status for BIOS drives
// (int 13h AH=02h, 03h, 04h and 05h take faults; the parameter and
// media-type calls do not), the MSCDEX error code (AL) for CD-ROM drives
// (AX=1508h), the SRB status byte for ASPI targets (execute requests; status
// 00h leaves the request pending for ever).
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

// The next `requests` data requests of `unit` fail with `status`.
void inject_fault(unsigned unit, uint8_t status, unsigned requests = 1);
// Every request of `unit` that touches 512-byte sector `sector` (counted
// from the start of the unit) fails with `status`: a bad sector.
void inject_sector_fault(unsigned unit, uint64_t sector, uint8_t status);
void clear_faults();

// For the services: the status a request of `count` 512-byte sectors from
// `first` should fail with, if any. Counts down a pending fault.
std::optional<uint8_t> take_fault(unsigned unit, uint64_t first, uint64_t count);

} // namespace pc
