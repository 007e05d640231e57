// tarvex-mount's names, dates and command line, without a mount.
#include <cerrno>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "transfer/mac_metadata.h"
#include "mount/mount_names.h"
#include "mount/mount_options.h"

namespace {

struct name_case {
    const char* host;
    int error;
    const char* mac; // when error is 0
};

class host_names : public testing::TestWithParam<name_case> {};

TEST_P(host_names, become_macintosh_names_or_are_refused)
{
    const name_case& c = GetParam();
    std::string mac;
    // Each case is checked both ways. An accepted host name must convert to the expected MacRoman
    // name, and converting that name back must give the original host bytes, so accepted names
    // round-trip without loss, including the ':' and '/' swap.
    EXPECT_EQ(mount::mac_name_from_host(c.host, mac), c.error) << c.host;
    if (c.error == 0) {
        EXPECT_EQ(mac, c.mac);
        EXPECT_EQ(mount::host_name_from_mac(mac), c.host) << "the way back";
    }
}

// The cases pin the 31-character limit: 31 'n' pass and 32 fail with ENAMETOOLONG. The limit
// counts characters, not UTF-8 bytes, as the 62-byte accented name shows. An empty name is EINVAL,
// and bad UTF-8 or a character MacRoman lacks is EILSEQ.
INSTANTIATE_TEST_SUITE_P(
    cases, host_names,
    testing::Values(name_case{"plain.txt", 0, "plain.txt"},
                    // MacRoman 0x8E is e with acute, 0x9F u with diaeresis.
                    name_case{"Caf\xC3\xA9 \xC3\xBC", 0, "Caf\x8E \x9F"},
                    // ':' on the host is '/' on the Mac, as macOS shows it.
                    name_case{"a:b", 0, "a/b"},
                    name_case{"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 0, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
                    name_case{"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", ENAMETOOLONG, nullptr},
                    // 31 accented letters are 62 bytes of UTF-8 but 31 characters.
                    name_case{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                              "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                              "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                              "\xC3\xA9",
                              0,
                              "\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E"
                              "\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E\x8E"},
                    name_case{"\xE6\x97\xA5\xE6\x9C\xAC", EILSEQ, nullptr}, // not in MacRoman
                    name_case{"bad\xFFutf8", EILSEQ, nullptr},
                    name_case{"", EINVAL, nullptr}));

// A host path splits on '/' into Macintosh names, each converted like a single name. The root "/"
// gives no names, and the leading slash yields no empty component.
TEST(host_paths, split_into_macintosh_names)
{
    std::vector<std::string> names;
    EXPECT_EQ(mount::mac_names_from_host_path("/", names), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(mount::mac_names_from_host_path("/Folder/a:b/File", names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Folder", "a/b", "File"}));
    // One component over 31 characters refuses the whole path with ENAMETOOLONG, even when the
    // components around it are fine.
    EXPECT_EQ(mount::mac_names_from_host_path("/ok/nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn/x", names), ENAMETOOLONG);
}

TEST(mac_dates, round_trip_through_host_time)
{
    // 2001-02-03 12:00:00 UTC; whatever the zone, the date comes back.
    const std::time_t t = 981201600;
    // Converting to an HFS date and back must return the same host time.
    EXPECT_EQ(host_time_from_hfs(hfs_date_from_host(t)), t);
    // An HFS date of 0 maps straight to host time 0 rather than being converted like a real date.
    EXPECT_EQ(host_time_from_hfs(0), 0) << "0 is 'never'";
}

// One parsed command line: whether parsing should succeed and, when it does, the device arguments,
// mount point, read-only flag and volume index expected.
struct options_case {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> device_args;
    std::string mount_point;
    bool read_only;
    int volume;
};

class mount_options : public testing::TestWithParam<options_case> {};

TEST_P(mount_options, parse)
{
    const options_case& c = GetParam();
    mount::mount_command command;
    std::string error;
    // ASSERT stops the case when success differs from the expectation, printing whatever error
    // text the parser produced.
    ASSERT_EQ(mount::parse_mount_command(c.args, command, error), c.ok) << error;
    if (!c.ok) {
        // A refused command line must always come with an explanation in error.
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(command.device_args, c.device_args);
    EXPECT_EQ(command.mount_point, c.mount_point);
    EXPECT_EQ(command.read_only, c.read_only);
    EXPECT_EQ(command.volume_index, c.volume);
}

// -n sets volume_index. --cdrom and --force-damaged are kept with their image in device_args. Both
// "-o ...,ro" and "-oro" set read_only. A missing mount point, a second image, a non-numeric -n or
// an unknown long option is refused.
INSTANTIATE_TEST_SUITE_P(
    cases, mount_options,
    testing::Values(options_case{{"disk.img", "mnt"}, true, {"disk.img"}, "mnt", false, 0},
                    options_case{{"-n", "2", "--cdrom", "cd.iso", "mnt"}, true, {"--cdrom", "cd.iso"}, "mnt", false, 2},
                    options_case{{"-o", "allow_other,ro", "disk.img", "mnt"}, true, {"disk.img"}, "mnt", true, 0},
                    options_case{{"-oro", "-f", "disk.img", "mnt"}, true, {"disk.img"}, "mnt", true, 0},
                    options_case{{"--force-damaged", "d.image", "mnt"}, true, {"--force-damaged", "d.image"}, "mnt",
                                 false, 0},
                    options_case{{"disk.img"}, false, {}, "", false, 0},
                    options_case{{"a.img", "b.img", "mnt"}, false, {}, "", false, 0},
                    options_case{{"--disk", "a.img", "b.img", "mnt"}, false, {}, "", false, 0},
                    options_case{{"-n", "x", "disk.img", "mnt"}, false, {}, "", false, 0},
                    options_case{{"--bogus", "disk.img", "mnt"}, false, {}, "", false, 0}));

TEST(mount_options, pass_fuse_options_on_without_ro)
{
    mount::mount_command command;
    std::string error;
    // "ro" is taken out of the -o list and becomes read_only. The other -o options are passed on
    // under a fresh "-o", followed by "-d", and with -d given, foreground is set.
    ASSERT_TRUE(mount::parse_mount_command({"-o", "ro,allow_other", "-d", "x.img", "m"}, command, error));
    EXPECT_EQ(command.fuse_options, (std::vector<std::string>{"-o", "allow_other", "-d"}));
    EXPECT_TRUE(command.foreground);
}

} // namespace
