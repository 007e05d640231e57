// disk: the lowest layer of the engine. Turns a unit number into a device
// (diskette drive or hard disk through the BIOS, CD-ROM through MSCDEX, SCSI
// disk through an ASPI manager), learns its geometry and moves 512-byte
// sectors. Sector numbers are always 512-byte sectors from the start of the
// unit, whatever the device's own block size.
//
// Units: 0-255 BIOS drive numbers, 256-281 CD-ROM drive letters (A: to Z:),
// 512-575 ASPI host adapter (bits 0-2) and target (bits 3-5), LUN 0.
// Drive types: 1-4 (below 253) diskette drive type from the BIOS, 253 ASPI
// disk, 254 CD-ROM, 255 BIOS hard disk, 0 none.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/memory.h"
#include "platform/registers.h"

namespace drive_types {
constexpr unsigned none = 0;
constexpr unsigned diskette_360k = 1;
constexpr unsigned diskette_1200k = 2;
constexpr unsigned diskette_720k = 3;
constexpr unsigned diskette_1440k = 4;
constexpr unsigned aspi_disk = 253;
constexpr unsigned cdrom = 254;
constexpr unsigned bios_hard_disk = 255;
} // namespace drive_types

class disk {
public:
    disk();
    ~disk();
    disk(const disk&) = delete;
    disk& operator=(const disk&) = delete;

    unsigned set_unit(unsigned unit);

    virtual int read_sectors(unsigned long sector, unsigned count, unsigned char* buffer);
    virtual int write_sectors(unsigned long sector, unsigned count, unsigned char* buffer);
    virtual int format_track(unsigned head, unsigned track);
    virtual int format_disk(unsigned type);

    void get_info(unsigned& type, unsigned& tracks, unsigned& heads, unsigned& sectors);

    void bmove(unsigned char* dest, unsigned char* src, int count);
    void zero(unsigned char* buffer, int count);

    // One int 13h request: AH = command, AL = count, DL = drive, DH = head,
    // CH = cylinder bits 0-7, CL = sector (bits 0-5) | cylinder bits 8-9
    // (bits 6-7), ES:BX = buffer. Returns AH.
    int call_bios(unsigned char command, unsigned char drive, unsigned char head, unsigned cylinder,
                  unsigned char sector, unsigned char count, unsigned char* buffer);

    // Buffers every device request uses: they live in conventional memory,
    // so a service can address them as segment:offset.
    unsigned char* get_buffer(unsigned long size);
    void free_buffer(unsigned char* buffer);

#if defined(TARVEX_DPMI_BRIDGE)
    // The Windows program runs in protected mode and reaches the real-mode
    // services through DPMI (int 31h); its buffers are conventional-memory
    // blocks from GlobalDosAlloc, each with a real-mode segment and a
    // protected-mode selector (disk_dpmi.cpp).
    struct dos_buffer {
        uint16_t real_segment; // 0: free entry
        uint16_t pm_selector;
    };
    static constexpr unsigned max_dos_buffers = 25;

    // Runs real-mode software interrupt `interrupt` with `regs` and `sregs`
    // (DPMI 0300h).
    void dpmi_call(unsigned interrupt);
#endif

protected:
    unsigned unit;
    unsigned drive_type;
    unsigned tracks;
    unsigned heads;
    unsigned sectors;
    int heads_first;
    unsigned char* cd_buffer;

    static pc::registers regs;
    static pc::segment_registers sregs;
    // Four 11-byte diskette parameter tables (drive types 1 to 4), in
    // conventional memory so that int 1Eh can point at them.
    static unsigned char* drive_parms;
    // 0 until the ASPI manager has been looked for: the first set_unit (or
    // mac_volume::get_devices) of the program run looks, once.
    static unsigned aspi_detect_flag;
    static unsigned num_aspi_host_adapters;
    // The ASPI manager's far entry point, kept in conventional memory where
    // the IOCTL read of "SCSIMGR$" stores it.
    static pc::far_ptr* call_aspi;

    // Looks for the ASPI manager and counts its host adapters, the first time
    // it is called in the program run (aspi_detect_flag). Not done by the
    // constructor: the program's one object is built before main, before the
    // program has attached its devices and started the services.
    void look_for_aspi_once();

#if defined(TARVEX_DPMI_BRIDGE)
    // Cleared before the constructor's body runs (its first buffer comes
    // from here).
    dos_buffer dos_buffers[max_dos_buffers] = {};
    // The 50-byte real-mode call structure, in the program's data.
    static unsigned char* DPMI_regs;
#endif

private:
    // How a request reaches a real-mode service: directly in the text
    // program and tarvex-cli (disk_real_mode.cpp), through DPMI in the
    // Windows program (disk_dpmi.cpp). Everything else about a request is
    // the same code in both.
    // Raises interrupt `n` with `regs` and `sregs`, results in them.
    void real_mode_interrupt(uint8_t n);
    // Calls the real-mode routine at `entry` with one far pointer argument
    // (the ASPI manager); false when nothing answers there.
    bool real_mode_call(pc::far_ptr entry, pc::far_ptr argument);
    // The real-mode address of a byte of a get_buffer buffer; nullopt when
    // the pointer is not in one a service can reach.
    std::optional<pc::far_ptr> real_address(const unsigned char* p) const;
    // The real-mode interrupt vector `n` (the diskette parameter table).
    pc::far_ptr get_real_vector(uint8_t n);
    void set_real_vector(uint8_t n, pc::far_ptr value);
    // Diskette parameter table of drive type `type` where the BIOS can be
    // pointed at it, and its release after the format.
    unsigned char* diskette_table_for_bios(unsigned type);
    void release_diskette_table(unsigned char* table);

    int bios_transfer(unsigned char command, unsigned long sector, unsigned count, unsigned char* buffer);
    int fixed_disk_transfer(unsigned char command, uint32_t sector, unsigned count, unsigned char* buffer);
    int cd_read(unsigned long sector, unsigned count, unsigned char* buffer);
    int mscdex_read(unsigned drive, uint32_t first, unsigned count, unsigned char* dest);
    int aspi_transfer(bool write, unsigned long sector, unsigned count, unsigned char* buffer);
    void detect_aspi();
    unsigned probe_bios(unsigned unit);
    unsigned probe_cdrom(unsigned unit);
    unsigned probe_aspi(unsigned unit);
    // The far address stored at call_aspi.
    pc::far_ptr aspi_entry() const;
};

// A buffer from disk::get_buffer (conventional memory, addressable by the
// services), given back by its destructor on every path.
class disk_buffer {
public:
    disk_buffer(disk& owner, unsigned long size) : owner_(owner), bytes_(owner.get_buffer(size)) {}
    ~disk_buffer() { owner_.free_buffer(bytes_); }
    disk_buffer(const disk_buffer&) = delete;
    disk_buffer& operator=(const disk_buffer&) = delete;

    // Null when the memory could not be had.
    unsigned char* get() const { return bytes_; }
    explicit operator bool() const { return bytes_ != nullptr; }

private:
    disk& owner_;
    unsigned char* bytes_;
};
