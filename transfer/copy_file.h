// Copying one file between the current Macintosh folder and DOS: the whole
// sequence both front ends run around the fork transfer (names, opening and
// closing both files, the MacBinary II header, the preparation checks, type
// and creator), with no user interface. The result is a status; the front
// end shows copy_status_text() of it.
#pragma once

#include <cstdint>
#include <string>

enum class copy_status {
    done,
    mac_open_failed,        // the Macintosh file to copy can't be opened
    pc_create_failed,       // the DOS file can't be created
    mac_read_error,         // translate_to_pc -1
    pc_write_error,         // translate_to_pc -2, or closing the DOS file failed
    pc_open_failed,         // the DOS file to copy can't be opened
    pc_header_unreadable,   // reading a MacBinary II or PCX header failed
    not_macbinary,          // the file is not MacBinary II (a short one neither)
    not_hqx,
    not_pcx,                // not a monochrome PCX file (a short one neither)
    mac_create_failed,      // the Macintosh file can't be created
    pc_read_error,          // translate_to_mac -12
    mac_write_error,        // translate_to_mac -13, or closing the Macintosh file failed
    no_transfer_buffer,     // copy_buf was never taken
    mac_read_only,          // the Macintosh volume can't be changed (a CD-ROM, a locked volume)
    volume_full,            // a fork write or the new catalog record found the volume full
    not_apple_double,       // not an AppleSingle or AppleDouble version 2 file
};

// The message for a status ("" for done).
const char* copy_status_text(copy_status status);
// What the user can do about a status, as a second sentence after its
// message; "" when there is nothing to add. A file that is not in the
// format its translation expects can always be copied as it is, as Data.
const char* copy_status_advice(copy_status status);

// Macintosh -> DOS under `translation`: opens ':' + `mac_name` in the
// current folder for reading, creates (or truncates) the DOS file
// `dos_path`, fills `mac_binary`, runs translate_to_pc and closes both files.
copy_status copy_mac_to_pc(const unsigned char* mac_name, const char* dos_path);

// DOS -> Macintosh under `translation`: opens `dos_path`, makes the
// preparation of the translation, creates or replaces the Macintosh file in
// the current folder, sets its type and creator, runs translate_to_mac and
// closes both files. `dos_name` is the name the Macintosh file gets under
// translations 2 to 9 (the DOS file's name as listed, in MacRoman); under 0
// and 1 the name comes from the file's header. `type` and `creator`, when
// given (4 bytes each), replace the table's under translations 2 to 9.
// The name the file was given is stored in `mac_name_out` (64 bytes) when
// that is not null.
copy_status copy_pc_to_mac(const char* dos_path, const unsigned char* dos_name, const unsigned char* type = nullptr,
                           const unsigned char* creator = nullptr, unsigned char* mac_name_out = nullptr);

// What a copy into the volume may set beyond the translation's rules.
struct pc_to_mac_options {
    // Type and creator (4 bytes each) replacing the table's (translations 2
    // to 9, and files without Finder information in AppleDouble).
    const unsigned char* type = nullptr;
    const unsigned char* creator = nullptr;
    // The Macintosh name (zero-terminated, MacRoman), replacing the one from
    // the header or `dos_name`.
    const unsigned char* mac_name = nullptr;
    // The host file's modification time as an HFS date: the new file's
    // dates when its format carries none (0: the time of the copy).
    uint32_t host_date = 0;
    // The name the file was given (64 bytes), when not null.
    unsigned char* mac_name_out = nullptr;
};

// copy_pc_to_mac with options. A MacBinary II file's dates, Finder flags
// and locked bit, and a BinHex file's Finder flags, go to the new file;
// the Finder's placement flags (on the desk, inited) and MacBinary's icon
// position are cleared, as MacBinary II receivers do, so that the Finder
// places the icon afresh.
copy_status copy_pc_to_mac(const char* dos_path, const unsigned char* dos_name, const pc_to_mac_options& options);

// AppleSingle and AppleDouble version 2 (transfer/apple_double.h).
// Macintosh -> host: ':' + `mac_name` of the current folder becomes the
// AppleSingle file `dos_path`, or the AppleDouble pair of the data file
// `data_dos_path` and the header file `header_dos_path`.
copy_status copy_mac_to_apple_single(const unsigned char* mac_name, const char* dos_path);
copy_status copy_mac_to_apple_double(const unsigned char* mac_name, const char* data_dos_path,
                                     const char* header_dos_path);
// Host -> Macintosh: the AppleSingle file `dos_path`, or the AppleDouble
// header `header_dos_path` with its data file `data_dos_path` (null when
// the header has no data file beside it). The name is `options.mac_name`,
// else AppleSingle's real name entry, else `dos_name`; type and creator come
// from the Finder information entry, else from the options, else Data's.
// Dates, Finder information and the locked bit are kept as given.
copy_status copy_apple_single_to_mac(const char* dos_path, const unsigned char* dos_name,
                                     const pc_to_mac_options& options);
copy_status copy_apple_double_to_mac(const char* header_dos_path, const char* data_dos_path,
                                     const unsigned char* dos_name, const pc_to_mac_options& options);

// The preparation alone, on an open DOS file: checks the header the
// translation needs and decides the Macintosh name (zero-terminated, 64
// bytes), type and creator (4 bytes each). MacBinary II and BinHex fill
// `mac_binary`; MacPaint-PCX reads `pcx_hdr`. The file is left positioned
// after what was read.
copy_status prepare_pc_to_mac(int handle, const unsigned char* dos_name, unsigned char* mac_name,
                              unsigned char* type, unsigned char* creator);

// The 8.3 name the front ends propose for a Macintosh name: its letters and
// digits before its last period, in capitals, accented letters by their
// base letters, at most eight; then the name's own extension (what follows
// its last period, spelled the same way, at most three), or when it has
// none the translation's (.BIN, .HQX, .TXT, .PCX, .PS, .EPS, .MOD, .XLS,
// .TIF; none for Data). Never a trailing period. Empty when the name has no
// letter or digit before its extension.
std::string propose_pc_name(const unsigned char* mac_name, int translation_index);
