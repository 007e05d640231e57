// The stand-in DOS's directory functions over host directories: find first /
// find next with the DTA, make and remove directory, delete, rename,
// temporary files, drive counting, names in code page 437, and the
// critical-error (int 24h) path.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos_calls.h"
#include "platform/dos.h"
#include "platform/dos_critical.h"
#include "platform/dos_names.h"
#include "platform/interrupts.h"
#include "platform/memory.h"
#include "support/hfs_tools.h"
#include "support/machine_fixture.h"
#include "transfer/mac_misc.h"

namespace {

namespace fs = std::filesystem;

// Each test starts from a fresh machine with the directory functions installed, no host fault set
// and drive D: mapped to an empty temporary host directory that the test fills through file() and
// std::filesystem.
class DosDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        fresh_machine();
        pc::install_dos_directory_functions();
        // Clearing the host fault here means a fault set by an earlier test cannot make this
        // test's host calls fail.
        pc::set_dos_host_fault("");
        ASSERT_TRUE(pc::map_dos_drive('D', dir.path()));
    }
    void TearDown() override
    {
        pc::set_dos_host_fault("");
        // Pointing vector 24h at a default far pointer means a handler a test registered is never
        // reached by the next test, which WithoutAHandlerACriticalErrorFails relies on.
        pc::set_vector(0x24, pc::far_ptr{});
    }
    void file(const std::string& name, const std::string& bytes = "x")
    {
        // The ASSERT only returns from this helper, so a failed write marks the test failed but
        // the calling test body goes on.
        ASSERT_TRUE(hfs_tools::write_file(dir.file(name), bytes));
    }
    // Every entry find first / find next give for the pattern.
    std::vector<dos_calls::found_entry> list(const std::string& pattern, uint8_t attributes)
    {
        // One found_entry is reused across calls, so find_next continues the search whose state
        // find_first left in it.
        std::vector<dos_calls::found_entry> out;
        dos_calls::found_entry e;
        // A pattern with no match and a failed search both give an empty list, so callers cannot
        // tell the two apart; FindFirstErrors checks the error codes through int 21h instead.
        if (!dos_calls::find_first(pattern, attributes, e))
            return out;
        // The do-while stores the entry find_first filled before asking for the next one, so a
        // single match still gives a list of one.
        do
            out.push_back(e);
        while (dos_calls::find_next(e));
        return out;
    }
    std::vector<std::string> names(const std::string& pattern, uint8_t attributes)
    {
        std::vector<std::string> out;
        for (const auto& e : list(pattern, attributes))
            out.push_back(e.name);
        return out;
    }

    hfs_tools::temp_dir dir;
};

using strings = std::vector<std::string>;

TEST_F(DosDirectory, ListsNamesAsTheHostHasThemInNameOrder)
{
    file("zeta.txt");
    file("Alpha.TXT");
    file("A long file name with blanks.document");
    fs::create_directory(dir.file("Sub"));
    // The order is by name: "A long..." comes first because a blank sorts before the "l" of
    // "Alpha.TXT", and "Sub" comes before "zeta.txt".
    EXPECT_EQ(names("D:\\*.*", dos_calls::attribute::directory),
              (strings{"A long file name with blanks.document", "Alpha.TXT", "Sub", "zeta.txt"}));
    // Without the directory attribute only files come back.
    EXPECT_EQ(names("D:\\*.*", 0), (strings{"A long file name with blanks.document", "Alpha.TXT", "zeta.txt"}));
    auto entries = list("D:\\*.*", dos_calls::attribute::directory);
    ASSERT_EQ(entries.size(), 4u);
    // In the order above, index 2 is "Sub" and index 3 is "zeta.txt", so this pair checks that the
    // directory bit is set for the directory and clear for the file.
    EXPECT_EQ(entries[2].attributes & dos_calls::attribute::directory, dos_calls::attribute::directory);
    EXPECT_EQ(entries[3].attributes & dos_calls::attribute::directory, 0);
}

TEST_F(DosDirectory, SubdirectoriesStartWithDotAndDotDot)
{
    fs::create_directory(dir.file("Sub"));
    file("Sub/inner.dat");
    // The dot entries are directories, so they come only when the directory attribute is asked
    // for.
    EXPECT_EQ(names("D:\\Sub\\*.*", dos_calls::attribute::directory), (strings{".", "..", "inner.dat"}));
    // "SUB" finds the host's "Sub", so path parts match whatever their case.
    EXPECT_EQ(names("D:\\SUB\\*.*", 0), (strings{"inner.dat"}));
}

// Matching ignores case ("*.TXT" finds report.txt), "*.*" and "A?C.*" also match "axc", which has
// no extension, and a name that starts with a dot comes back only when the hidden attribute is
// asked for.
TEST_F(DosDirectory, WildcardsAndAttributes)
{
    file("report.txt");
    file("notes.TXT");
    file("abc.dat");
    file("axc");
    file(".hidden");
    struct {
        const char* pattern;
        uint8_t attributes;
        strings expected;
    } cases[] = {
        {"D:\\*.TXT", 0, {"notes.TXT", "report.txt"}},
        {"D:\\A?C.*", 0, {"abc.dat", "axc"}},
        {"D:\\a*", 0, {"abc.dat", "axc"}},
        {"D:\\*.*", 0, {"abc.dat", "axc", "notes.TXT", "report.txt"}},
        {"D:\\*.*", dos_calls::attribute::hidden, {".hidden", "abc.dat", "axc", "notes.TXT", "report.txt"}},
        {"D:\\report.txt", 0, {"report.txt"}},
        {"D:\\nothing.*", 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(c.pattern, c.attributes), c.expected) << c.pattern;
}

TEST_F(DosDirectory, FindFirstErrors)
{
    file("a.txt");
    struct {
        const char* pattern;
        uint16_t error;
    } cases[] = {
        {"D:\\*.zzz", pc::dos_error::no_more_files},
        {"D:\\missing\\*.*", pc::dos_error::path_not_found},
        {"Q:\\*.*", pc::dos_error::path_not_found},
    };
    for (const auto& c : cases) {
        // The pattern must sit in emulated memory so that DS:DX can address it for the raw int 21h
        // call.
        uint8_t* path = pc::static_data(64);
        std::strcpy(reinterpret_cast<char*>(path), c.pattern);
        auto where = *pc::far_pointer(path);
        pc::registers r{};
        pc::segment_registers s{};
        r.h.ah = 0x4E;
        // CX 10h asks for directories too, so these errors are not caused by an attribute filter.
        r.x.cx = 0x10;
        s.ds = where.segment;
        r.x.dx = where.offset;
        // Function 4Eh reports failure with the carry flag set and the DOS error code in AX; an
        // unmapped drive letter such as Q: counts as a missing path.
        pc::int86x(0x21, r, s);
        EXPECT_TRUE(r.x.cflag) << c.pattern;
        EXPECT_EQ(r.x.ax, c.error) << c.pattern;
    }
}

TEST_F(DosDirectory, NamesCodePage437OrLeftOut)
{
    file("caf\xC3\xA9.txt");                 // e-acute: 82h
    file("\xE6\x97\xA5\xE6\x9C\xAC.txt");    // no code page 437 form
    file("bad\xFF.txt");                     // not UTF-8
    file(std::string(255, 'n'));             // as long as a host name can be
    // The name with no code page 437 form and the name that is not valid UTF-8 are both left out,
    // while a 255-byte host name comes through whole.
    EXPECT_EQ(names("D:\\*.*", 0), (strings{"caf\x82.txt", std::string(255, 'n')}));

    // The code page 437 name opens the host file.
    int handle = open_dos_file("D:\\caf\x82.txt", dos_access::read_only);
    EXPECT_GT(handle, 0);
    close_dos_file(handle);
    // And a new file made under a code page 437 name is UTF-8 on the host.
    handle = create_dos_file("D:\\na\x8Bve.txt");
    EXPECT_GT(handle, 0);
    close_dos_file(handle);
    EXPECT_TRUE(fs::exists(dir.file("na\xC3\xAFve.txt")));
}

// host_name_to_dos fails on a character with no code page 437 form, on a control character such as
// tab, and on a UTF-8 sequence cut short; dos_name_to_host converts high bytes but leaves a name
// that already reads as UTF-8 unchanged.
TEST(DosNames, Conversions)
{
    std::string dos;
    EXPECT_TRUE(pc::host_name_to_dos("plain.txt", dos));
    EXPECT_EQ(dos, "plain.txt");
    EXPECT_TRUE(pc::host_name_to_dos("\xC3\x84pfel", dos)); // A-diaeresis: 8Eh
    EXPECT_EQ(dos, "\x8E" "pfel");
    EXPECT_FALSE(pc::host_name_to_dos("\xE2\x82\xAC", dos)); // the euro sign
    EXPECT_FALSE(pc::host_name_to_dos("tab\there", dos));
    EXPECT_FALSE(pc::host_name_to_dos("\xC3", dos)); // cut short
    EXPECT_EQ(pc::dos_name_to_host("\x8E" "pfel"), "\xC3\x84pfel");
    EXPECT_EQ(pc::dos_name_to_host("\xC3\x84pfel"), "\xC3\x84pfel"); // UTF-8 stays
    EXPECT_EQ(pc::dos_name_to_host("ASCII"), "ASCII");
}

// Each search keeps its place in the DTA that was current when it ran, so two searches on separate
// DTAs can be advanced in turn without disturbing each other.
TEST_F(DosDirectory, InterleavedSearchesKeepTheirPlaces)
{
    file("a1");
    file("a2");
    file("b1");
    file("b2");
    uint8_t* dta_a = pc::static_data(128);
    uint8_t* dta_b = pc::static_data(128);
    uint8_t* path = pc::static_data(64);
    auto call = [&](uint8_t function, uint8_t* dta, const char* pattern) {
        auto where = *pc::far_pointer(dta);
        pc::registers r{};
        pc::segment_registers s{};
        // Function 1Ah sets the DTA from DS:DX before every call, so a find next runs against the
        // buffer of its own search.
        r.h.ah = 0x1A;
        s.ds = where.segment;
        r.x.dx = where.offset;
        pc::int86x(0x21, r, s);
        r = {};
        r.h.ah = function;
        // Find next (4Fh) takes no pattern, so DS:DX is only reloaded for find first.
        if (pattern) {
            std::strcpy(reinterpret_cast<char*>(path), pattern);
            auto p = *pc::far_pointer(path);
            s.ds = p.segment;
            r.x.dx = p.offset;
        }
        pc::int86x(0x21, r, s);
        EXPECT_FALSE(r.x.cflag);
        // The found name is read as a NUL-terminated string at offset 1Eh of the DTA.
        return std::string(reinterpret_cast<char*>(dta + 0x1E));
    };
    EXPECT_EQ(call(0x4E, dta_a, "D:\\a*"), "a1");
    EXPECT_EQ(call(0x4E, dta_b, "D:\\b*"), "b1");
    EXPECT_EQ(call(0x4F, dta_a, nullptr), "a2");
    EXPECT_EQ(call(0x4F, dta_b, nullptr), "b2");

    // 2Fh gives back the DTA last set.
    pc::registers r{};
    pc::segment_registers s{};
    r.h.ah = 0x2F;
    pc::int86x(0x21, r, s);
    // Function 2Fh returns the DTA in ES:BX; the last call above set dta_b.
    EXPECT_EQ((pc::far_ptr{r.x.bx, s.es}), *pc::far_pointer(dta_b));
}

TEST_F(DosDirectory, MakeDirectoryAndRename)
{
    file("old.txt", "contents");
    // make_directory returns 0 on success; an existing name gives access denied and a missing
    // parent gives path not found.
    EXPECT_EQ(dos_calls::make_directory("D:\\NEWDIR"), 0u);
    EXPECT_TRUE(fs::is_directory(dir.file("NEWDIR")));
    EXPECT_EQ(dos_calls::make_directory("D:\\NEWDIR"), pc::dos_error::access_denied);
    EXPECT_EQ(dos_calls::make_directory("D:\\missing\\X"), pc::dos_error::path_not_found);

    // A rename can move a file into another directory on the same drive.
    EXPECT_EQ(dos_calls::rename("D:\\old.txt", "D:\\NEWDIR\\new.txt"), 0u);
    EXPECT_EQ(hfs_tools::read_file(dir.file("NEWDIR/new.txt")), "contents");
    EXPECT_FALSE(fs::exists(dir.file("old.txt")));
    file("other.txt");
    // Renaming onto an existing name is refused, and renaming to C: (a different drive) gives 11h
    // with the source left in place.
    EXPECT_EQ(dos_calls::rename("D:\\other.txt", "D:\\NEWDIR\\new.txt"), pc::dos_error::access_denied);
    EXPECT_EQ(dos_calls::rename("D:\\gone.txt", "D:\\x.txt"), pc::dos_error::file_not_found);
    EXPECT_EQ(dos_calls::rename("D:\\other.txt", "C:\\tmp\\x.txt"), 0x11u); // not the same device
    EXPECT_TRUE(fs::exists(dir.file("other.txt")));
}

TEST_F(DosDirectory, DeleteAndRemoveDirectory)
{
    file("doomed.txt");
    fs::create_directories(dir.file("FULL/inner"));
    fs::create_directory(dir.file("EMPTY"));
    fs::create_symlink("/dev/null", dir.file("null"));
    // The upper-case name deletes the lower-case host file.
    EXPECT_EQ(dos_calls::delete_file("D:\\DOOMED.TXT"), 0u);
    EXPECT_FALSE(fs::exists(dir.file("doomed.txt")));
    EXPECT_EQ(dos_calls::delete_file("D:\\doomed.txt"), pc::dos_error::file_not_found);
    EXPECT_EQ(dos_calls::delete_file("D:\\nowhere\\x"), pc::dos_error::path_not_found);
    // Directories and devices are not files to delete.
    EXPECT_EQ(dos_calls::delete_file("D:\\EMPTY"), pc::dos_error::access_denied);
    // The link to /dev/null is refused as a device, and the check after it shows the device itself
    // is still there.
    EXPECT_EQ(dos_calls::delete_file("D:\\null"), pc::dos_error::access_denied);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A directory that is not empty stays, a second removal of the same directory reports path not
    // found, and a plain file cannot be removed as a directory.
    EXPECT_EQ(dos_calls::remove_directory("D:\\FULL"), pc::dos_error::access_denied);
    EXPECT_TRUE(fs::exists(dir.file("FULL/inner")));
    EXPECT_EQ(dos_calls::remove_directory("D:\\EMPTY"), 0u);
    EXPECT_FALSE(fs::exists(dir.file("EMPTY")));
    EXPECT_EQ(dos_calls::remove_directory("D:\\EMPTY"), pc::dos_error::path_not_found);
    file("plain");
    EXPECT_EQ(dos_calls::remove_directory("D:\\plain"), pc::dos_error::access_denied);
    // A drive's root stays, even when it is empty.
    hfs_tools::temp_dir bare;
    ASSERT_TRUE(pc::map_dos_drive('E', bare.path()));
    EXPECT_EQ(dos_calls::remove_directory("E:\\"), pc::dos_error::access_denied);
    EXPECT_TRUE(fs::is_directory(bare.path()));
}

TEST_F(DosDirectory, TemporaryFilesAndDevices)
{
    char made[dos_path_size];
    int handle = create_temporary_dos_file("D:\\", made);
    ASSERT_GT(handle, 0);
    // substr(3) drops the "D:\" prefix, leaving the generated name, which must be eight upper-case
    // hex digits.
    std::string name = std::string(made).substr(3);
    EXPECT_EQ(name.size(), 8u);
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    EXPECT_FALSE(is_dos_device(handle));
    EXPECT_EQ(close_dos_file(handle), 0);
    EXPECT_TRUE(fs::is_regular_file(dir.file(name)));
    // A second one gets a name of its own.
    char second[dos_path_size];
    handle = create_temporary_dos_file("D:\\", second);
    ASSERT_GT(handle, 0);
    close_dos_file(handle);
    EXPECT_STRNE(made, second);
    // Both a directory that does not exist and a path without a trailing backslash make creation
    // fail with -1.
    EXPECT_EQ(create_temporary_dos_file("D:\\missing\\", made), -1);
    EXPECT_EQ(create_temporary_dos_file("D:\\nobackslash", made), -1);

    // A host device opened by its path answers IOCTL as a device.
    fs::create_symlink("/dev/null", dir.file("null"));
    handle = open_dos_file("D:\\null", dos_access::write_only);
    ASSERT_GT(handle, 0);
    EXPECT_TRUE(is_dos_device(handle));
    close_dos_file(handle);
}

TEST_F(DosDirectory, SelectDriveCountsTheDrivesInUse)
{
    // C: (the host root) and D: are mapped.
    EXPECT_EQ(dos_calls::select_drive(3), 4u);
    EXPECT_EQ(dos_calls::current_drive(), 3u);
    // A letter with no directory is not selected.
    EXPECT_EQ(dos_calls::select_drive(7), 4u);
    EXPECT_EQ(dos_calls::current_drive(), 3u);
    ASSERT_TRUE(pc::map_dos_drive('G', dir.path()));
    EXPECT_EQ(dos_calls::select_drive(6), 7u);
    EXPECT_EQ(dos_calls::current_drive(), 6u);
    std::string cwd;
    EXPECT_TRUE(dos_calls::current_directory(cwd));
    EXPECT_EQ(cwd, "G:\\");
}

// --- the critical-error path -----------------------------------------------

struct handler_log {
    // Each entry holds one call's AX and DI, taken from the first four bytes of the frame,
    // little-endian.
    std::vector<std::pair<uint16_t, uint16_t>> frames; // AX, DI
    // answers[i] is what the handler returns on call i; calls past the end of the list answer
    // fail.
    std::vector<uint8_t> answers;
};

// The routine keeps a reference to log, so each test must unregister it before log goes out of
// scope.
pc::far_ptr install_handler(handler_log& log)
{
    pc::far_ptr entry = pc::register_far_routine([&log](pc::far_ptr frame) {
        uint8_t* f = pc::real_pointer(frame, pc::critical_frame_size);
        ASSERT_NE(f, nullptr);
        log.frames.push_back({uint16_t(f[0] | (f[1] << 8)), uint16_t(f[2] | (f[3] << 8))});
        size_t i = log.frames.size() - 1;
        // The chosen action is written into the frame's first byte, the low byte of the AX slot.
        f[0] = i < log.answers.size() ? log.answers[i] : pc::critical_action::fail;
    });
    dos_calls::set_vector(0x24, entry);
    return entry;
}

TEST_F(DosDirectory, WithoutAHandlerACriticalErrorFails)
{
    // With vector 24h cleared, a critical error resolves to fail without calling anything.
    EXPECT_EQ(pc::raise_critical_error(2, false, pc::critical_error_code::read_fault), pc::critical_action::fail);
}

TEST_F(DosDirectory, FailedListingCallsTheHandlerWithTheFrame)
{
    fs::create_directory(dir.file("BAD"));
    pc::set_dos_host_fault(dir.file("BAD"));
    handler_log log;
    pc::far_ptr entry = install_handler(log);
    dos_calls::found_entry e;
    // With no answers queued the handler answers fail, so find_first returns false after exactly
    // one call.
    EXPECT_FALSE(dos_calls::find_first("D:\\BAD\\*.*", 0x10, e));
    ASSERT_EQ(log.frames.size(), 1u);
    // AL the drive (D: = 3), AH: a disk read in the files area; DI: read fault.
    EXPECT_EQ(log.frames[0].first, 0x0403);
    EXPECT_EQ(log.frames[0].second, pc::critical_error_code::read_fault);
    pc::unregister_far_routine(entry);
}

TEST_F(DosDirectory, RetryRepeatsTheStep)
{
    fs::create_directory(dir.file("FLAKY"));
    hfs_tools::write_file(dir.file("FLAKY/x"), "x");
    pc::set_dos_host_fault(dir.file("FLAKY"));
    handler_log log;
    // The handler "fixes the disk" and asks for a retry.
    pc::far_ptr entry = pc::register_far_routine([&log](pc::far_ptr frame) {
        log.frames.push_back({0, 0});
        pc::set_dos_host_fault("");
        // Clearing the fault before answering retry lets the repeated step succeed, so the listing
        // completes after a single handler call.
        pc::real_pointer(frame, 1)[0] = pc::critical_action::retry;
    });
    dos_calls::set_vector(0x24, entry);
    EXPECT_EQ(names("D:\\FLAKY\\*.*", 0), (strings{"x"}));
    EXPECT_EQ(log.frames.size(), 1u);
    pc::unregister_far_routine(entry);
}

TEST_F(DosDirectory, FailedFileReadCallsTheHandler)
{
    file("data.bin", std::string(100, 'd'));
    handler_log log;
    pc::far_ptr entry = install_handler(log);
    int handle = open_dos_file("D:\\data.bin", dos_access::read_only);
    ASSERT_GT(handle, 0);
    // Setting the fault after the open makes only the read meet it; once the fault is cleared the
    // same handle reads normally, so the failed read did not close or break it.
    pc::set_dos_host_fault(dir.file("data.bin"));
    uint8_t* buffer = pc::static_data(16);
    EXPECT_EQ(read_dos_file(handle, buffer, 16), -1);
    ASSERT_EQ(log.frames.size(), 1u);
    EXPECT_EQ(log.frames[0].second, pc::critical_error_code::read_fault);
    pc::set_dos_host_fault("");
    EXPECT_EQ(read_dos_file(handle, buffer, 16), 16);
    close_dos_file(handle);
    pc::unregister_far_routine(entry);
}

} // namespace
