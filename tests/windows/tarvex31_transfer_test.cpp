// The two copy buttons as a user works them, in the program's windows under
// Wine: files made by the peers (hfsutils, netpbm) go in and come out under
// MacBinary II, HQX, Text, MacPaint-PCX and Data, and the peers read back
// what the program wrote. Then every message of the two commands, the
// "Transfer As" save dialog (proposal, file types, title, folder, replacing
// a file, Cancel), a full volume and a read-only image.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "classes/hfs.h"
#include "classes/macfile.h"
#include "classes/volume_check.h"
#include "platform/byte_order.h"
#include "platform/dos.h"
#include "platform/dos_critical.h"
#include "platform/faults.h"
#include "platform/windows/wide_path.h"
#include "support/command_fixture.h"
#include "transfer/fork_transfer.h"
#include "transfer/mac_misc.h"
#include "transfer/paint_convert.h"
#include "transfer/translation.h"
#include "windows/resource.h"
#include "windows/usercode.h"

// The program's engine object.
mac_file volume;

namespace {

using namespace win32_driver;
using peers::quote;

// ---- what the files hold ----

std::string pattern(std::size_t length, unsigned seed)
{
    // Deterministic bytes from seed: each step advances a 32-bit linear congruential state and
    // keeps bits 23 to 30, so the same length and seed always give the same string and contents
    // can be compared after a round trip.
    std::string s(length, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 23);
    }
    return s;
}

// The file with both forks that hfsutils is given: 3000 bytes of data,
// 70000 of resources, type APPL, creator Tvx1.
const std::string seed_data = pattern(3000, 1);
// 70000 bytes of resources span well over 60 sectors of 512 bytes, which the part-way failure test
// relies on.
const std::string seed_rsrc = pattern(70000, 2);
constexpr char seed_name[] = "Both Forks";
// Written as "TYPE/CREA", the form parts_of produces.
constexpr char seed_type_creator[] = "APPL/Tvx1";

// The same text as the Macintosh keeps it (MacRoman, CR) and as Windows
// does (Windows-1252, CR LF).
const std::string mac_text = "Dear Ann,\rGr\x9a\xa7" "e und Gr\x9f\xa7" "e!\r\rTarvex\r";
const std::string windows_text = "Dear Ann,\r\nGr\xf6\xdf" "e und Gr\xfc\xdf" "e!\r\n\r\nTarvex\r\n";

// 5000 bytes in all: the letter B followed by 4999 pattern bytes.
const std::string blob = "B" + pattern(4999, 3);

// A drawing of 576 x 720 pixels with areas, stripes and single pixels, a
// set bit black (the bits of a raw PBM).
std::string drawing_bits()
{
    // Each byte is 8 pixels. Blocks of 40 rows by 6 bytes (48 pixels) alternate between all black
    // and rows where every third row gets a varying pattern and the rest stay white. For example
    // row 0, byte 0 is 0x81; row 40, byte 0 is 0xFF.
    std::string b(paint::bitmap_bytes, '\0');
    for (unsigned row = 0; row < paint::height_rows; ++row)
        for (unsigned col = 0; col < paint::row_bytes; ++col) {
            uint8_t v = 0;
            if ((row / 40 + col / 6) % 2)
                v = 0xFF;
            else if (row % 3 == 0)
                v = uint8_t(0x81 ^ row ^ col);
            b[row * paint::row_bytes + col] = char(v);
        }
    return b;
}
const std::string drawing = drawing_bits();
// Raw PBM: magic, width, height, then the bits with no further header.
const std::string pbm_header = "P4\n576 720\n";

// `length_byte`, when given, is written as the name length in place of the
// name's own length.
std::string macbinary_file(const std::string& name, const char* type, const char* creator, const std::string& data,
                           const std::string& rsrc, int length_byte = -1)
{
    // The header is filled and sealed before the forks are appended. Each fork is padded with
    // zeros to a multiple of 128: 3000 bytes become 3072, and an empty fork stays empty.
    mac_binary_hdr h{};
    h.name_length = uint8_t(length_byte >= 0 ? length_byte : int(name.size()));
    // The name is copied for its own length even when length_byte says otherwise; it must fit the
    // header's name field.
    std::memcpy(h.file_name, name.data(), name.size());
    std::memcpy(h.file_type, type, 4);
    std::memcpy(h.file_creator, creator, 4);
    put_be32(h.data_length, 0, uint32_t(data.size()));
    put_be32(h.resource_length, 0, uint32_t(rsrc.size()));
    h.version = macbinary::version_ii;
    seal_macbinary_header(&h);
    auto pad = [](const std::string& s) { return s + std::string((128 - s.size() % 128) % 128, '\0'); };
    return std::string(reinterpret_cast<const char*>(&h), sizeof h) + pad(data) + pad(rsrc);
}

// A MacBinary file taken apart: type and creator as "TYPE/CREA", the forks.
struct macbinary_parts {
    bool ok = false;
    std::string name, type_creator, data, rsrc;
};

// Returns ok false for a file under 128 bytes, a non-zero first byte, a name length over 63, or a
// file too short for its resource fork. The forks' big-endian lengths are at offsets 83 and 87;
// the resource fork starts at 128 plus the data length rounded up to 128, so 3000 bytes of data
// put it at 3200.
macbinary_parts parts_of(const std::string& file)
{
    macbinary_parts p;
    if (file.size() < 128 || file[0] != 0)
        return p;
    auto* h = reinterpret_cast<const unsigned char*>(file.data());
    uint32_t data_length = get_be32(h, 83), rsrc_length = get_be32(h, 87);
    std::size_t rsrc_at = 128 + (data_length + 127) / 128 * 128;
    if (h[1] > 63 || file.size() < rsrc_at + rsrc_length)
        return p;
    p.name = file.substr(2, h[1]);
    p.type_creator = file.substr(65, 4) + "/" + file.substr(69, 4);
    p.data = file.substr(128, data_length);
    p.rsrc = file.substr(rsrc_at, rsrc_length);
    p.ok = true;
    return p;
}

// The bits of a raw 576 x 720 PBM; empty for anything else.
std::string pbm_bits(const std::string& file)
{
    // The header must match exactly and the size must be the header plus one full bitmap; any
    // other file gives an empty string.
    if (file.compare(0, pbm_header.size(), pbm_header) != 0 || file.size() != pbm_header.size() + paint::bitmap_bytes)
        return "";
    return file.substr(pbm_header.size());
}

// ---- the fixture ----

class Transfers : public command_fixture {
protected:
    // d.img, a diskette made by hfsutils holding "Both Forks", "Letter"
    // (text), "Picture" (MacPaint), "Blob" and the folder "Folder"; t.img,
    // an empty one; and in the folder the peers' files of the same:
    // PEER.BIN (hcopy -m), PEER.HQX (hcopy -b), PIC.PCX (ppmtopcx), and
    // NOTE.TXT and BLOB.DAT.
    void make_scene()
    {
        // The source files are written into the test's folder first, for the script to take in.
        ASSERT_TRUE(peers::write_file(here.win("seed.bin"),
                                      macbinary_file(seed_name, "APPL", "Tvx1", seed_data, seed_rsrc)));
        ASSERT_TRUE(peers::write_file(here.win("letter.mac"), mac_text));
        ASSERT_TRUE(peers::write_file(here.win("drawing.pbm"), pbm_header + drawing));
        ASSERT_TRUE(peers::write_file(here.win("NOTE.TXT"), windows_text));
        ASSERT_TRUE(peers::write_file(here.win("BLOB.DAT"), blob));
        // set -e stops at the first failing command. Formatting mounts the new volume, so d.img,
        // formatted last, is the one all the following copies go into; the intermediate files are
        // removed at the end.
        peer("set -e\n"
             "for i in d t; do dd if=/dev/zero of=$i.img bs=1k count=1440 2>/dev/null; done\n"
             "hformat -l Target t.img >/dev/null\n"
             "hformat -l Copies d.img >/dev/null\n"
             "hcopy -m seed.bin ':Both Forks'\n"
             "hcopy -m ':Both Forks' PEER.BIN\n"
             "hcopy -b ':Both Forks' PEER.HQX\n"
             "hcopy -r letter.mac ':Letter'\n"
             "hattrib -t TEXT -c ttxt ':Letter'\n"
             "pbmtomacp drawing.pbm >picture.mac\n"
             "hcopy -r picture.mac ':Picture'\n"
             "hattrib -t PNTG -c MPNT ':Picture'\n"
             "hcopy -r BLOB.DAT ':Blob'\n"
             "hmkdir ':Folder'\n"
             "humount\n"
             "ppmtopcx drawing.pbm >PIC.PCX 2>/dev/null\n"
             "rm -f seed.bin letter.mac picture.mac drawing.pbm\n");
    }

    // The Macintosh file `name` of `image` as hfsutils reads it: its
    // MacBinary form and its data fork.
    macbinary_parts read_back(const std::string& image, const std::string& name)
    {
        // Stale results are removed first, so a failed copy can't be read from an earlier run; the
        // file is copied out once as MacBinary and once as its raw data fork, and the two data
        // forks must agree.
        peer("rm -f got.bin got.data\nhmount " + image + " >/dev/null\nhcopy -m " + quote(":" + name) +
             " got.bin\nhcopy -r " + quote(":" + name) + " got.data\nhumount\n");
        macbinary_parts p = parts_of(peers::read_file(here.win("got.bin")));
        std::string raw = peers::read_file(here.win("got.data"));
        EXPECT_EQ(p.data, raw) << "hcopy -m and -r disagree about " << name;
        return p;
    }

    std::string pcx_pixels(const std::string& file)
    {
        // The PCX goes through grey and a threshold into a raw PBM, whose bits are compared with
        // the drawing.
        return pbm_bits(peer("pcxtoppm " + file + " | ppmtopgm | pgmtopbm -threshold").output);
    }
    std::string macpaint_pixels(const std::string& file) { return pbm_bits(peer("macptopbm " + file).output); }

    void TearDown() override
    {
        // The progress callback captures this, so it is cleared before the fixture goes away.
        transfer_progress = nullptr;
        command_fixture::TearDown();
    }

    // What the program showed while a copy ran, taken at its first piece.
    struct feedback {
        bool seen = false;
        std::string status;
        bool captured = false;
        bool hourglass = false;
    };
    feedback during;
    void watch_feedback()
    {
        during = {};
        // Only the first progress call records anything: the status text, whether the dialog held
        // the mouse capture, and whether the dialog's class cursor was the system hourglass.
        transfer_progress = [this](unsigned long long, unsigned long long) {
            if (during.seen)
                return;
            during.seen = true;
            during.status = text_of(IDC_STATUS);
            during.captured = GetCapture() == dialog;
            during.hourglass = class_cursor() == LoadCursorA(nullptr, IDC_WAIT);
        };
    }
    HCURSOR class_cursor() const { return reinterpret_cast<HCURSOR>(GetClassLongPtrW(dialog, GCLP_HCURSOR)); }

    // The first 512-byte sector of the data fork of `name` in the open
    // volume (a diskette: sector numbers are the unit's own).
    unsigned long first_data_sector(const std::string& name)
    {
        // Sector = the volume's first allocation-block sector + block × (block size / 512). For
        // example, first sector 20, block 3 and 1024-byte blocks give 20 + 3 × 2 = 26; a failed
        // open returns 0.
        std::string path = ":" + name;
        mac_file_info* file = nullptr;
        EXPECT_EQ(volume.mac_open(reinterpret_cast<unsigned char*>(path.data()), 1, file), 0);
        if (!file)
            return 0;
        unsigned block = file->data_map->extents[0].start;
        volume.mac_close(file);
        return get_be16(volume.mdb_bytes(), hfs::mdb::drAlBlSt) + block * (volume.allocation_block_size() / 512);
    }

    // The names in the test's folder, sorted, without the peers' own
    // scripts and results.
    std::vector<std::string> host_names()
    {
        // Names beginning with ".peer" are left out and the rest sorted bytewise, so two listings
        // compare directly.
        return split_lines(peer("ls -A | grep -v '^\\.peer' | LC_ALL=C sort").output);
    }
    static std::vector<std::string> split_lines(const std::string& text)
    {
        // Splits at newlines; a final newline adds no empty line, so "a\nb\n" gives {"a","b"} and
        // "" gives none.
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // Copies the host file `line` of the Windows list into the open volume.
    void copy_to_mac(const std::wstring& line, int translation_index)
    {
        // The watch is armed before the button press so the first progress call of this copy is
        // recorded.
        watch_feedback();
        use_translation(translation_index);
        ASSERT_TRUE(pick_dos(line)) << pc::narrow(line);
        press(IDC_COPY_T_MAC);
    }
    // Copies the Macintosh file `line` to the Windows file `name`.
    void copy_to_pc(const std::string& line, const std::wstring& name, int translation_index)
    {
        watch_feedback();
        use_translation(translation_index);
        ASSERT_TRUE(pick_mac(line)) << line;
        // The name is set up in advance, to be what the save dialog returns when the press opens
        // it.
        save_as(name);
        press(IDC_COPY_TO_PC);
    }
    // No box but the save dialog; the feedback was there during the copy
    // and is gone.
    void expect_quiet_success(const char* status_during)
    {
        // Only the save dialog may have appeared, no Status box.
        EXPECT_TRUE(status_texts().empty()) << status_texts().front();
        EXPECT_TRUE(during.seen);
        EXPECT_EQ(during.status, status_during);
        EXPECT_TRUE(during.captured);
        EXPECT_TRUE(during.hourglass);
        EXPECT_EQ(text_of(IDC_STATUS), "");
        EXPECT_EQ(GetCapture(), nullptr);
        // Afterwards the dialog's class cursor is back to the arrow.
        EXPECT_EQ(class_cursor(), LoadCursorA(nullptr, IDC_ARROW));
    }
};

// ---- both directions under five translations ----

enum class content { forks, text, picture, data };

struct copy_case {
    const char* label;
    int translation;
    // For copies in, the host file taken; for copies out, the name given in the save dialog.
    const wchar_t* host; // the Windows file: the source, or the name typed
    const char* mac;     // the Macintosh file: the name expected, or the source
    // Only checked on copies in and for the forks case of copies out; empty where unused.
    const char* type_creator;
    content what;
};

class CopiesToMac : public Transfers, public ::testing::WithParamInterface<copy_case> {};

TEST_P(CopiesToMac, ThePeersReadTheFileTheProgramWrote)
{
    const copy_case& c = GetParam();
    make_scene();
    ASSERT_NE(open({"t.img"}), nullptr);
    copy_to_mac(c.host, c.translation);
    // "<<" marks the direction towards the Macintosh.
    expect_quiet_success("<< Transferring <<");
    // The list shows the new file and has no selection.
    auto lines = mac_lines();
    // After the copy the new name is listed and no line is selected.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.mac), lines.end());
    EXPECT_EQ(selection(mac()), -1);
    finish();

    macbinary_parts got = read_back("t.img", c.mac);
    ASSERT_TRUE(got.ok) << "hfsutils can't read " << c.mac;
    EXPECT_EQ(got.type_creator, c.type_creator);
    switch (c.what) {
    case content::forks:
        // EXPECT_TRUE on == keeps a failure from printing tens of thousands of bytes.
        EXPECT_TRUE(got.data == seed_data) << "data fork";
        EXPECT_TRUE(got.rsrc == seed_rsrc) << "resource fork";
        break;
    case content::text:
        EXPECT_EQ(got.data, mac_text);
        EXPECT_EQ(got.rsrc, "");
        break;
    case content::picture: {
        ASSERT_TRUE(peers::write_file(here.win("got.mac"), got.data));
        EXPECT_TRUE(macpaint_pixels("got.mac") == drawing) << "the MacPaint picture differs";
        break;
    }
    case content::data:
        EXPECT_TRUE(got.data == blob);
        EXPECT_EQ(got.rsrc, "");
        break;
    }
}

// MacBinary and HQX carry the name and type inside the file; Text, MacPaint-PCX and Data take the
// Windows name and give fixed types.
INSTANTIATE_TEST_SUITE_P(
    Translations, CopiesToMac,
    ::testing::Values(copy_case{"MacBinary", translations::macbinary, L"PEER.BIN", seed_name, seed_type_creator,
                                content::forks},
                      copy_case{"Hqx", translations::hqx, L"PEER.HQX", seed_name, seed_type_creator, content::forks},
                      copy_case{"Text", translations::text, L"NOTE.TXT", "NOTE.TXT", "TEXT/MACA", content::text},
                      copy_case{"MacPaintPcx", translations::macpaint_pcx, L"PIC.PCX", "PIC.PCX", "PNTG/MPNT",
                                content::picture},
                      copy_case{"Data", translations::data, L"BLOB.DAT", "BLOB.DAT", "DATA/DATA", content::data}),
    [](const auto& info) { return std::string(info.param.label); });

class CopiesToPc : public Transfers, public ::testing::WithParamInterface<copy_case> {};

TEST_P(CopiesToPc, ThePeersReadTheFileTheProgramWrote)
{
    const copy_case& c = GetParam();
    make_scene();
    ASSERT_NE(open({"d.img"}), nullptr);
    copy_to_pc(c.mac, c.host, c.translation);
    // The save dialog must have been shown for the name to be taken.
    ASSERT_TRUE(save_seen.opened);
    expect_quiet_success(">> Transferring >>");
    // The new file shows in the Windows list; the Macintosh list keeps its
    // selection.
    EXPECT_TRUE(dos_lists(c.host));
    // The Macintosh list keeps the copied file selected after a copy out.
    EXPECT_EQ(mac_lines().at(std::size_t(selection(mac()))), c.mac);
    finish();

    const std::string name = pc::narrow(c.host);
    const std::string written = peers::read_file(here.win(name));
    switch (c.what) {
    case content::forks: {
        // Our own header, then hfsutils takes the file in and gives it back.
        if (c.translation == translations::macbinary) {
            macbinary_parts ours = parts_of(written);
            ASSERT_TRUE(ours.ok);
            EXPECT_EQ(ours.name, seed_name);
            EXPECT_EQ(ours.type_creator, c.type_creator);
        }
        // A fresh image is formatted and mounted, and hfsutils takes the program's file in with -m
        // or -b; reading it back then gives the forks and type to compare.
        peer("rm -f back.img\ndd if=/dev/zero of=back.img bs=1k count=1440 2>/dev/null\n"
             "hformat -l Back back.img >/dev/null\nhcopy " +
             std::string(c.translation == translations::macbinary ? "-m " : "-b ") + name + " ':Back'\nhumount\n");
        macbinary_parts back = read_back("back.img", "Back");
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.type_creator, c.type_creator);
        EXPECT_TRUE(back.data == seed_data) << "data fork";
        EXPECT_TRUE(back.rsrc == seed_rsrc) << "resource fork";
        break;
    }
    case content::text:
        // The text translation turns the Macintosh text into the Windows form, line ends and
        // characters both.
        EXPECT_EQ(written, windows_text);
        break;
    case content::picture:
        EXPECT_TRUE(pcx_pixels(name) == drawing) << "the PCX picture differs";
        break;
    case content::data:
        EXPECT_TRUE(written == blob);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Translations, CopiesToPc,
    ::testing::Values(copy_case{"MacBinary", translations::macbinary, L"OUT.BIN", seed_name, seed_type_creator,
                                content::forks},
                      copy_case{"Hqx", translations::hqx, L"OUT.HQX", seed_name, seed_type_creator, content::forks},
                      copy_case{"Text", translations::text, L"OUT.TXT", "Letter", "", content::text},
                      copy_case{"MacPaintPcx", translations::macpaint_pcx, L"OUT.PCX", "Picture", "",
                                content::picture},
                      copy_case{"Data", translations::data, L"OUT.DAT", "Blob", "", content::data}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- every message of the two commands ----

class Messages;

struct message_case {
    const char* label;
    int translation;
    // Runs before the button is pressed and must leave the program started.
    std::function<void(Messages&)> arrange; // starts the program and selects
    int button;
    const char* text;
};

// The using declarations make these protected members public, because the case lambdas are written
// outside the class.
class Messages : public Transfers, public ::testing::WithParamInterface<message_case> {
public:
    using Transfers::open;
    using Transfers::pick_dos;
    using Transfers::pick_mac;
    using Transfers::save_as;
    using Transfers::here;

    void write(const std::string& name, const std::string& bytes) { ASSERT_TRUE(peers::write_file(here.win(name), bytes)); }
    // Deletes a file after it was picked, so the list still shows it when the copy starts.
    void remove(const std::string& name) { DeleteFileW(pc::widen(here.win(name)).c_str()); }
    using Transfers::first_data_sector;
};

// A 16-colour PCX header (4 planes of 1 bit) and a little data.
std::string colour_pcx()
{
    // A 128-byte header with 4 planes of 1 bit, followed by 1000 data bytes.
    std::string h(128, '\0');
    h[paint::pcx::Manufacturer] = char(paint::pcx::zsoft);
    h[paint::pcx::Version] = 5;
    h[paint::pcx::Encoding] = 1;
    h[paint::pcx::BitsPerPixel] = 1;
    h[paint::pcx::NPlanes] = 4;
    return h + std::string(1000, '\x55');
}

// 200 bytes, longer than a MacBinary header, so refusing it depends on its contents, not its
// length.
const std::string long_text(200, 'T');

TEST_P(Messages, ReachedOnceWithTheProgramHeldAndTheFeedbackGone)
{
    const message_case& c = GetParam();
    make_scene();
    c.arrange(*this);
    ASSERT_NE(main, nullptr);
    // -1 leaves the translation box as it was.
    if (c.translation >= 0)
        use_translation(c.translation);
    press(c.button);
    // Exactly one Status box appears, with exactly the expected text.
    ASSERT_EQ(status_texts(), std::vector<std::string>{c.text});
    // Only Status boxes are examined; other boxes recorded are left alone.
    for (const seen& box : boxes) {
        if (box.caption != "Status")
            continue;
        // While the message is up the program takes no input and holds no
        // hourglass, capture or status text.
        EXPECT_FALSE(box.main_took_input);
        EXPECT_FALSE(box.mouse_captured);
        EXPECT_EQ(box.status, "");
    }
    EXPECT_EQ(text_of(IDC_STATUS), "");
    EXPECT_EQ(GetCapture(), nullptr);
    // No DOS file handle stays open after the failure.
    EXPECT_EQ(pc::dos_open_handle_count(), 0u);
    EXPECT_TRUE(IsWindowEnabled(main));
    // Whatever a failed copy left, the volume is whole.
    if (mac_dir_depth > 1) {
        EXPECT_TRUE(list_volume_problems(volume).empty()) << list_volume_problems(volume).size() << " problems";
    }
}

INSTANTIATE_TEST_SUITE_P(
    CopyCommands, Messages,
    ::testing::Values(
        message_case{"NoWindowsFileSelected", -1, [](Messages& m) { m.open({"d.img"}); }, IDC_COPY_T_MAC,
                     "You must select a DOS file to transfer!"},
        message_case{"VolumesListed", -1,
                     [](Messages& m) {
                         // false keeps the list at the volume level, so no Macintosh folder is the
                         // destination.
                         m.open({"d.img"}, false);
                         m.pick_dos(L"NOTE.TXT");
                     },
                     IDC_COPY_T_MAC, "You must first select where you want to copy this file to!"},
        message_case{"DirectoryLine", -1,
                     [](Messages& m) {
                         CreateDirectoryW(pc::widen(m.here.win("Sub")).c_str(), nullptr);
                         m.open({"d.img"});
                         m.pick_dos(L"[Sub]");
                     },
                     IDC_COPY_T_MAC, "The selected item is not a file!"},
        message_case{"DriveLine", -1,
                     [](Messages& m) {
                         m.open({"d.img"});
                         m.pick_dos(L"[-c-]");
                     },
                     IDC_COPY_T_MAC, "The selected item is not a file!"},
        message_case{"WindowsFileGone", translations::data,
                     [](Messages& m) {
                         m.open({"d.img"});
                         m.pick_dos(L"NOTE.TXT");
                         m.remove("NOTE.TXT");
                     },
                     IDC_COPY_T_MAC, "Unable to open PC file!"},
        message_case{"EmptyFileAsMacBinary", translations::macbinary,
                     [](Messages& m) {
                         m.write("EMPTY.BIN", "");
                         m.open({"d.img"});
                         m.pick_dos(L"EMPTY.BIN");
                     },
                     // Too short for a MacBinary II header: not in that format.
                     IDC_COPY_T_MAC, "The selected DOS file is not in MacBinary II format!"},
        message_case{"TextAsMacBinary", translations::macbinary,
                     [](Messages& m) {
                         m.write("LONG.TXT", long_text);
                         m.open({"d.img"});
                         m.pick_dos(L"LONG.TXT");
                     },
                     IDC_COPY_T_MAC, "The selected DOS file is not in MacBinary II format!"},
        message_case{"TextAsHqx", translations::hqx,
                     [](Messages& m) {
                         m.write("LONG.TXT", long_text);
                         m.open({"d.img"});
                         m.pick_dos(L"LONG.TXT");
                     },
                     IDC_COPY_T_MAC, "The selected DOS file is not in HQX format!"},
        message_case{"ColourPcx", translations::macpaint_pcx,
                     [](Messages& m) {
                         m.write("COLOUR.PCX", colour_pcx());
                         m.open({"d.img"});
                         m.pick_dos(L"COLOUR.PCX");
                     },
                     IDC_COPY_T_MAC, "The selected DOS file is not a monochrome PCX file!"},
        message_case{"NameOfAMacFolder", translations::data,
                     [](Messages& m) {
                         // A Windows file named like the Macintosh folder makes the output file's
                         // name already taken by a folder.
                         m.write("Folder", "a file named as the Macintosh folder");
                         m.open({"d.img"});
                         m.pick_dos(L"Folder");
                     },
                     IDC_COPY_T_MAC, "Unable to open Macintosh file for output!"},
        message_case{"VolumeFull", translations::data,
                     [](Messages& m) {
                         // 1600 × 1024 = 1,638,400 bytes, more than the 1440K diskette holds.
                         m.write("BIG.DAT", pattern(1600 * 1024, 4));
                         m.open({"d.img"});
                         m.pick_dos(L"BIG.DAT");
                     },
                     IDC_COPY_T_MAC, "Error writing Macintosh file. Check disk space!"},
        message_case{"CutMacBinary", translations::macbinary,
                     [](Messages& m) {
                         // The first 1000 bytes keep a header promising 3000 data and 70000
                         // resource bytes, so reading runs out part way.
                         m.write("CUT.BIN", peers::read_file(m.here.win("PEER.BIN")).substr(0, 1000));
                         m.open({"d.img"});
                         m.pick_dos(L"CUT.BIN");
                     },
                     IDC_COPY_T_MAC, "Error reading PC file!"},
        message_case{"NoMacFileSelected", -1, [](Messages& m) { m.open({"d.img"}); }, IDC_COPY_TO_PC,
                     "You must select a Mac file to transfer!"},
        message_case{"FolderLine", -1,
                     [](Messages& m) {
                         m.open({"d.img"});
                         m.pick_mac("Folder <Folder>");
                     },
                     IDC_COPY_TO_PC, "The selected item is not a Macintosh file!"},
        message_case{"ParentLine", -1,
                     [](Messages& m) {
                         m.open({"d.img"});
                         m.pick_mac("<..>");
                     },
                     IDC_COPY_TO_PC, "The selected item is not a Macintosh file!"},
        message_case{"VolumeLine", -1,
                     [](Messages& m) {
                         m.open({"d.img"}, false);
                         m.pick_mac("A: <VOLUME>");
                     },
                     IDC_COPY_TO_PC, "The selected item is not a Macintosh file!"},
        message_case{"MacFileGone", translations::data,
                     [](Messages& m) {
                         m.open({"d.img"});
                         m.pick_mac("Blob");
                         // The file is deleted through the engine after it was selected, so the
                         // list still shows it.
                         unsigned char path[] = ":Blob";
                         EXPECT_EQ(volume.mac_delete(path), 0);
                         m.save_as(L"OUT.DAT");
                     },
                     IDC_COPY_TO_PC, "Read error! Unable to open Macintosh file!"},
        message_case{"NoRoomOnThePc", translations::data,
                     [](Messages& m) {
                         m.open({"d.img"});
                         m.pick_mac("Blob");
                         // Writes to files in Full fail, as on a full disk.
                         CreateDirectoryW(pc::widen(m.here.win("Full")).c_str(), nullptr);
                         pc::set_dos_host_fault(m.here.win("Full"));
                         m.save_as(pc::widen(m.here.win("Full\\OUT.DAT")));
                     },
                     IDC_COPY_TO_PC, "Error writing PC file. Check disk space!"},
        message_case{"MacReadFails", translations::data,
                     [](Messages& m) {
                         m.open({"d.img"});
                         m.pick_mac("Blob");
                         // A bad sector in the file: the BIOS's CRC error.
                         pc::inject_sector_fault(0, m.first_data_sector("Blob") + 1, 0x10);
                         m.save_as(L"OUT.DAT");
                     },
                     IDC_COPY_TO_PC, "Error reading Macintosh file!"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- "Transfer As" ----

struct proposal_case {
    const char* mac_name;
    const wchar_t* proposal;
};

class Proposals : public Transfers, public ::testing::WithParamInterface<proposal_case> {};

TEST_P(Proposals, TheDialogOpensWithTheProposalAndCancelDoesNothing)
{
    std::string name = GetParam().mac_name;
    // The image holds just one file with the given name; its bytes are kept to prove nothing
    // writes to it.
    peer("dd if=/dev/zero of=p.img bs=1k count=1440 2>/dev/null\nhformat -l Names p.img >/dev/null\n"
         "echo x >x\nhcopy -r x " +
         quote(":" + name) + "\nhumount\nrm x\n");
    std::string image_before = peers::read_file(here.win("p.img"));
    ASSERT_NE(open({"p.img"}), nullptr);
    use_translation(translations::data);
    // The list shows the display form of the name, which is what is picked.
    ASSERT_TRUE(pick_mac(mac_name_for_display(name.c_str())));
    auto lines_before = dos_lines();
    cancel_save();
    BOOL result = -1;
    // The command is called directly so its return value is seen; a cancelled save dialog returns
    // 0.
    catching([&] { result = cdCOPY_TO_PC(dialog); });
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(save_seen.opened);
    EXPECT_EQ(save_seen.proposal, GetParam().proposal);
    // Nothing was opened or written, and everything is as it was.
    EXPECT_EQ(pc::dos_open_handle_count(), 0u);
    EXPECT_EQ(dos_lines(), lines_before);
    EXPECT_EQ(text_of(IDC_STATUS), "");
    EXPECT_EQ(selection(mac()), 1);
    finish();
    EXPECT_TRUE(peers::read_file(here.win("p.img")) == image_before);
}

// Spaces and other unusable characters are dropped and letters made capitals; eight characters are
// taken, then a dot and at most three more. "My Report 1993" gives MYREPORT then 199; exactly
// eight characters keep a bare dot; "****" leaves nothing.
INSTANTIATE_TEST_SUITE_P(Names, Proposals,
                         ::testing::Values(proposal_case{"My Report 1993", L"MYREPORT.199"},
                                           proposal_case{"Read Me", L"README"},
                                           proposal_case{"ABCDEFGH", L"ABCDEFGH."},
                                           proposal_case{"Caf\x8e au lait", L"CAFAULAI.T"},
                                           proposal_case{"****", L""}));

TEST_F(Transfers, TheSaveDialogHasItsTitleFileTypesAndTheListsDirectory)
{
    make_scene();
    CreateDirectoryW(pc::widen(here.win("Elsewhere")).c_str(), nullptr);
    ASSERT_NE(open({"d.img"}), nullptr);
    // The Windows list moves to another directory first.
    ASSERT_TRUE(pick_dos(L"[Elsewhere]"));
    // The Windows list moves into Elsewhere before the copy is asked for.
    double_click_line(dos(), selection(dos()));
    use_translation(translations::data);
    ASSERT_TRUE(pick_mac("Blob"));
    cancel_save();
    // The first press is cancelled so the dialog's title, filters and folder can be seen; the
    // second saves.
    press(IDC_COPY_TO_PC);
    ASSERT_TRUE(save_seen.opened);
    save_as(L"NEW.DAT");
    press(IDC_COPY_TO_PC);
    EXPECT_EQ(save_seen.title, L"Transfer As");
    // The first filter is MacBinary even though the Data translation is selected.
    EXPECT_EQ(save_seen.first_filter, L"MacBinary Files (*.BIN)");
    // The dialog starts in the list's current directory, compared without case.
    EXPECT_EQ(lstrcmpiW(save_seen.folder.c_str(), pc::widen(here.win("Elsewhere")).c_str()), 0)
        << pc::narrow(save_seen.folder);
    // A name that does not exist yet is taken, in that directory.
    EXPECT_TRUE(status_texts().empty());
    EXPECT_TRUE(dos_lists(L"NEW.DAT"));
    EXPECT_EQ(peers::read_file(here.win("Elsewhere\\NEW.DAT")).size(), blob.size());
}

TEST_F(Transfers, ANameOfStarsProposesNothingAndATypedNameStillCopies)
{
    // printf writes "starry" with no newline, so the copied file must hold exactly those six
    // bytes.
    peer("dd if=/dev/zero of=p.img bs=1k count=1440 2>/dev/null\nhformat -l Names p.img >/dev/null\n"
         "printf 'starry' >x\nhcopy -r x ':****'\nhumount\nrm x\n");
    ASSERT_NE(open({"p.img"}), nullptr);
    use_translation(translations::data);
    ASSERT_TRUE(pick_mac("****"));
    save_as(L"STARS.DAT");
    press(IDC_COPY_TO_PC);
    EXPECT_EQ(save_seen.proposal, L"");
    EXPECT_TRUE(status_texts().empty());
    EXPECT_EQ(peers::read_file(here.win("STARS.DAT")), "starry");
}

TEST_F(Transfers, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    make_scene();
    ASSERT_TRUE(peers::write_file(here.win("OLD.DAT"), "old contents"));
    ASSERT_NE(open({"d.img"}), nullptr);
    use_translation(translations::data);
    ASSERT_TRUE(pick_mac("Blob"));
    // No: back in the dialog, which is then cancelled.
    save_as(L"OLD.DAT", false);
    press(IDC_COPY_TO_PC);
    EXPECT_EQ(peers::read_file(here.win("OLD.DAT")), "old contents");
    EXPECT_TRUE(status_texts().empty());
    // Yes: replaced.
    save_as(L"OLD.DAT", true);
    press(IDC_COPY_TO_PC);
    EXPECT_TRUE(status_texts().empty());
    EXPECT_TRUE(peers::read_file(here.win("OLD.DAT")) == blob);
    // Each time the dialog asked.
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [](const seen& b) { return !b.text.empty(); }), 1);
}

// ---- names, on both sides ----

TEST_F(Transfers, AMacFileOfTheSameNameIsReplacedWithoutAQuestion)
{
    make_scene();
    ASSERT_NE(open({"t.img"}), nullptr);
    copy_to_mac(L"NOTE.TXT", translations::text);
    // The second copy has the same name and replaces the first without any box.
    copy_to_mac(L"NOTE.TXT", translations::text);
    EXPECT_TRUE(status_texts().empty());
    EXPECT_EQ(boxes.size(), 0u);
    auto lines = mac_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "NOTE.TXT"), 1);
    // One line for the name, and the volume has no problems after the replacement.
    EXPECT_TRUE(list_volume_problems(volume).empty()) << list_volume_problems(volume).size() << " problems";
}

TEST_F(Transfers, LongAndAccentedWindowsPathsWorkBothWays)
{
    // A folder deep enough that its path is longer than DOS's 128 bytes,
    // with names that are not in any one code page.
    std::wstring folder = pc::widen(here.windows);
    for (const wchar_t* part : {L"Dossier d\u2019\u00e9t\u00e9 \u2013 \u65e5\u672c\u8a9e", L"Zweite Ebene mit langem Namen",
                                L"\u0394\u03b5\u03cd\u03c4\u03b5\u03c1\u03bf \u03b5\u03c0\u03af\u03c0\u03b5\u03b4\u03bf"}) {
        folder += L"\\" + std::wstring(part);
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    // Narrowed, the path is longer than 128 bytes.
    ASSERT_GT(pc::narrow(folder).size(), 128u);
    const std::wstring source = folder + L"\\Caf\u00e9 cr\u00e8me.txt";
    std::FILE* f = _wfopen(source.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fputs("Hello\r\n", f);
    std::fclose(f);
    peer("dd if=/dev/zero of=t.img bs=1k count=1440 2>/dev/null\nhformat -l Target t.img >/dev/null\nhumount\n");
    SetCurrentDirectoryW(folder.c_str());
    ASSERT_NE(open({here.win("t.img")}), nullptr);
    EXPECT_EQ(cur_dos_path, folder);

    // In: the Macintosh file is named as the list shows the Windows file.
    copy_to_mac(L"Caf\u00e9 cr\u00e8me.txt", translations::text);
    EXPECT_TRUE(status_texts().empty()) << status_texts().front();
    ASSERT_EQ(items.size(), 2u);
    // The Macintosh name is stored in MacRoman, as items keeps it.
    EXPECT_STREQ(items[1].item_name, "Caf\x8e cr\x8f" "me.txt");

    // Out, to a new name of the same kind.
    const std::wstring target = L"R\u00e9sum\u00e9 \u2013 \u6587\u66f8.txt";
    // The list shows the name converted from MacRoman, and that form is picked.
    copy_to_pc("Caf\xe9 cr\xe8me.txt", target, translations::text);
    EXPECT_TRUE(status_texts().empty()) << status_texts().front();
    EXPECT_TRUE(dos_lists(target));
    std::FILE* back = _wfopen((folder + L"\\" + target).c_str(), L"rb");
    ASSERT_NE(back, nullptr);
    char text[32] = "";
    std::size_t n = std::fread(text, 1, sizeof text, back);
    std::fclose(back);
    EXPECT_EQ(std::string(text, n), "Hello\r\n");
    finish();
    // Copied in with Text, the Windows line end became a single CR.
    EXPECT_EQ(read_back("t.img", "Caf\x8e cr\x8f" "me.txt").data, "Hello\r");
}

// ---- no translation selected ----

TEST_F(Transfers, WithNoTranslationSelectedBothCopiesAreMacBinary)
{
    make_scene();
    ASSERT_NE(open({"t.img"}), nullptr);
    // -1 leaves the box with no selection, and both copies use MacBinary.
    copy_to_mac(L"PEER.BIN", -1);
    // The copy itself selected no translation.
    ASSERT_EQ(selected_translation(dialog), -1);
    expect_quiet_success("<< Transferring <<");
    copy_to_pc(seed_name, L"OUT.BIN", -1);
    ASSERT_EQ(selected_translation(dialog), -1);
    expect_quiet_success(">> Transferring >>");
    finish();

    macbinary_parts in = read_back("t.img", seed_name);
    ASSERT_TRUE(in.ok);
    EXPECT_EQ(in.type_creator, seed_type_creator);
    EXPECT_TRUE(in.data == seed_data && in.rsrc == seed_rsrc) << "the forks brought in";
    macbinary_parts out = parts_of(peers::read_file(here.win("OUT.BIN")));
    ASSERT_TRUE(out.ok) << "OUT.BIN has no MacBinary II header";
    EXPECT_EQ(out.name, seed_name);
    EXPECT_EQ(out.type_creator, seed_type_creator);
    EXPECT_TRUE(out.data == seed_data && out.rsrc == seed_rsrc) << "the forks written out";
}

// ---- headers and destinations out of the ordinary ----

TEST_F(Transfers, AMacBinaryNameLengthAbove63TakesTheNameFieldAndNoMore)
{
    make_scene();
    // The length byte says 200; the name field holds 63 characters, and the
    // type field follows it.
    ASSERT_TRUE(peers::write_file(here.win("LONG.BIN"),
                                  macbinary_file(std::string(63, 'L'), "TEXT", "ttxt", "long name", "", 200)));
    ASSERT_NE(open({"t.img"}), nullptr);
    copy_to_mac(L"LONG.BIN", translations::macbinary);
    expect_quiet_success("<< Transferring <<");
    // The name is limited to the HFS maximum length, taken from the 63 characters of the name
    // field.
    const std::string name(hfs::max_name_length, 'L');
    EXPECT_EQ(mac_lines(), (std::vector<std::string>{"<..>", name}));
    finish();
    macbinary_parts got = read_back("t.img", name);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.type_creator, "TEXT/ttxt");
    EXPECT_EQ(got.data, "long name");
}

TEST_F(Transfers, ADestinationThatCannotBeCreatedIsToldAndKeepsItsBytes)
{
    make_scene();
    ASSERT_TRUE(peers::write_file(here.win("HELD.DAT"), "held by another program"));
    ASSERT_NE(open({"d.img"}), nullptr);
    // Another program holds the file open, sharing nothing.
    HANDLE held =
        CreateFileW(pc::widen(here.win("HELD.DAT")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    copy_to_pc("Blob", L"HELD.DAT", translations::data);
    CloseHandle(held);
    EXPECT_TRUE(save_seen.opened);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Unable to open PC file!"});
    // The failed copy left the held file's contents as they were.
    EXPECT_EQ(peers::read_file(here.win("HELD.DAT")), "held by another program");
    EXPECT_EQ(pc::dos_open_handle_count(), 0u);
    EXPECT_EQ(text_of(IDC_STATUS), "");
    EXPECT_EQ(GetCapture(), nullptr);
}

// ---- a read-only image ----

TEST_F(Transfers, OnAReadOnlyImageACopyIsRefusedAndNothingChanges)
{
    make_scene();
    std::string image_before = peers::read_file(here.win("d.img"));
    // Images opened from now on are read-only; it must be set before open.
    read_only_images = true;
    ASSERT_NE(open({"d.img"}), nullptr);
    auto lines_before = mac_lines();
    copy_to_mac(L"NOTE.TXT", translations::text);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Copy failed: the volume is read-only!"});
    EXPECT_EQ(mac_lines(), lines_before);
    // Reading from it works.
    copy_to_pc("Blob", L"OUT.DAT", translations::data);
    EXPECT_TRUE(status_texts().empty());
    EXPECT_TRUE(peers::read_file(here.win("OUT.DAT")) == blob);
    finish();
    // The image's bytes are unchanged after the refused copy and the successful copy out.
    EXPECT_TRUE(peers::read_file(here.win("d.img")) == image_before);
}

// ---- a copy that fails part way ----

TEST_F(Transfers, ACopyToWindowsThatFailsPartWayLeavesNoFileAndKeepsTheOneItWouldReplace)
{
    make_scene();
    ASSERT_TRUE(peers::write_file(here.win("KEPT.DAT"), "kept as it was"));
    ASSERT_NE(open({"d.img"}), nullptr);
    // A bad sector in the middle of the resource fork of Both Forks: the
    // MacBinary file is well begun when the read fails.
    std::string path = std::string(":") + seed_name;
    mac_file_info* file = nullptr;
    ASSERT_EQ(volume.mac_open(reinterpret_cast<unsigned char*>(path.data()), 1, file), 0);
    unsigned rsrc_block = file->res_map->extents[0].start;
    volume.mac_close(file);
    // Sector of the resource fork's first block plus 60: 60 × 512 = 30720 bytes in, after the
    // header and the whole padded data fork have been written.
    unsigned long bad = get_be16(volume.mdb_bytes(), hfs::mdb::drAlBlSt) +
                        rsrc_block * (volume.allocation_block_size() / 512) + 60;
    pc::inject_sector_fault(0, bad, 0x10);
    // The folder's names before the copy; after the failure they must be the same, so no partial
    // file stays.
    auto before = host_names();
    copy_to_pc(seed_name, L"OUT.BIN", translations::macbinary);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Error reading Macintosh file!"});
    EXPECT_EQ(host_names(), before);
    // Over an existing file (the save dialog asked, the user said Yes).
    copy_to_pc(seed_name, L"KEPT.DAT", translations::macbinary);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Error reading Macintosh file!"});
    // The file that would have been replaced keeps its contents after the failure.
    EXPECT_EQ(peers::read_file(here.win("KEPT.DAT")), "kept as it was");
    EXPECT_EQ(host_names(), before);
    EXPECT_EQ(pc::dos_open_handle_count(), 0u);
    // Faults are cleared before finish so finishing isn't hit by the bad sector.
    pc::clear_faults();
    finish();
}

TEST_F(Transfers, ACopyOntoAFullVolumeLeavesNoMacintoshFile)
{
    make_scene();
    // 1.6 MB does not fit on the 1440K diskette t.img.
    ASSERT_TRUE(peers::write_file(here.win("HUGE.DAT"), pattern(1600000, 9)));
    ASSERT_NE(open({"t.img"}), nullptr);
    // The free block count must be the same after the failed copy, so the blocks already taken
    // were given back.
    unsigned free_before = get_be16(volume.mdb_bytes(), hfs::mdb::drFreeBks);
    copy_to_mac(L"HUGE.DAT", translations::data);
    EXPECT_EQ(status_texts(), std::vector<std::string>{"Error writing Macintosh file. Check disk space!"});
    EXPECT_EQ(mac_lines(), std::vector<std::string>{"<..>"});
    EXPECT_EQ(get_be16(volume.mdb_bytes(), hfs::mdb::drFreeBks), free_before);
    EXPECT_TRUE(list_volume_problems(volume).empty()) << list_volume_problems(volume).size() << " problems";
    finish();
    auto r = peer("hmount t.img >/dev/null\nhls -1a\nhumount\n");
    // hfsutils lists nothing on the volume after the program ends.
    EXPECT_EQ(r.output, "");
}

// ---- long lists ----

TEST_F(Transfers, BothListsHoldEveryEntry)
{
    // 3,000 files in a Macintosh folder, 350 in the Windows one.
    peer("set -e\n"
         "dd if=/dev/zero of=many.img bs=1k count=8192 2>/dev/null\n"
         "hformat -l Many many.img >/dev/null\n"
         "mkdir src && cd src\n"
         "for i in $(seq -w 0 2999); do : >m$i; done\n"
         "hcopy -r * :\n"
         "cd .. && rm -r src\n"
         "humount\n"
         "for i in $(seq -w 0 349); do : >F$i.DAT; done\n");
    // seq -w pads the numbers, so the names run m0000 to m2999 and F000 to F349.
    ASSERT_NE(open({"many.img"}), nullptr);
    auto mac = mac_lines();
    // 3000 files plus the parent line.
    ASSERT_EQ(mac.size(), 3001u);
    EXPECT_EQ(mac.front(), "<..>");
    EXPECT_TRUE(std::find(mac.begin(), mac.end(), "m2999") != mac.end());
    EXPECT_EQ(num_items, 3001);
    std::size_t host_files = 0;
    // A line counts when it is eight characters: F, three digits, then .DAT; the bool adds 1 or 0.
    for (const std::wstring& line : dos_lines())
        host_files += line.size() == 8 && line[0] == L'F' && line.substr(4) == L".DAT";
    EXPECT_EQ(host_files, 350u);
    // The last ones can be copied, both ways.
    copy_to_pc("m2999", L"M2999.BIN", translations::macbinary);
    EXPECT_TRUE(status_texts().empty());
    EXPECT_TRUE(dos_lists(L"M2999.BIN"));
    copy_to_mac(L"F349.DAT", translations::data);
    EXPECT_TRUE(status_texts().empty());
    // The copy in adds one line to the 3001.
    EXPECT_EQ(mac_lines().size(), 3002u);
    finish();
}

} // namespace
