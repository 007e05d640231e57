// The stand-in DOS keeps file writes in the host stream's buffer: positions,
// sizes and contents must come out as if every call went straight to the
// host file, for one handle, for two handles on one file, and for anything
// that looks at the host file by name between calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/dos.h"
#include "platform/dos_critical.h"
#include "platform/interrupts.h"
#include "platform/machine.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint16_t name_segment = 0x8000;
constexpr uint16_t data_segment = 0x8100;

class DosBuffering : public ::testing::Test {
protected:
    // The names and data handed to DOS: 8000:0000 to 8FFF:000F.
    test_memory scratch{name_segment, 0x10000};

    void SetUp() override
    {
        fresh_machine();
        ASSERT_TRUE(pc::map_dos_drive('E', dir.path()));
    }
    void TearDown() override { fresh_machine(); }

    pc::registers dos(pc::registers r)
    {
        pc::registers out;
        pc::int86x(0x21, r, out, s);
        return out;
    }
    pc::registers named(uint8_t function, uint8_t al, const std::string& name)
    {
        uint8_t* p = pc::real_pointer(name_segment, 0, uint32_t(name.size() + 1));
        std::memcpy(p, name.c_str(), name.size() + 1);
        s.ds = name_segment;
        pc::registers r{};
        r.h.ah = function;
        r.h.al = al;
        return dos(r);
    }
    uint16_t create(const std::string& name)
    {
        pc::registers r = named(0x3C, 0, name);
        EXPECT_EQ(r.x.cflag, 0) << name;
        return r.x.ax;
    }
    uint16_t open(const std::string& name, uint8_t mode)
    {
        pc::registers r = named(0x3D, mode, name);
        EXPECT_EQ(r.x.cflag, 0) << name;
        return r.x.ax;
    }
    // Reads or writes `bytes.size()` bytes at data_segment:0.
    pc::registers write(uint16_t handle, const std::string& bytes)
    {
        std::memcpy(data(), bytes.data(), bytes.size());
        return io(0x40, handle, uint16_t(bytes.size()));
    }
    std::string read(uint16_t handle, uint16_t count)
    {
        pc::registers r = io(0x3F, handle, count);
        EXPECT_EQ(r.x.cflag, 0);
        return r.x.cflag ? std::string() : std::string(reinterpret_cast<char*>(data()), r.x.ax);
    }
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
    // The new position, or -1 when the seek failed.
    int64_t seek(uint16_t handle, uint8_t origin, int32_t offset)
    {
        pc::registers r{};
        r.h.ah = 0x42;
        r.h.al = origin;
        r.x.bx = handle;
        r.x.cx = uint16_t(uint32_t(offset) >> 16);
        r.x.dx = uint16_t(offset);
        pc::registers out = dos(r);
        return out.x.cflag ? -1 : int64_t((uint32_t(out.x.dx) << 16) | out.x.ax);
    }
    void close(uint16_t handle)
    {
        pc::registers r{};
        r.h.ah = 0x3E;
        r.x.bx = handle;
        EXPECT_EQ(dos(r).x.cflag, 0);
    }
    std::string host_file(const std::string& name)
    {
        auto v = read_whole_file(dir.file(name));
        return std::string(v.begin(), v.end());
    }
    uint8_t* data() { return pc::real_pointer(data_segment, 0, 0x10000); }

    temp_directory dir;
    pc::segment_registers s{};
};

// Random reads, writes (from one byte to several buffers' worth), seeks from
// all three origins and truncations on one handle, against a plain model of
// the file: every result must match, and so must the host file at the end.
TEST_F(DosBuffering, OneHandleBehavesLikeAnUnbufferedFile)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](unsigned n) { return unsigned(rng() % n); };
        uint16_t h = create("E:\\MODEL.BIN");
        std::string model;
        uint64_t pos = 0;
        for (int step = 0; step < 3000; ++step) {
            unsigned op = pick(10);
            if (op < 4) {
                unsigned n = pick(4) == 0 ? 1 + pick(9000) : 1 + pick(3);
                std::string bytes(n, '\0');
                for (char& c : bytes)
                    c = char(rng());
                pc::registers r = write(h, bytes);
                ASSERT_EQ(r.x.cflag, 0);
                ASSERT_EQ(r.x.ax, n);
                if (model.size() < pos + n)
                    model.resize(pos + n, '\0'); // a gap a seek left reads as zeros
                model.replace(pos, n, bytes);
                pos += n;
            } else if (op < 7) {
                uint16_t n = uint16_t(pick(3) == 0 ? 1 + pick(9000) : 1 + pick(3));
                std::string expected = pos < model.size() ? model.substr(pos, n) : std::string();
                ASSERT_EQ(read(h, n), expected) << "step " << step;
                pos += expected.size();
            } else if (op < 9) {
                // Targets from a little before the start to a little past
                // the end, reached from each origin.
                uint8_t origin = uint8_t(pick(3));
                int64_t target = int64_t(pick(uint32_t(model.size()) + 150)) - 50;
                int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(pos) : int64_t(model.size());
                if (origin == 0 && target < 0)
                    target = -target; // from the start the offset is unsigned
                auto offset = int32_t(target - base);
                int64_t got = seek(h, origin, offset);
                if (target < 0) {
                    ASSERT_EQ(got, -1);
                } else {
                    ASSERT_EQ(got, target);
                    pos = uint64_t(target);
                }
            } else {
                // Writing zero bytes sets the size to the position.
                ASSERT_EQ(io(0x40, h, 0).x.cflag, 0);
                model.resize(pos, '\0');
                ASSERT_EQ(std::filesystem::file_size(dir.file("MODEL.BIN")), model.size());
            }
        }
        ASSERT_EQ(seek(h, 2, 0), int64_t(model.size()));
        close(h);
        EXPECT_EQ(host_file("MODEL.BIN"), model);
    }
}

// Two handles on one file: each sees what the other wrote, also over bytes
// it had read (and buffered) before.
TEST_F(DosBuffering, TwoHandlesOnOneFileSeeEachOthersWrites)
{
    uint16_t a = create("E:\\SHARED.TXT");
    ASSERT_EQ(write(a, "0123456789").x.ax, 10);
    uint16_t b = open("E:\\SHARED.TXT", 2);
    EXPECT_EQ(read(b, 4), "0123");
    // b has buffered the whole file; a overwrites its middle a byte at a time.
    ASSERT_EQ(seek(a, 0, 4), 4);
    for (char c : std::string("abc"))
        ASSERT_EQ(write(a, std::string(1, c)).x.ax, 1);
    EXPECT_EQ(read(b, 100), "abc789");
    // b extends the file; a reads on from where it stands.
    ASSERT_EQ(write(b, "XY").x.ax, 2);
    EXPECT_EQ(read(a, 100), "789XY");
    EXPECT_EQ(seek(a, 2, 0), 12);
    close(b);
    close(a);
    EXPECT_EQ(host_file("SHARED.TXT"), "0123abc789XY");
}

// Bytes written a byte per call reach the host file before another open of
// it and before any DOS function that could look at it by name.
TEST_F(DosBuffering, PendingWritesReachTheHostFileBeforeOtherFunctions)
{
    uint16_t w = create("E:\\GROW.TXT");
    for (char c : std::string("hello"))
        ASSERT_EQ(write(w, std::string(1, c)).x.ax, 1);
    // A second open sees the bytes.
    uint16_t r = open("E:\\GROW.TXT", 0);
    EXPECT_EQ(read(r, 100), "hello");
    close(r);
    ASSERT_EQ(write(w, " world").x.ax, 6);
    // A function that has nothing to do with files (get current drive)
    // still leaves the host file complete for whoever looks by name.
    pc::registers d{};
    d.h.ah = 0x19;
    dos(d);
    EXPECT_EQ(host_file("GROW.TXT"), "hello world");
    // A size asked for through the handle counts every byte written.
    ASSERT_EQ(write(w, "!").x.ax, 1);
    EXPECT_EQ(seek(w, 2, 0), 12);
    EXPECT_EQ(std::filesystem::file_size(dir.file("GROW.TXT")), 12u);
    close(w);
    EXPECT_EQ(host_file("GROW.TXT"), "hello world!");
}

// A host fault still reaches the program on the very call that meets it,
// whatever the stream has buffered.
TEST_F(DosBuffering, HostFaultsStillFailTheCallThatMeetsThem)
{
    uint16_t h = create("E:\\FAULT.BIN");
    ASSERT_EQ(write(h, "abcdef").x.ax, 6);
    pc::set_dos_host_fault(dir.file("FAULT.BIN"));
    pc::registers w = write(h, "g");
    EXPECT_EQ(w.x.cflag, 1);
    EXPECT_EQ(seek(h, 0, 2), 2);
    pc::registers r = io(0x3F, h, 2);
    EXPECT_EQ(r.x.cflag, 1);
    pc::set_dos_host_fault("");
    // Neither failed call moved the file pointer.
    EXPECT_EQ(read(h, 2), "cd");
    ASSERT_EQ(write(h, "XY").x.ax, 2);
    close(h);
    EXPECT_EQ(host_file("FAULT.BIN"), "abcdXY");
}

// A host disk that is full takes the bytes into the stream's buffer but not
// onto the disk: the close that writes them out must fail, not succeed.
TEST_F(DosBuffering, CloseFailsWhenTheHostCantTakeTheBytes)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this host";
    ASSERT_TRUE(pc::map_dos_drive('F', "/dev"));
    pc::registers created = named(0x3C, 0, "F:\\FULL");
    ASSERT_EQ(created.x.cflag, 0);
    const uint16_t handle = created.x.ax;
    pc::registers written = write(handle, std::string(100, 'x'));
    EXPECT_EQ(written.x.cflag, 0);
    pc::registers r{};
    r.h.ah = 0x3E;
    r.x.bx = handle;
    pc::registers closed = dos(r);
    EXPECT_EQ(closed.x.cflag, 1);
    EXPECT_EQ(closed.x.ax, pc::dos_error::access_denied);
    // The handle is gone all the same.
    EXPECT_EQ(dos(r).x.cflag, 1);
}

} // namespace
