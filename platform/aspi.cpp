// The ASPI manager: "SCSIMGR$" and the entry point that executes SCSI
// Request Blocks for host adapter 0. Requests complete before the call
// returns (no posting); an injected status 00h leaves one pending.
#include "platform/aspi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/byte_order.h"
#include "platform/dos.h"
#include "platform/faults.h"
#include "platform/interrupts.h"
#include "platform/machine_state.h"

namespace pc {
namespace {

constexpr unsigned block_bytes = 512;
// Fault unit numbers for ASPI requests start at 200h, above any 8-bit BIOS drive number, so
// take_fault keys for SCSI targets stay apart from those int 13h uses.
constexpr unsigned first_aspi_unit = 0x200;


// SCSI status, sense keys and additional sense codes (SCSI-2).
constexpr uint8_t scsi_good = 0x00;
constexpr uint8_t scsi_check_condition = 0x02;
constexpr uint8_t adapter_data_overrun = 0x12;
struct sense {
    uint8_t key, asc;
};
constexpr sense medium_error{0x03, 0x11};
constexpr sense illegal_opcode{0x05, 0x20};
constexpr sense lba_out_of_range{0x05, 0x21};
constexpr sense data_protect{0x07, 0x27};
constexpr unsigned sense_bytes = 18;

// Function-local statics hold the registered entry point and the installed flag across repeated
// install_aspi_manager calls.
far_ptr& entry_point()
{
    static far_ptr entry{};
    return entry;
}
bool& installed()
{
    static bool on = false;
    return on;
}

// Little-endian, as the request block stores wider fields; bytes 00 02 00 00 give 512.
uint32_t get_le32(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Null for a host adapter other than 0, a target index past max_scsi_targets, a nonzero LUN or an
// empty slot; unlike addressed_target it sets no status.
scsi_target* target_of(const uint8_t* block)
{
    if (block[srb::host_adapter] != 0 || block[srb::target] >= max_scsi_targets || block[srb::lun] != 0)
        return nullptr;
    scsi_target& t = machine().scsi_targets[block[srb::target]];
    return t.device ? &t : nullptr;
}

// Only the low three bits of target and adapter count: target 3 on adapter 0 gives 200h | 18h =
// 218h.
unsigned unit_of(const uint8_t* block) { return first_aspi_unit | (unsigned(block[srb::target] & 7) << 3) | (block[srb::host_adapter] & 7); }

// Reports a single host adapter whose own SCSI ID is 7.
void host_adapter_inquiry(uint8_t* block)
{
    if (block[srb::host_adapter] != 0) {
        block[srb::status] = srb_status::invalid_host_adapter;
        return;
    }
    block[srb::adapter_count] = 1;
    block[srb::adapter_scsi_id] = 7;
    std::memcpy(block + srb::manager_id, "ASPI for DOS    ", 16);
    std::memcpy(block + srb::adapter_name, "Tarvex images   ", 16);
    block[srb::status] = srb_status::completed;
}

// The target a request block names, or null after setting the status a
// manager gives for a host adapter or a target that isn't there.
scsi_target* addressed_target(uint8_t* block)
{
    if (block[srb::host_adapter] != 0) {
        block[srb::status] = srb_status::invalid_host_adapter;
        return nullptr;
    }
    scsi_target* t = target_of(block);
    if (!t)
        block[srb::status] = srb_status::no_device;
    return t;
}

void get_device_type(uint8_t* block)
{
    scsi_target* t = addressed_target(block);
    if (!t)
        return;
    block[srb::device_type] = t->device_type;
    block[srb::status] = srb_status::completed;
}

void get_disk_info(uint8_t* block)
{
    scsi_target* t = addressed_target(block);
    if (!t)
        return;
    block[srb::drive_flags] = t->drive_flags;
    block[srb::int13_drive] = 0;
    block[srb::status] = srb_status::completed;
}

// Execute SCSI I/O: one command descriptor block against a target.
class executor {
public:
    explicit executor(uint8_t* block) : block_(block) {}

    void run()
    {
        target_ = addressed_target(block_);
        if (!target_)
            return;
        // execute_srb mapped srb::cdb + 12 bytes, so only these lengths are known to fit in the
        // mapped block.
        unsigned cdb_len = block_[srb::cdb_length];
        if (cdb_len != 6 && cdb_len != 10 && cdb_len != 12) {
            block_[srb::status] = srb_status::invalid_request;
            return;
        }
        cdb_ = block_ + srb::cdb;
        // The sense area follows the CDB inside the request block.
        sense_area_ = real_pointer_after(srb::cdb + cdb_len, block_[srb::sense_length]);
        // The data pointer is stored offset first, then segment.
        data_length_ = get_le32(block_ + srb::data_length);
        uint16_t offset = uint16_t(block_[srb::data_pointer] | (block_[srb::data_pointer + 1] << 8));
        uint16_t segment = uint16_t(block_[srb::data_pointer + 2] | (block_[srb::data_pointer + 3] << 8));
        // A zero length needs no buffer; a nonzero length whose buffer can't be mapped for that
        // many bytes is an invalid request.
        data_ = data_length_ ? real_pointer(segment, offset, data_length_) : nullptr;
        if (data_length_ && !data_) {
            block_[srb::status] = srb_status::invalid_request;
            return;
        }
        dispatch();
    }

    bool left_pending() const { return pending_; }

private:
    // Goes back through the block's own segment:offset so the sense area is mapped with its length
    // checked; the offset sum wraps at 16 bits through the uint16_t cast.
    uint8_t* real_pointer_after(unsigned offset, unsigned length)
    {
        auto base = far_pointer(block_);
        if (!base)
            return nullptr;
        return real_pointer(base->segment, uint16_t(base->offset + offset), length);
    }

    void good()
    {
        block_[srb::adapter_status] = 0;
        block_[srb::target_status] = scsi_good;
        block_[srb::status] = srb_status::completed;
    }

    // Writes fixed-format sense data with additional length 10 (18 - 8), copying at most
    // sense_length bytes: a sense_length of 14 gets the first 14. With no mapped sense area only
    // the status bytes change.
    void check_condition(sense s)
    {
        block_[srb::adapter_status] = 0;
        block_[srb::target_status] = scsi_check_condition;
        if (sense_area_) {
            std::array<uint8_t, sense_bytes> data{};
            data[0] = 0x70; // current error, fixed format
            data[2] = s.key;
            data[7] = sense_bytes - 8;
            data[12] = s.asc;
            std::memcpy(sense_area_, data.data(), std::min<unsigned>(sense_bytes, block_[srb::sense_length]));
        }
        block_[srb::status] = srb_status::error;
    }

    // The data buffer is shorter than the transfer: the target status stays good and the adapter
    // status carries 12h.
    void overrun()
    {
        block_[srb::adapter_status] = adapter_data_overrun;
        block_[srb::target_status] = scsi_good;
        block_[srb::status] = srb_status::error;
    }

    // A fault injected for the blocks a request touches.
    bool faulted(uint64_t first, uint64_t count)
    {
        auto fault = take_fault(unit_of(block_), first, count);
        if (!fault)
            return false;
        if (*fault == srb_status::pending) {
            pending_ = true;
            block_[srb::status] = srb_status::pending;
        } else {
            block_[srb::adapter_status] = 0;
            block_[srb::target_status] = scsi_check_condition;
            block_[srb::status] = *fault;
        }
        return true;
    }

    // Checks run in order: buffer size, injected fault, block range, write protection, then the
    // I/O, so a short buffer reports overrun before any fault or range error.
    void transfer(bool write, uint64_t lba, uint32_t count)
    {
        uint64_t length = uint64_t(count) * block_bytes;
        if (length > data_length_) {
            overrun();
            return;
        }
        if (faulted(lba, count))
            return;
        block_device& d = *target_->device;
        uint64_t blocks = d.size_bytes() / block_bytes;
        // Written as count > blocks - lba so the sum can't overflow; with 100 blocks, lba 98 and
        // count 3 gives 3 > 2, out of range.
        if (lba > blocks || count > blocks - lba) {
            check_condition(lba_out_of_range);
            return;
        }
        if (write && d.range_read_only(lba * block_bytes, length)) {
            check_condition(data_protect);
            return;
        }
        bool ok = write ? d.write(lba * block_bytes, std::span<const uint8_t>(data_, std::size_t(length)))
                        : d.read(lba * block_bytes, std::span<uint8_t>(data_, std::size_t(length)));
        if (!ok) {
            check_condition(medium_error);
            return;
        }
        good();
    }

    void inquiry()
    {
        std::array<uint8_t, 36> data{};
        data[0] = target_->device_type;
        data[2] = 0x02; // SCSI-2
        data[3] = 0x02;
        data[4] = 31;
        std::memcpy(&data[8], "TARVEX  ", 8);
        std::memcpy(&data[16], "IMAGE DISK      ", 16);
        std::memcpy(&data[32], "1.0 ", 4);
        // Copies the smallest of the 36 bytes built, the allocation length in CDB byte 4, and the
        // data length.
        uint32_t n = std::min<uint32_t>(uint32_t(data.size()), std::min<uint32_t>(cdb_[4], data_length_));
        if (n)
            std::memcpy(data_, data.data(), n);
        good();
    }

    void read_capacity()
    {
        if (data_length_ < 8) {
            overrun();
            return;
        }
        uint64_t blocks = target_->device->size_bytes() / block_bytes;
        // Reports the last block address, clamped to 32 bits; an empty device reports 0.
        uint32_t last = blocks == 0 ? 0 : uint32_t(std::min<uint64_t>(blocks - 1, 0xFFFFFFFFu));
        put_be32(data_, 0, last);
        put_be32(data_, 4, block_bytes);
        good();
    }

    void dispatch()
    {
        switch (cdb_[0]) {
        case 0x00: // TEST UNIT READY
        case 0x1B: // START STOP UNIT
            good();
            return;
        case 0x12: // INQUIRY
            inquiry();
            return;
        case 0x25: // READ CAPACITY
            read_capacity();
            return;
        case 0x08: // READ(6)
        case 0x0A: // WRITE(6)
        {
            // READ(6)/WRITE(6) carry a 21-bit LBA, and a count of 0 means 256: CDB 08 01 02 03 00
            // reads 256 blocks from 10203h.
            uint32_t lba = ((cdb_[1] & 0x1Fu) << 16) | (cdb_[2] << 8) | cdb_[3];
            uint32_t count = cdb_[4] ? cdb_[4] : 256;
            transfer(cdb_[0] == 0x0A, lba, count);
            return;
        }
        case 0x28: // READ(10)
        case 0x2A: // WRITE(10)
            // The 10-byte forms give a big-endian LBA at byte 2 and a 16-bit block count at byte
            // 7.
            transfer(cdb_[0] == 0x2A, get_be32(cdb_, 2), get_be16(cdb_, 7));
            return;
        case 0x35: // SYNCHRONIZE CACHE
            if (target_->device->flush())
                good();
            else
                check_condition(medium_error);
            return;
        default:
            check_condition(illegal_opcode);
            return;
        }
    }

    uint8_t* block_;
    scsi_target* target_ = nullptr;
    const uint8_t* cdb_ = nullptr;
    uint8_t* sense_area_ = nullptr;
    uint8_t* data_ = nullptr;
    uint32_t data_length_ = 0;
    bool pending_ = false;
};

// Only a request still marked pending becomes aborted; the abort request itself completes even
// when the pointer can't be mapped.
void abort_request(uint8_t* block)
{
    uint16_t offset = uint16_t(block[srb::abort_pointer] | (block[srb::abort_pointer + 1] << 8));
    uint16_t segment = uint16_t(block[srb::abort_pointer + 2] | (block[srb::abort_pointer + 3] << 8));
    if (uint8_t* victim = real_pointer(segment, offset, srb::header_size))
        if (victim[srb::status] == srb_status::pending)
            victim[srb::status] = srb_status::aborted;
    block[srb::status] = srb_status::completed;
}

// Maps the header first to learn the command, then the size it needs: execute maps 76 bytes (64 +
// 12), inquiry 58, the rest 16. When a mapping fails no status is written.
void execute_srb(far_ptr argument)
{
    uint8_t* block = real_pointer(argument, srb::header_size);
    if (!block)
        return;
    unsigned needed = srb::target_request_size;
    switch (block[srb::command]) {
    case srb_command::inquiry:
        needed = srb::inquiry_size;
        break;
    case srb_command::execute:
        needed = srb::cdb + 12;
        break;
    default:
        break;
    }
    block = real_pointer(argument, needed);
    if (!block)
        return; // a request block we can't even answer in
    switch (block[srb::command]) {
    case srb_command::inquiry:
        host_adapter_inquiry(block);
        return;
    case srb_command::get_device_type:
        get_device_type(block);
        return;
    case srb_command::execute:
        executor(block).run();
        return;
    case srb_command::abort:
        abort_request(block);
        return;
    case srb_command::reset_device:
        // Reset only reports whether the target is attached; here a nonzero adapter answers
        // no_device rather than invalid_host_adapter.
        block[srb::status] = target_of(block) ? srb_status::completed : srb_status::no_device;
        return;
    case srb_command::get_disk_info:
        get_disk_info(block);
        return;
    default:
        block[srb::status] = srb_status::invalid_request;
        return;
    }
}

} // namespace

// A second call first unregisters the old routine and removes the old SCSIMGR$ device, so
// reinstalling leaves one device; present false only removes.
void install_aspi_manager(bool present)
{
    if (installed()) {
        unregister_far_routine(entry_point());
        remove_dos_char_device("SCSIMGR$");
        installed() = false;
    }
    if (!present)
        return;
    entry_point() = register_far_routine(execute_srb);
    installed() = true;
    dos_char_device device;
    device.name = "SCSIMGR$";
    // IOCTL read: the manager's entry point, offset then segment.
    device.control_data = [] {
        // Read at IOCTL time, so it gives the entry point of the current installation.
        far_ptr e = entry_point();
        std::string data(4, '\0');
        data[0] = char(e.offset & 0xFF);
        data[1] = char(e.offset >> 8);
        data[2] = char(e.segment & 0xFF);
        data[3] = char(e.segment >> 8);
        return data;
    };
    add_dos_char_device(std::move(device));
}

// Only attached targets can be changed; the type is what get device type and INQUIRY byte 0
// answer.
bool set_scsi_device_type(unsigned target, uint8_t type)
{
    if (target >= max_scsi_targets || !machine().scsi_targets[target].device)
        return false;
    machine().scsi_targets[target].device_type = type;
    return true;
}

// Only attached targets can be changed; get disk information answers these flags.
bool set_scsi_drive_flags(unsigned target, uint8_t flags)
{
    if (target >= max_scsi_targets || !machine().scsi_targets[target].device)
        return false;
    machine().scsi_targets[target].drive_flags = flags;
    return true;
}

} // namespace pc
