// The stand-in DOS: files and devices by handle, drive letters over host
// directories, current directory, vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/machine.h"
#include "support/machine_fixture.h"

namespace {

// Scratch memory for names and data, in the DOS arena's first blocks.
constexpr uint16_t name_segment = 0x8000;
// The two segments are 0x100 paragraphs (4 KiB) apart, so a name at 8000:0000 does not run into
// the data buffer at 8100:0000 unless it is 4 KiB or longer.
constexpr uint16_t data_segment = 0x8100;

// Each test starts on a fresh machine with E: mapped onto a new temporary host folder. The helpers
// fill AH, AL, BX, CX and DX and issue INT 21h. They all share the segment registers in s, so a DS
// set by put_name or io is the DS that the next call passes.
class Dos : public ::testing::Test {
protected:
    // The names and data handed to DOS: 8000:0000 to 8FFF:000F.
    test_memory scratch{name_segment, 0x10000};

    // The machine is reset before E: is mapped, so the reset does not wipe the mapping; if mapping
    // fails, the ASSERT stops the test.
    void SetUp() override
    {
        fresh_machine();
        ASSERT_TRUE(pc::map_dos_drive('E', dir.path()));
    }
    // Resetting again keeps this test's drives, handles and devices out of the next test.
    void TearDown() override { fresh_machine(); }

    // int86x takes the fixture's s and writes returned segment registers back into it, which is
    // how the vector test reads ES after function 35h.
    pc::registers dos(pc::registers r) { return dos(r, s); }
    pc::registers dos(pc::registers r, pc::segment_registers& sr)
    {
        pc::registers out;
        pc::int86x(0x21, r, out, sr);
        return out;
    }
    void put_name(const std::string& name)
    {
        // The terminating zero is copied too, because DOS path functions read an ASCIIZ name at
        // DS:DX; callers leave DX at 0 by zeroing the registers.
        uint8_t* p = pc::real_pointer(name_segment, 0, uint32_t(name.size() + 1));
        std::memcpy(p, name.c_str(), name.size() + 1);
        s.ds = name_segment;
    }
    // Function 3Dh opens with the access mode in AL. It returns the handle in AX, or sets carry
    // with an error code in AX.
    pc::registers open(const std::string& name, uint8_t mode)
    {
        put_name(name);
        pc::registers r{};
        r.h.ah = 0x3D;
        r.h.al = mode;
        return dos(r);
    }
    // Function 3Ch creates or truncates the file. CX, the attribute, stays 0 because r starts
    // zeroed.
    pc::registers create(const std::string& name)
    {
        put_name(name);
        pc::registers r{};
        r.h.ah = 0x3C;
        return dos(r);
    }
    // Reads (3Fh) or writes (40h) count bytes through the buffer at data_segment:0000; AX returns
    // the bytes moved.
    pc::registers io(uint8_t function, uint16_t handle, uint16_t count)
    {
        pc::registers r{};
        r.h.ah = function;
        r.x.bx = handle;
        r.x.cx = count;
        s.ds = data_segment;
        r.x.dx = 0;
        return dos(r);
    }
    // Function 42h takes the origin in AL (0 start, 1 current, 2 end) and the signed offset split
    // across CX:DX. For example, -5 is 0xFFFFFFFB, giving CX = FFFF and DX = FFFB. The new
    // position comes back in DX:AX.
    pc::registers seek(uint16_t handle, uint8_t origin, int32_t offset)
    {
        pc::registers r{};
        r.h.ah = 0x42;
        r.h.al = origin;
        r.x.bx = handle;
        r.x.cx = uint16_t(uint32_t(offset) >> 16);
        r.x.dx = uint16_t(offset);
        return dos(r);
    }
    pc::registers close(uint16_t handle)
    {
        pc::registers r{};
        r.h.ah = 0x3E;
        r.x.bx = handle;
        return dos(r);
    }
    // The same DS:DX buffer that io reads into and writes from.
    uint8_t* data() { return pc::real_pointer(data_segment, 0, 0x10000); }

    temp_directory dir;
    pc::segment_registers s{};
};

TEST_F(Dos, CreateWriteSeekReadAndTruncateAFile)
{
    pc::registers c = create("E:\\TEST.BIN");
    ASSERT_EQ(c.x.cflag, 0);
    uint16_t h = c.x.ax;
    // Handles 0 to 4 are the standard ones, so the first file handle is 5 or more.
    EXPECT_GE(h, 5);
    for (int i = 0; i < 1000; ++i)
        data()[i] = uint8_t(i);
    pc::registers w = io(0x40, h, 1000);
    EXPECT_EQ(w.x.cflag, 0);
    EXPECT_EQ(w.x.ax, 1000);
    // Byte i holds i, so after a seek to 10 a 20-byte read returns the values 10 to 29.
    pc::registers p = seek(h, 0, 10);
    EXPECT_EQ(p.x.ax, 10);
    EXPECT_EQ(p.x.dx, 0);
    std::memset(data(), 0, 1000);
    pc::registers r = io(0x3F, h, 20);
    EXPECT_EQ(r.x.ax, 20);
    EXPECT_EQ(data()[0], 10);
    EXPECT_EQ(data()[19], 29);
    // The read left the position at 30, and 30 - 5 = 25. Seeking from the end gives 1000 - 100 =
    // 900.
    EXPECT_EQ(seek(h, 1, -5).x.ax, 25);
    EXPECT_EQ(seek(h, 2, -100).x.ax, 900);
    // Reading at the end gives what is left, then 0.
    EXPECT_EQ(io(0x3F, h, 200).x.ax, 100);
    EXPECT_EQ(io(0x3F, h, 200).x.ax, 0);
    // Writing 0 bytes sets the size to the position.
    EXPECT_EQ(seek(h, 0, 300).x.cflag, 0);
    EXPECT_EQ(io(0x40, h, 0).x.cflag, 0);
    // From 300, moving back 400 would give -100, so the seek is refused with carry.
    EXPECT_EQ(seek(h, 1, -400).x.cflag, 1); // before the start
    EXPECT_EQ(close(h).x.cflag, 0);
    EXPECT_EQ(std::filesystem::file_size(dir.file("TEST.BIN")), 300u);
    EXPECT_EQ(close(h).x.ax, 6); // invalid handle now
    // Every handle the test opened has been closed.
    EXPECT_EQ(pc::dos_open_handle_count(), 0u);
}

TEST_F(Dos, OpenFindsFilesWithoutRegardToCaseAndHonoursTheMode)
{
    {
        // The host name is mixed case, and the open below spells it in capitals.
        std::ofstream f(dir.file("MixedCase.txt"));
        f << "hello";
    }
    std::filesystem::create_directory(dir.file("Sub"));
    pc::registers o = open("E:\\MIXEDCASE.TXT", 0);
    ASSERT_EQ(o.x.cflag, 0);
    EXPECT_EQ(io(0x3F, o.x.ax, 100).x.ax, 5);
    EXPECT_EQ(std::memcmp(data(), "hello", 5), 0);
    pc::registers w = io(0x40, o.x.ax, 1);
    EXPECT_EQ(w.x.cflag, 1);
    EXPECT_EQ(w.x.ax, 5); // access denied: opened for reading
    close(o.x.ax);

    struct open_case {
        const char* path;
        uint8_t mode;
        uint16_t error;
    };
    // Expected errors: 2 for a missing file, 3 for a missing folder, 5 for a folder opened as a
    // file, 15 for the unmapped Q:, and 12 for access mode 7.
    for (auto c : {open_case{"E:\\NOPE.TXT", 0, 2}, open_case{"E:\\NODIR\\X.TXT", 0, 3}, open_case{"E:\\SUB", 0, 5},
                   open_case{"Q:\\X.TXT", 0, 15}, open_case{"E:\\MIXEDCASE.TXT", 7, 12}}) {
        pc::registers r = open(c.path, c.mode);
        EXPECT_EQ(r.x.cflag, 1) << c.path;
        EXPECT_EQ(r.x.ax, c.error) << c.path;
    }
    EXPECT_EQ(create("E:\\NODIR\\X.TXT").x.ax, 3);
    // Twenty handles in all, five of them standard.
    std::vector<uint16_t> handles;
    // Opens read-write (AL = 2) until the table fills, which gives error 4. That leaves 20 - 5 =
    // 15 file handles.
    for (;;) {
        pc::registers r = open("E:\\MIXEDCASE.TXT", 2);
        if (r.x.cflag) {
            EXPECT_EQ(r.x.ax, 4);
            break;
        }
        handles.push_back(r.x.ax);
    }
    EXPECT_EQ(handles.size(), 15u);
    for (auto h : handles)
        close(h);
}

// 5Bh makes a file only where no file or device has the name (found
// without regard to case, as every DOS path is), and never truncates one
// that does; a new name in a folder whose case differs lands in that folder.
TEST_F(Dos, CreateNewMakesOnlyNamesNotTaken)
{
    std::filesystem::create_directory(dir.file("Sub"));
    {
        std::ofstream f(dir.file("Sub/Kept.txt"));
        f << "kept";
    }
    // Function 5Bh is create-new; it uses the same name and register setup as create.
    auto create_new = [&](const std::string& name) {
        put_name(name);
        pc::registers r{};
        r.h.ah = 0x5B;
        return dos(r);
    };
    pc::registers c = create_new("E:\\SUB\\NEW.BIN");
    ASSERT_EQ(c.x.cflag, 0);
    EXPECT_EQ(io(0x40, c.x.ax, 3).x.ax, 3);
    EXPECT_EQ(close(c.x.ax).x.cflag, 0);
    EXPECT_EQ(std::filesystem::file_size(dir.file("Sub/NEW.BIN")), 3u);

    // The control-data callback returns nothing; the device is added only so that its name counts
    // as taken.
    pc::add_dos_char_device({"NEWDEV$", [] { return std::string(); }});
    struct refused {
        const char* path;
        uint16_t error;
    };
    // Three spellings of existing files and the device name are each refused with 50h. The folder
    // gives 5 and the missing folder gives 3. None of them may change the existing sizes checked
    // afterwards.
    for (auto r : {refused{"E:\\SUB\\KEPT.TXT", 0x50}, refused{"E:\\Sub\\Kept.txt", 0x50}, refused{"E:\\sub\\new.bin", 0x50},
                   refused{"NEWDEV$", 0x50}, refused{"E:\\SUB", 5}, refused{"E:\\NODIR\\X.TXT", 3}}) {
        pc::registers out = create_new(r.path);
        EXPECT_EQ(out.x.cflag, 1) << r.path;
        EXPECT_EQ(out.x.ax, r.error) << r.path;
    }
    // Removing the device keeps its name from being taken in later tests.
    pc::remove_dos_char_device("NEWDEV$");
    EXPECT_EQ(std::filesystem::file_size(dir.file("Sub/Kept.txt")), 4u);
    EXPECT_EQ(std::filesystem::file_size(dir.file("Sub/NEW.BIN")), 3u);
    EXPECT_EQ(pc::dos_open_handle_count(), 0u);
}

TEST_F(Dos, PathsLongerThanDosOwnAndUtf8NamesReachTheHostFile)
{
    // Host folders run deeper than DOS's 128 bytes, with names in UTF-8.
    std::string folder = "E:";
    std::filesystem::path host = dir.path();
    // Each part is joined with a backslash on the DOS side and with a path separator on the host
    // side. The first part carries non-ASCII UTF-8.
    for (const char* part : {"Dossier d\u2019\u00e9t\u00e9 \u65e5\u672c\u8a9e", "Zweite Ebene mit einem langen Namen",
                             "Third level with a name long enough to pass the limit"}) {
        folder += std::string("\\") + part;
        host /= part;
    }
    std::filesystem::create_directories(host);
    std::string path = folder + "\\Caf\u00e9.txt";
    // The full path must be longer than 128 bytes yet still within pc::max_dos_path_length.
    ASSERT_GT(path.size(), 128u);
    ASSERT_LE(path.size(), pc::max_dos_path_length);
    pc::registers c = create(path);
    ASSERT_EQ(c.x.cflag, 0);
    std::memcpy(data(), "deep", 4);
    EXPECT_EQ(io(0x40, c.x.ax, 4).x.ax, 4);
    EXPECT_EQ(close(c.x.ax).x.cflag, 0);
    std::ifstream in(host / "Caf\u00e9.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "deep");
    pc::registers o = open(path, 0);
    EXPECT_EQ(o.x.cflag, 0);
    close(o.x.ax);

    // A path longer than the limit is refused, not cut.
    std::string too_long = folder + "\\" + std::string(pc::max_dos_path_length - folder.size(), 'x');
    // The length is folder.size() + 1 + (max - folder.size()), which is max + 1, so it is one byte
    // over the limit.
    EXPECT_EQ(create(too_long).x.cflag, 1);
    EXPECT_EQ(pc::dos_open_handle_count(), 0u);
}

TEST_F(Dos, CurrentDirectoryAndDrives)
{
    std::filesystem::create_directories(dir.file("Level1/Level2"));
    pc::registers r{};
    r.h.ah = 0x19;
    // Function 19h returns the current drive counting from 0, so 2 is C:.
    EXPECT_EQ(dos(r).h.al, 2); // C:
    r.h.ah = 0x0E;
    // Function 0Eh selects a drive counting from 0 and returns the number of drives in AL.
    r.h.dl = 4; // E:
    EXPECT_EQ(dos(r).h.al, 5); // the drives up to the last one in use, E:
    r.h.ah = 0x19;
    EXPECT_EQ(dos(r).h.al, 4);
    // A relative path in the wrong case, resolved from the root of E:.
    put_name("level1\\LEVEL2");
    r.h.ah = 0x3B;
    r.x.dx = 0;
    EXPECT_EQ(dos(r).x.cflag, 0);
    // Function 47h with DL = 0 means the current drive. It writes the folder to DS:SI with no
    // drive or leading backslash, spelled in the host's case.
    r.h.ah = 0x47;
    r.h.dl = 0;
    s.ds = data_segment;
    r.x.si = 0;
    ASSERT_EQ(dos(r).x.cflag, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(data()), "Level1\\Level2");
    // Relative names now resolve there.
    ASSERT_EQ(create("file.txt").x.cflag, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("Level1/Level2/file.txt")));
    // Going three levels up from Level1\Level2 would pass above the root of E:, so the call gives
    // error 3.
    put_name("..\\..\\..");
    r.h.ah = 0x3B;
    EXPECT_EQ(dos(r).x.ax, 3);
    put_name("E:\\NOWHERE");
    EXPECT_EQ(dos(r).x.ax, 3);
    // A drive that isn't there.
    r.h.ah = 0x47;
    // Function 47h counts DL from 1, so 17 is Q:.
    r.h.dl = 17; // Q:
    EXPECT_EQ(dos(r).x.ax, 15);
    // C: is the host root.
    std::filesystem::path host;
    uint16_t error = 0;
    ASSERT_TRUE(pc::dos_to_host_path("C:\\", host, error));
    EXPECT_EQ(host, std::filesystem::path("/"));
}

TEST_F(Dos, VectorsAndTheAspiDeviceControlData)
{
    pc::registers r{};
    // Function 25h sets vector AL to DS:DX. Function 35h, called next with AL still 24h, returns
    // the vector in ES:BX.
    r.h.ah = 0x25;
    r.h.al = 0x24;
    s.ds = 0x1234;
    r.x.dx = 0x5678;
    dos(r);
    EXPECT_EQ(pc::get_vector(0x24), (pc::far_ptr{0x5678, 0x1234}));
    r.h.ah = 0x35;
    pc::registers out = dos(r);
    EXPECT_EQ(s.es, 0x1234);
    EXPECT_EQ(out.x.bx, 0x5678);

    // The callback supplies five bytes; a 4402h read of four takes the first four, so byte 3 is
    // 0x44.
    pc::add_dos_char_device({"TESTDEV$", [] { return std::string("\x11\x22\x33\x44\x55", 5); }});
    pc::registers o = open("TESTDEV$", 0);
    ASSERT_EQ(o.x.cflag, 0);
    r = pc::registers{};
    r.x.ax = 0x4400;
    r.x.bx = o.x.ax;
    // Function 4400h returns device information in DX; bit 0x80 set marks a character device.
    EXPECT_TRUE(dos(r).x.dx & 0x80);
    r.x.ax = 0x4402;
    r.x.cx = 4;
    s.ds = data_segment;
    r.x.dx = 0;
    out = dos(r);
    EXPECT_EQ(out.x.cflag, 0);
    EXPECT_EQ(out.x.ax, 4);
    EXPECT_EQ(data()[3], 0x44);
    close(o.x.ax);
    // IOCTL read on a file is refused.
    pc::registers f = create("E:\\PLAIN");
    // r still holds 4402h, CX = 4 and the DS:DX buffer; only the handle in BX changes to a file.
    r.x.bx = f.x.ax;
    EXPECT_EQ(dos(r).x.cflag, 1);
    close(f.x.ax);
    // A function nobody serves.
    r = pc::registers{};
    // An unserved function returns carry with AX = 1.
    r.h.ah = 0x99;
    out = dos(r);
    EXPECT_EQ(out.x.cflag, 1);
    EXPECT_EQ(out.x.ax, 1);
}

} // namespace
