// A back end that stores a device's bytes: an image file, a host block
// device, a Linux floppy, CD-ROM or SCSI-generic device. The services above
// (BIOS disk, MSCDEX, ASPI) translate their requests into byte ranges here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/image_container.h"

namespace pc {

class block_device {
public:
    virtual ~block_device() = default;
    block_device() = default;
    block_device(const block_device&) = delete;
    block_device& operator=(const block_device&) = delete;

    virtual uint64_t size_bytes() const = 0;
    virtual bool read_only() const = 0;
    // True when writing [offset, offset + length) is refused because that
    // part is read-only (a write-protected medium, a synthesized map).
    virtual bool range_read_only(uint64_t offset, uint64_t length) const { return read_only(); }
    // Both fail (false) on an I/O error or when the range leaves the device;
    // they never touch bytes outside it.
    virtual bool read(uint64_t offset, std::span<uint8_t> out) = 0;
    virtual bool write(uint64_t offset, std::span<const uint8_t> in) = 0;
    // Low-level format of one diskette track (Linux floppy driver); image
    // back ends fill the track's sectors with `fill`. Returns false when the
    // device can't format.
    virtual bool format_track(unsigned cylinder, unsigned head, unsigned sectors_per_track,
                              unsigned heads, uint8_t fill);
    // Flushes pending writes to the host, and brings what the back end
    // keeps about the bytes up to date (a DiskCopy 4.2 image's checksums).
    virtual bool flush() { return true; }
    // The part of flush() that is safe to do from a signal handler that
    // ends the program: only where the back end is not in the middle of a
    // request, and without allocating memory. Nothing for most back ends.
    virtual void flush_at_signal() {}
    virtual std::string describe() const = 0;
    // What holds the bytes and why writes are refused, for the front ends.
    virtual image_container container() const;
};

// Opens an image file (or host block device) read-write, or read-only when
// asked or when the file can't be opened for writing, and locks it
// (host_lock.h: exclusive for writing, shared for reading). nullptr and
// `error` set when it can't be opened at all, or when another program holds
// it ("PATH is in use by another program").
std::unique_ptr<block_device> open_image(const std::string& path, bool read_only, std::string& error);

} // namespace pc
