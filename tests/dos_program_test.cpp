// Whole runs of the text program with scripted keys against the stand-in
// PC's cell screen: volumes made by hformat, host folders in a temporary
// directory that is the program's start directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "classes/display.h"
#include "classes/macfile.h"
#include "dos/defaults_file.h"
#include "dos/mac_read.h"
#include "platform/dos_critical.h"
#include "platform/faults.h"
#include "platform/interrupts.h"
#include "platform/keyboard_queue.h"
#include "platform/video_text.h"
#include "support/cell_screen.h"
#include "support/diskcopy_fixture.h"
#include "support/hfs_tools.h"
#include "support/machine_fixture.h"
#include "transfer/charset.h"
#include "transfer/translation.h"

// The program's screen; `volume` comes from the test support library.
display screen;

namespace {

namespace fs = std::filesystem;
using test_screen::attribute_at;
using test_screen::char_at;
using test_screen::row_text;
using test_screen::text_at;

using keys = std::vector<uint16_t>;
// Short names for the BIOS key words the scripts press. Each is a whole 16-bit key value, handed
// to the program as it stands.
constexpr uint16_t enter = pc::bios_key::enter;
constexpr uint16_t escape = pc::bios_key::escape;
constexpr uint16_t up = pc::bios_key::up;
constexpr uint16_t down = pc::bios_key::down;
constexpr uint16_t left = pc::bios_key::left;
constexpr uint16_t right = pc::bios_key::right;
constexpr uint16_t page_up = pc::bios_key::page_up;
constexpr uint16_t page_down = pc::bios_key::page_down;

// key gives the key word for one ASCII character. typed spells a string as one key per character,
// in order. repeat gives n copies of one key, so repeat(down, 13) is thirteen presses of Down.
uint16_t key(char c) { return pc::key_for_char(c); }
keys typed(const std::string& text)
{
    keys k;
    for (char c : text)
        k.push_back(key(c));
    return k;
}
keys repeat(uint16_t k, int n) { return keys(size_t(n), k); }

// Characters typed as a terminal sends them (UTF-8 decoded): each key
// carries its Unicode character, and its low byte is the code page 437 one
// (0 when code page 437 has none), as the terminal front end makes them.
struct typed_text {
    // The characters in typing order. run gives back the first as the awaited key and queues the
    // rest, and each key word travels with its Unicode value beside it.
    std::u32string characters;
};

// A script: keys to type, and checks that run when the program has used
// every key typed so far and waits for the next one.
using step = std::variant<keys, std::function<void()>, typed_text>;

// The key a terminal gives for character `c`.
uint16_t terminal_key(char32_t c)
{
    // Below 80h the character is ASCII and takes the same mapping as key(). Above it, the code
    // page 437 code becomes the key word, and a character code page 437 lacks (such as 日) gives
    // key word 0, with the Unicode character still passed beside it.
    if (c < 0x80)
        return key(char(c));
    int code = charset::unicode_to_cp437(c);
    return code > 0 ? uint16_t(code) : 0;
}

// Status line text without the blanks around it.
std::string status_line()
{
    // Row 24 is the status line. Leading blanks are dropped so a centred message compares by its
    // text alone, and an all-blank row gives an empty string.
    std::string s = row_text(24);
    size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first);
}
std::string pane_text(int column, int row)
{
    // Each pane is 37 cells wide. Trailing blanks and NUL cells are cut so an entry compares by
    // its name, and an empty row gives an empty string.
    std::string s = text_at(column, row, 37);
    while (!s.empty() && (s.back() == ' ' || s.back() == 0))
        s.pop_back();
    return s;
}
// Entry rows start at screen row 6, the Macintosh names at column 2 and the DOS names at column
// 42. The row counts from the pane's top, not from the list's first entry, so after scrolling
// mac_entry(0) shows the entry at top_macfile.
std::string mac_entry(int row) { return pane_text(2, 6 + row); }
std::string dos_entry(int row) { return pane_text(42, 6 + row); }

class DosProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The working directory is saved first and changed before the machine is made fresh, so
        // the run starts in start_dir. TearDown puts the saved directory back.
        saved_cwd = fs::current_path();
        start_dir = dir.path() + "/start";
        fs::create_directories(start_dir);
        fs::current_path(start_dir);
        fresh_machine();
        test_screen::fresh_video_and_keyboard();
        // The screen's reset took every service away: DOS and the BIOS disk
        // service come back as at boot (a run without images needs them
        // too).
        pc::boot();
        // Clears any DOS host fault path an earlier test armed. TearDown makes the same call.
        pc::set_dos_host_fault("");
    }
    void TearDown() override
    {
        // Drops the key source, clears the host fault and restores the working directory. The next
        // test then starts as SetUp expects, not inside this test's temporary directory.
        pc::set_key_source(nullptr);
        pc::set_dos_host_fault("");
        fs::current_path(saved_cwd);
    }

    // A 1440K diskette image made by hformat, attached as A:.
    hfs_tools::hfs_image& floppy(const std::string& label = "Demo Disk")
    {
        // The image is made once, on first use, with the label of that first call. Later calls
        // return the same image whatever label they pass. 1474560 bytes is 1440 × 1024.
        if (!image) {
            image = std::make_unique<hfs_tools::hfs_image>(dir, "floppy.img");
            EXPECT_TRUE(image->create(1474560, label));
        }
        return *image;
    }
    void attach_floppy()
    {
        // hfsutils' mount is let go before the machine attaches the image, because the units lock
        // what they hold. floppy() also creates the image when no earlier call did, so image is
        // set by the time path() is read.
        floppy().unmount();
        ASSERT_TRUE(attach_image(pc::device_kind::floppy, image->path()));
    }

    // Runs the program through the script; returns its exit code. Every
    // step must have been used when the program ends.
    int run(std::vector<step> script)
    {
        // next counts the steps handed out. The closure keeps reading steps until it finds a key
        // to give back, running every check it passes on the way. A check therefore runs only when
        // the program asks the source for a key.
        size_t next = 0;
        pc::set_key_source([&](uint16_t& k, char32_t& character) {
            while (next < script.size()) {
                step& s = script[next++];
                // A check runs at once and the loop goes on, so checks that follow one another all
                // run before the same key request.
                if (auto* check = std::get_if<std::function<void()>>(&s)) {
                    (*check)();
                    continue;
                }
                if (auto* text = std::get_if<typed_text>(&s)) {
                    // An empty text is skipped rather than answered, so the loop moves on to the
                    // following step.
                    if (text->characters.empty())
                        continue;
                    // Keys after the first go into the keyboard queue, each with its Unicode
                    // character. The first goes back through k and character to answer the request
                    // now waiting.
                    for (size_t i = 1; i < text->characters.size(); ++i)
                        pc::push_key(terminal_key(text->characters[i]), text->characters[i]);
                    k = terminal_key(text->characters[0]);
                    character = text->characters[0];
                    return true;
                }
                const keys& batch = std::get<keys>(s);
                if (batch.empty())
                    continue;
                for (size_t i = 1; i < batch.size(); ++i)
                    pc::push_key(batch[i]);
                k = batch[0];
                return true;
            }
            // Script used up: false is the source's way of saying it has no more keys.
            return false;
        });
        // The whole program runs inside this call and pulls its keys from the closure. It takes
        // its defaults from the path in defaults_file, which some tests leave empty.
        int code = mac_read_main(defaults_file);
        // The closure refers to next and script, which are locals of this call, so it is removed
        // before they go out of scope.
        pc::set_key_source(nullptr);
        // next equals the script's size only when every step was handed out. A program that ends
        // early leaves steps unused and fails here.
        EXPECT_EQ(next, script.size()) << "the program ended before the script did";
        return code;
    }

    // The host path of a name in start_dir, the directory the DOS pane lists first.
    std::string host_file(const std::string& name) { return start_dir + "/" + name; }

    // The units hold their images locked while attached: after a run, the
    // machine lets go of the image before hfsutils looks at it.
    void release_image_and_mount()
    {
        // fresh_machine makes the machine drop its units and their locks on the image. The image
        // is then mounted so data_fork, list and list_long can read what the run wrote.
        fresh_machine();
        image->mount();
    }

    hfs_tools::temp_dir dir;
    std::string start_dir;
    // Where the program keeps its defaults file, as its main gives it.
    std::string defaults_file = dir.path() + "/config/tarvex/TARVEX.INF";
    fs::path saved_cwd;
    std::unique_ptr<hfs_tools::hfs_image> image;
};

} // namespace

namespace {

TEST_F(DosProgram, StartUpScreen)
{
    // One file on the floppy, and one file plus one folder on the host, give the rows the checks
    // below expect.
    floppy().put_file(":Read Me", "hello\n");
    attach_floppy();
    hfs_tools::write_file(host_file("notes.txt"), "x");
    fs::create_directory(host_file("sub"));
    int code = run({[&] {
        EXPECT_EQ(text_at(23, 1, 10), "Tarvex 3.1");
        EXPECT_EQ(attribute_at(23, 1), 4);
        // Title frame in blue, the active Macintosh pane grey, DOS blue.
        EXPECT_EQ(char_at(0, 0), 0xC9);
        EXPECT_EQ(attribute_at(0, 0), 1);
        EXPECT_EQ(char_at(79, 4), 0xBC);
        EXPECT_EQ(attribute_at(0, 5), 7);
        EXPECT_EQ(attribute_at(40, 5), 1);
        EXPECT_EQ(text_at(12, 5, 15), "Macintosh files");
        EXPECT_EQ(text_at(55, 5, 9), "DOS files");
        EXPECT_EQ(attribute_at(55, 5), 7);
        EXPECT_EQ(text_at(14, 21, 52), "<Enter>=Go to Previous/Subdirectory or Transfer file");
        EXPECT_EQ(text_at(6, 22, 58), "D=Delete  R=Rename  F=Format  N=New Folder   Translation: ");
        EXPECT_EQ(attribute_at(6, 22), 2);
        EXPECT_EQ(text_at(64, 22, 12), "MacBinary II");
        EXPECT_EQ(attribute_at(64, 22), 0x0A);
        EXPECT_EQ(text_at(23, 23, 4), "\x18\x19\x1B\x1A");
        EXPECT_EQ(text_at(27, 23, 29), "=Select Item    <Escape>=Quit");
        // The first volume selected (black on green), the DOS pane showing
        // the start directory.
        EXPECT_EQ(mac_entry(0), "A: <VOLUME>");
        EXPECT_EQ(attribute_at(2, 6), 0x20);
        EXPECT_EQ(dos_entry(0), "<..>");
        EXPECT_EQ(dos_entry(1), "notes.txt");
        EXPECT_EQ(dos_entry(2), "sub <Folder>");
        EXPECT_EQ(attribute_at(42, 7), 2);
        // A drive-letter path: the second and third characters are the colon and the backslash.
        EXPECT_EQ(std::string(dos_path).substr(1, 2), ":\\");
        EXPECT_FALSE(pc::video().cursor_visible());
    }});
    EXPECT_EQ(code, 0);
}

TEST_F(DosProgram, NoVolumesEndsWithAMessage)
{
    std::string shown;
    // With no image attached there is no HFS volume. The program shows its box, takes one key and
    // returns 0.
    int code = run({[&] { shown = test_screen::dump(); }, keys{enter}});
    EXPECT_EQ(code, 0);
    EXPECT_NE(shown.find("No Mac HFS volumes found!"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Press Any Key To Exit"), std::string::npos);
    // Nothing of the panes was drawn, and no defaults file written.
    EXPECT_EQ(shown.find("Macintosh files"), std::string::npos);
    EXPECT_FALSE(fs::exists(host_file("TARVEX.INF")));
}

TEST_F(DosProgram, WalksIntoFoldersAndBackToTheVolumeList)
{
    // mac_dir_depth counts levels: 1 is the volume list, 2 a volume's root, and each folder adds
    // one. The checks below go 2, 3, 4 and back to 1.
    floppy().mkdir(":Outer");
    floppy().mkdir(":Outer:Inner");
    floppy().put_file(":Outer:Inner:deep.txt", "deep");
    floppy().put_file(":Desktop", "finder");
    floppy().put_file(":Outer:Desktop", "not the finder's");
    attach_floppy();
    run({keys{enter},
         [&] {
             EXPECT_EQ(mac_dir_depth, 2);
             EXPECT_EQ(mac_entry(0), "<..>");
             // "Desktop" is dropped in the root folder only.
             EXPECT_EQ(mac_entry(1), "Outer <Folder>");
             EXPECT_EQ(mac_entry(2), "");
             // num_mac_items includes the <..> entry, so there are two items here: <..> and Outer.
             EXPECT_EQ(num_mac_items, 2);
             EXPECT_EQ(attribute_at(2, 6), 0x20);
         },
         keys{down},
         [&] {
             // The selected folder shows its name alone in black on green.
             EXPECT_EQ(text_at(2, 7, 5), "Outer");
             EXPECT_EQ(attribute_at(2, 7), 0x20);
             EXPECT_EQ(attribute_at(2, 6), 2);
         },
         keys{enter},
         [&] {
             EXPECT_EQ(mac_dir_depth, 3);
             EXPECT_EQ(mac_entry(1), "Desktop");
             EXPECT_EQ(mac_entry(2), "Inner <Folder>");
         },
         keys{down, down, enter},
         [&] {
             EXPECT_EQ(mac_dir_depth, 4);
             EXPECT_EQ(mac_entry(1), "deep.txt");
         },
         keys{enter}, // on "<..>"
         [&] { EXPECT_EQ(mac_entry(2), "Inner <Folder>"); },
         keys{enter, enter},
         [&] {
             // Each climb leaves <..> selected. So two Enters climb twice, from Outer to the root
             // and from there to the volume list with the first volume selected.
             EXPECT_EQ(mac_dir_depth, 1);
             EXPECT_EQ(mac_entry(0), "A: <VOLUME>");
             EXPECT_EQ(selection, 0);
         }});
}

TEST_F(DosProgram, ScrollsATwentyEntryList)
{
    // The root's thread entry ("<..>") and 19 files: 20 entries.
    for (int i = 1; i <= 19; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, ":F%02d", i);
        floppy().put_file(name, "x");
    }
    attach_floppy();
    // Enter opens the volume. Thirteen Downs reach F13, on the last of the pane's 14 rows (screen
    // rows 6 to 19), with no scrolling yet.
    run({keys{enter},
         keys(repeat(down, 13)),
         [&] {
             EXPECT_EQ(top_macfile, 0);
             EXPECT_EQ(mac_entry(13), "F13");
             EXPECT_EQ(attribute_at(2, 19), 0x20);
         },
         keys{down},
         [&] {
             // 13 -> 14 moves the window to n - 14 = 6, not 7.
             EXPECT_EQ(selection, 14);
             // With the window at 6, F14 sits on pane row 14 − 6 = 8, which is screen row 6 + 8 =
             // 14.
             EXPECT_EQ(top_macfile, 6);
             EXPECT_EQ(mac_entry(0), "F06");
             EXPECT_EQ(mac_entry(13), "F19");
             EXPECT_EQ(text_at(2, 6 + 14 - 6, 3), "F14");
             EXPECT_EQ(attribute_at(2, 14), 0x20);
         },
         keys(repeat(down, 10)),
         [&] { EXPECT_EQ(selection, 19); },
         keys{page_up},
         [&] {
             // Page Up moves seven entries: 19 → 12. That is still inside the window 6..19, so
             // top_macfile stays.
             EXPECT_EQ(selection, 12);
             EXPECT_EQ(top_macfile, 6);
         },
         keys{page_up},
         [&] {
             // 5 is above the window: it moves up by 7 to 0.
             EXPECT_EQ(selection, 5);
             EXPECT_EQ(top_macfile, 0);
             EXPECT_EQ(mac_entry(0), "<..>");
         },
         keys{down, down, page_up, page_up},
         [&] { EXPECT_EQ(selection, 0); },
         keys{page_down, page_down, page_down, page_down},
         [&] {
             // Starting from 0, four Page Downs give 7, 14, then 19 (capped at the last entry),
             // then 19 again. The window ends at 20 − 14 = 6.
             EXPECT_EQ(selection, 19);
             EXPECT_EQ(top_macfile, 6);
         }});
}

TEST_F(DosProgram, PaneSwitchKeepsTheRow)
{
    // <..> and 21 files: 22 entries, so the window can stand at 7.
    for (int i = 0; i < 21; ++i)
        hfs_tools::write_file(host_file("FILE" + std::to_string(10 + i)), "x");
    // Nineteen Macintosh files give the volume root 20 entries. The host side has FILE10 to FILE30
    // after <..>.
    for (int i = 1; i <= 19; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, ":M%02d", i);
        floppy().put_file(name, "x");
    }
    attach_floppy();
    // Enter opens the volume, and Right makes the DOS pane active with its first row selected. The
    // two pane frames swap attributes, so the active one is grey.
    run({keys{enter, right},
         [&] {
             EXPECT_EQ(current_pane, panes::dos);
             EXPECT_EQ(attribute_at(40, 5), 7);
             EXPECT_EQ(attribute_at(0, 5), 1);
             EXPECT_EQ(attribute_at(42, 6), 0x20);
         },
         keys(repeat(down, 14)),
         [&] {
             // Fourteen Downs reach DOS entry 14 with the window at 7, so the selection is on pane
             // row 14 − 7 = 7.
             EXPECT_EQ(top_dosfile, 7);
             EXPECT_EQ(selection, 14);
         },
         keys{up, up, up, up, up},
         [&] { EXPECT_EQ(selection, 9); },
         keys{left},
         [&] {
             // DOS entry 9 with top 7 is row 2: Macintosh entry top + 2.
             EXPECT_EQ(current_pane, panes::mac);
             // Switching panes keeps the screen row, not the entry number. Five Ups leave 9, and 9
             // − 7 = row 2. The Macintosh list, whose window is at 0, selects entry 2, shown at
             // screen row 8.
             EXPECT_EQ(selection, 2);
             EXPECT_EQ(attribute_at(2, 8), 0x20);
             EXPECT_EQ(attribute_at(0, 5), 7);
         }});
}

TEST_F(DosProgram, TranslationCyclesAndIsRemembered)
{
    attach_floppy();
    // t and T both step the translation forward. One press gives HQX (index 1), and ten presses in
    // all come back to MacBinary II at 0.
    run({keys{key('t')},
         [&] { EXPECT_EQ(text_at(64, 22, 12), "HQX         "); },
         keys(repeat(key('T'), 9)),
         [&] {
             EXPECT_EQ(translation, 0);
             EXPECT_EQ(text_at(64, 22, 12), "MacBinary II");
         },
         keys{key('t'), key('t')}});
    // In the settings directory, not in the directory the program started in.
    std::string saved = hfs_tools::read_file(defaults_file);
    ASSERT_EQ(saved.size(), 2u);
    // Two bytes, low byte first: index 2 is 02h 00h.
    EXPECT_EQ(saved, std::string("\x02\x00", 2));
    EXPECT_FALSE(fs::exists(host_file("TARVEX.INF")));

    // The next run starts with it.
    run({[&] { EXPECT_EQ(text_at(64, 22, 12), padded_translation_name[2]); }});

    // A value the program never writes is taken as 0.
    for (const std::string& bad : {std::string("\x0A\x00", 2), std::string("\xFF\xFF", 2), std::string("\x05", 1),
                                   std::string("\x03\x00\x00", 3)}) {
        // The bad files hold: 0Ah (one past index 9, the last the cycle reaches), FFFFh, a single
        // byte, and three bytes. Each must start the program at translation 0.
        hfs_tools::write_file(defaults_file, bad);
        run({[&] {
            EXPECT_EQ(translation, 0);
            EXPECT_EQ(text_at(64, 22, 12), "MacBinary II");
        }});
    }
}

TEST_F(DosProgram, ADefaultsFileInTheStartDirectoryIsStillRead)
{
    attach_floppy();
    // Left there by an earlier version: read while the settings directory
    // has none, never written.
    hfs_tools::write_file(host_file("TARVEX.INF"), std::string("\x04\x00", 2));
    run({[&] { EXPECT_EQ(text_at(64, 22, 12), padded_translation_name[4]); }, keys{key('t')}});
    EXPECT_EQ(hfs_tools::read_file(host_file("TARVEX.INF")), std::string("\x04\x00", 2));
    EXPECT_EQ(hfs_tools::read_file(defaults_file), std::string("\x05\x00", 2));
    // From then on the settings directory's file is the one that counts.
    run({[&] { EXPECT_EQ(text_at(64, 22, 12), padded_translation_name[5]); }});
    // With no place for settings (no HOME), nothing is written anywhere.
    defaults_file.clear();
    // An empty defaults_file stands for no settings place. The start directory's file still holds
    // 4 afterwards, untouched by the press of t.
    run({keys{key('t')}});
    EXPECT_EQ(hfs_tools::read_file(host_file("TARVEX.INF")), std::string("\x04\x00", 2));
}

TEST(DefaultsFile, WhereItIsKept)
{
    // The first argument is the XDG config directory, the second the home directory. An absolute
    // XDG directory wins; otherwise home/.config is used; with neither usable the result is empty.
    EXPECT_EQ(defaults_file_path("/xdg", "/home/u"), "/xdg/tarvex/TARVEX.INF");
    EXPECT_EQ(defaults_file_path(nullptr, "/home/u"), "/home/u/.config/tarvex/TARVEX.INF");
    // The XDG rules ignore a relative or empty directory.
    EXPECT_EQ(defaults_file_path("relative", "/home/u"), "/home/u/.config/tarvex/TARVEX.INF");
    EXPECT_EQ(defaults_file_path("", "/home/u"), "/home/u/.config/tarvex/TARVEX.INF");
    EXPECT_EQ(defaults_file_path(nullptr, nullptr), "");
    EXPECT_EQ(defaults_file_path(nullptr, ""), "");
}

TEST_F(DosProgram, CopiesAMacFileToDosAsMacBinary)
{
    floppy().put_file(":Read Me", "hello from the Mac\n");
    attach_floppy();
    // Enter opens the volume, Down selects Read Me, and Enter starts the copy into the DOS pane's
    // directory. The copy first asks for the DOS name.
    run({keys{enter, down, enter},
         [&] {
             // The proposal on the status line, editable: the translation's
             // extension, since the name has none.
             EXPECT_EQ(row_text(24), "  Filename: README.BIN");
             EXPECT_TRUE(pc::video().cursor_visible());
         },
         keys{enter},
         [&] {
             EXPECT_EQ(status_line(), "Copied README.BIN.");
             EXPECT_FALSE(pc::video().cursor_visible());
             EXPECT_EQ(dos_entry(1), "README.BIN");
         }});
    // MacBinary is a 128-byte header followed by the data fork padded to a multiple of 128, so 19
    // bytes give 128 + 128 = 256. Byte 0 is zero, and byte 1 is the name length (7) followed by
    // the name.
    std::string copied = hfs_tools::read_file(host_file("README.BIN"));
    ASSERT_EQ(copied.size(), 256u);
    EXPECT_EQ(copied[0], 0);
    EXPECT_EQ(copied.substr(1, 8), std::string("\x07Read Me"));
    EXPECT_EQ(copied.substr(128, 19), "hello from the Mac\n");
}

TEST_F(DosProgram, EscapeAtTheNamePromptCopiesNothing)
{
    floppy().put_file(":Read Me", "x");
    attach_floppy();
    // X goes into the name field before Escape, so both the proposed name and an edited one are
    // checked to be absent.
    run({keys{enter, down, enter, key('X'), escape},
         [&] {
             EXPECT_EQ(status_line(), "");
             EXPECT_EQ(dos_entry(1), "");
         }});
    EXPECT_FALSE(fs::exists(host_file("README")));
    EXPECT_FALSE(fs::exists(host_file("READMEX")));
}

TEST_F(DosProgram, CopyToDosNeedsAFolder)
{
    floppy().put_file(":Read Me", "x");
    attach_floppy();
    std::string shown;
    // Right, Enter on "<..>" climbs to the drive list (or its parent when
    // the start directory is deeper); climb until the drive list shows.
    keys climb;
    // Twelve Enters climb more levels than the start directory is expected to have. Enter at the
    // drive list on [-A-] stays there, so the extra presses change nothing.
    for (int i = 0; i < 12; ++i)
        climb.push_back(enter);
    // Back in the Macintosh pane: into the volume, onto Read Me, then Enter. With no DOS directory
    // the copy is refused with a box, which the last Enter dismisses.
    run({keys{right}, keys(climb), [&] { EXPECT_EQ(dos_path[0], 0); }, keys{left, enter, down, enter},
         [&] { shown = test_screen::dump(); }, keys{enter}});
    EXPECT_NE(shown.find("You must select a PC directory where"), std::string::npos) << shown;
}

TEST_F(DosProgram, CopiesADosFileInWithTheDataTranslation)
{
    hfs_tools::write_file(host_file("report.txt"), "data fork bytes");
    attach_floppy();
    // T nine times: Data. Then into the volume, across, down to the file.
    run({keys(repeat(key('t'), 9)), keys{enter, right, down},
         [&] { EXPECT_EQ(dos_entry(1), "report.txt"); }, keys{enter},
         [&] {
             EXPECT_EQ(status_line(), "Copied report.txt.");
             EXPECT_EQ(mac_entry(1), "report.txt");
         }});
    release_image_and_mount();
    bool ok = false;
    EXPECT_EQ(image->data_fork(":report.txt", ok), "data fork bytes");
    EXPECT_TRUE(ok);
    auto lines = image->list_long(":");
    ASSERT_FALSE(lines.empty());
    // Index 9 is the Data translation. Its type and creator are four characters with no
    // terminator, hence the explicit lengths, and the long listing is expected to show them joined
    // by a slash.
    std::string type_creator = std::string(translation_type[9], 4) + "/" + std::string(translation_creator[9], 4);
    EXPECT_NE(lines[0].find(type_creator), std::string::npos) << lines[0];
}

TEST_F(DosProgram, CopiesAMacBinaryFileInUnderItsOwnName)
{
    // The MacBinary header names the file Report. The host name anything.bin plays no part in the
    // name it gets on the Macintosh.
    hfs_tools::write_file(host_file("anything.bin"), hfs_tools::macbinary("Report", "TEXT", "ttxt", "body", "rsrc"));
    std::string bad = hfs_tools::macbinary("Broken", "TEXT", "ttxt", "body", "");
    // MacBinary requires byte 82 of the header to be zero. Setting it to 1 makes this header fail
    // the program's format check, which the box below reports.
    bad[82] = 1;
    hfs_tools::write_file(host_file("broken.bin"), bad);
    attach_floppy();
    std::string shown;
    // Right, then two Downs: the entries are <..>, anything.bin and broken.bin, in name order.
    run({keys{enter, right, down, down},
         [&] { EXPECT_EQ(dos_entry(2), "broken.bin"); },
         keys{enter},
         // Not the format the translation expects: a box says so, and how
         // to copy the file as it is.
         [&] { shown = test_screen::dump(); },
         keys{enter},
         [&] { EXPECT_EQ(status_line(), ""); },
         keys{up, enter},
         [&] {
             EXPECT_EQ(status_line(), "Copied Report.");
             EXPECT_EQ(mac_entry(1), "Report");
         },
         keys{down}, // any key clears the status line
         [&] { EXPECT_EQ(status_line(), ""); }});
    EXPECT_NE(shown.find("The selected DOS file is not in MacBinary II format!"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Choose the Data translation to copy the file as it is."), std::string::npos) << shown;
    release_image_and_mount();
    bool ok = false;
    EXPECT_EQ(image->data_fork(":Report", ok), "body");
    EXPECT_EQ(image->list(":"), std::vector<std::string>{"Report"});
}

TEST_F(DosProgram, CopyToTheMacNeedsAVolume)
{
    hfs_tools::write_file(host_file("a.txt"), "x");
    attach_floppy();
    std::string shown;
    // A DOS file is chosen while the Macintosh pane still shows the volume list, so there is no
    // folder to copy into.
    run({keys{right, down, enter}, [&] { shown = test_screen::dump(); }, keys{enter}});
    EXPECT_NE(shown.find("You must select a Macintosh volume where"), std::string::npos) << shown;
}

TEST_F(DosProgram, WalksHostFoldersAndDrives)
{
    fs::create_directories(host_file("SUB/DEEPER"));
    hfs_tools::write_file(host_file("SUB/DEEPER/x.dat"), "x");
    attach_floppy();
    std::string start;
    // Right, Down onto SUB, Enter into it. dos_path grows by a backslash and the folder's name.
    run({keys{right, down, enter},
         [&] {
             // The path inside SUB is kept so it can be compared once <..> is taken back out of
             // DEEPER.
             start = dos_path;
             EXPECT_EQ(std::string(dos_path).substr(std::string(dos_path).size() - 4), "\\SUB");
             EXPECT_EQ(dos_entry(1), "DEEPER <Folder>");
         },
         keys{down, enter},
         [&] { EXPECT_EQ(dos_entry(1), "x.dat"); },
         keys{up, enter},
         [&] { EXPECT_EQ(std::string(dos_path), start); }});
}

TEST_F(DosProgram, DriveListAndAMissingDrive)
{
    attach_floppy();
    // Enough Enters to reach the drive list. A: is its first entry and C: its third.
    run({keys{right}, keys(repeat(enter, 12)),
         [&] {
             EXPECT_EQ(dos_path[0], 0);
             EXPECT_EQ(dos_entry(0), "[-A-]");
             EXPECT_EQ(dos_entry(2), "[-C-]");
         },
         keys{enter}, // A: has no host directory
         [&] {
             // A: is only a BIOS floppy unit here. Entering it fails, and the pane stays on the
             // drive list with dos_path empty.
             EXPECT_EQ(dos_path[0], 0);
             EXPECT_EQ(dos_entry(0), "[-A-]");
         },
         keys{down, down, enter},
         [&] {
             // C: is the host's root, and even there the list starts with <..>.
             EXPECT_EQ(std::string(dos_path), "C:");
             EXPECT_EQ(dos_entry(0), "<..>");
         }});
}

TEST_F(DosProgram, CriticalErrorShowsTheMessageAndFallsBackToTheDrives)
{
    fs::create_directory(host_file("BAD"));
    attach_floppy();
    std::string shown;
    // The fault is armed inside a check, once the program is running, so the start directory is
    // listed first and the program's access to BAD is what meets it.
    run({[&] { pc::set_dos_host_fault(fs::path(host_file("BAD")).string()); }, keys{right, down, enter},
         [&] { shown = test_screen::dump(); }, keys{enter},
         [&] {
             // The handler emptied dos_path; the listing failed: drive list.
             EXPECT_EQ(dos_path[0], 0);
             EXPECT_EQ(dos_entry(0), "[-A-]");
         }});
    EXPECT_NE(shown.find("Error reading DOS disk. Please"), std::string::npos) << shown;
    EXPECT_NE(shown.find("check your disk and try again!"), std::string::npos);
    // The program put back the int 24h vector it found.
    EXPECT_EQ(pc::raise_critical_error(2, false, pc::critical_error_code::read_fault), pc::critical_action::fail);
}

TEST_F(DosProgram, NamesAcrossCharacterSets)
{
    // MacRoman 8Eh is e-acute; code page 437 has it at 82h.
    floppy().put_file(std::string(":Caf\x8E"), "x");
    hfs_tools::write_file(host_file("na\xC3\xAFve.txt"), "x");      // UTF-8 i-diaeresis: CP437 8Bh
    hfs_tools::write_file(host_file("\xE6\x97\xA5\xE6\x9C\xAC.txt"), "x"); // no CP437 equivalent
    attach_floppy();
    // Both names show in code page 437: é at 82h from MacRoman, ï at 8Bh from UTF-8. The host name
    // with no code page 437 form is left out of the listing, so row 2 is empty.
    run({keys{enter},
         [&] {
             EXPECT_EQ(mac_entry(1), "Caf\x82");
             EXPECT_EQ(dos_entry(1), "na\x8Bve.txt");
             EXPECT_EQ(dos_entry(2), "");
         },
         keys(repeat(key('t'), 9)), keys{right, down, enter},
         [&] { EXPECT_EQ(status_line(), "Copied na\x8Bve.txt."); }});
    // With the Data translation, the host name becomes the Macintosh name in MacRoman, where ï is
    // 95h.
    release_image_and_mount();
    auto names = image->list(":");
    EXPECT_NE(std::find(names.begin(), names.end(), std::string("na\x95ve.txt")), names.end());
}

// --- the management keys ----------------------------------------------------

TEST_F(DosProgram, DeleteRenameAndNewFolder)
{
    floppy().put_file(":Old", "x");
    floppy().mkdir(":Full");
    floppy().put_file(":Full:inside", "x");
    attach_floppy();
    // Three backspaces erase the proposed Old before the new name is typed.
    const keys erase_old = repeat(pc::bios_key::backspace, 3);
    // After <..>, the root lists Full, then Old.
    run({keys{enter},
         [&] {
             EXPECT_EQ(mac_entry(1), "Full <Folder>");
             EXPECT_EQ(mac_entry(2), "Old");
         },
         // D asks first; any key but Y keeps the item.
         keys{down, key('d')},
         [&] { EXPECT_EQ(status_line(), "Delete Full? (Y/N)"); },
         keys{key('n')},
         [&] { EXPECT_EQ(status_line(), ""); },
         keys{key('d'), key('y')},
         [&] {
             EXPECT_EQ(status_line(), "Delete failed: the folder is not empty!");
             EXPECT_EQ(mac_entry(1), "Full <Folder>");
             EXPECT_EQ(selection, 1);
         },
         // R starts from the old name.
         keys{down, key('R')},
         [&] { EXPECT_EQ(row_text(24), "  Filename: Old"); },
         erase_old, keys(typed("New Name")), keys{enter},
         [&] {
             EXPECT_EQ(status_line(), "Renamed.");
             EXPECT_EQ(mac_entry(2), "New Name");
         },
         keys{key('n')}, keys(typed("Made")), keys{enter},
         [&] {
             EXPECT_EQ(status_line(), "Folder created.");
             EXPECT_EQ(mac_entry(2), "Made <Folder>");
         },
         keys{key('N')}, keys(typed("made")), keys{enter},
         [&] { EXPECT_EQ(status_line(), "New folder failed: an item of that name already exists!"); },
         keys{key('r')}, keys{escape},
         [&] { EXPECT_EQ(status_line(), ""); },
         keys{down, key('D'), key('Y')},
         [&] {
             EXPECT_EQ(status_line(), "File deleted.");
             EXPECT_EQ(mac_entry(3), "");
             // The last entry went: the one above it is selected.
             EXPECT_EQ(selection, 2);
             EXPECT_EQ(attribute_at(2, 8), 0x20);
         },
         keys{up, up, key('d')},
         [&] { EXPECT_EQ(status_line(), "The selected item is not a Macintosh file or a Macintosh folder!"); },
         keys{down, down, key('d'), key('y')},
         [&] { EXPECT_EQ(status_line(), "Folder deleted."); }});
    // Old was renamed and then deleted, and Made was deleted. Full was refused because of its
    // file, so only Full and its inside remain.
    release_image_and_mount();
    EXPECT_EQ(image->list(":"), (std::vector<std::string>{"Full"}));
    EXPECT_EQ(image->list(":Full"), (std::vector<std::string>{"inside"}));
}

TEST_F(DosProgram, FormatRefusesOutsideTheDriveList)
{
    attach_floppy();
    std::string in_dos_pane, in_volume;
    // F in the DOS pane and F inside a volume both get the floppy-drive box. After the box is
    // dismissed, the volume is still open at depth 2.
    run({keys{right, key('f')}, [&] { in_dos_pane = test_screen::dump(); }, keys{enter},
         keys{left, enter, key('F')}, [&] { in_volume = test_screen::dump(); }, keys{enter},
         [&] { EXPECT_EQ(mac_dir_depth, 2); }});
    EXPECT_NE(in_dos_pane.find("You must select a floppy drive"), std::string::npos) << in_dos_pane;
    EXPECT_NE(in_dos_pane.find("before selecting the format option!"), std::string::npos);
    EXPECT_NE(in_volume.find("You must select a floppy drive"), std::string::npos) << in_volume;
}

TEST_F(DosProgram, FormatRefusesAHardDisk)
{
    // A 4 MiB image attached as a hard disk is listed by its label rather than a drive letter, and
    // F on it is refused.
    hfs_tools::hfs_image disk(dir, "disk.img");
    ASSERT_TRUE(disk.create(4 * 1024 * 1024, "Hard"));
    disk.unmount();
    ASSERT_TRUE(attach_image(pc::device_kind::hard_disk, disk.path()));
    std::string shown;
    run({[&] { EXPECT_EQ(mac_entry(0), "Hard <VOLUME>"); }, keys{key('f')}, [&] { shown = test_screen::dump(); },
         keys{enter}});
    EXPECT_NE(shown.find("This is not a valid device for"), std::string::npos) << shown;
}

TEST_F(DosProgram, FormatAnsweredNoChangesNothing)
{
    attach_floppy();
    // The image's bytes before the run. Answering N must leave every byte as it was.
    std::string before = hfs_tools::read_file(image->path());
    run({keys{key('f')},
         [&] { EXPECT_EQ(status_line(), "Formatting will erase all data on this disk! Are you sure? (Y/N)"); },
         keys{key('n')}, [&] { EXPECT_EQ(status_line(), ""); }});
    EXPECT_EQ(hfs_tools::read_file(image->path()), before);
}

TEST_F(DosProgram, FormatsAndWritesANewVolume)
{
    attach_floppy();
    // F and Y format the diskette. The second Y asks for an HFS volume, with Untitled proposed as
    // its name.
    run({keys{key('f'), key('y')},
         [&] { EXPECT_EQ(status_line(), "Diskette formatted. Write an empty Macintosh volume on it? (Y/N)"); },
         keys{key('y')},
         [&] { EXPECT_EQ(row_text(24), "  Filename: Untitled"); },
         keys(repeat(pc::bios_key::backspace, 8)), keys(typed("Fresh")), keys{enter},
         [&] { EXPECT_EQ(status_line(), "Diskette formatted with an empty Macintosh volume."); },
         keys{enter},
         [&] {
             // Enter on the new volume opens it with only <..> in it.
             EXPECT_EQ(mac_dir_depth, 2);
             EXPECT_EQ(num_mac_items, 1);
         }});
    // hmount and hls run with a fresh home directory, where hfsutils keep their mounted-volume
    // state, so no earlier mount gets in the way.
    hfs_tools::temp_dir home;
    fresh_machine(); // the program's unit lets go of the image
    auto r = hfs_tools::run("hmount " + hfs_tools::quote(image->path()) + " && hls -a", home.path());
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.output.find("Fresh"), std::string::npos) << r.output;
}

TEST_F(DosProgram, FormatFailuresInWords)
{
    attach_floppy();
    // BIOS diskette status codes and the words the program gives for each. A code it has no words
    // for is shown in hex.
    struct {
        uint8_t bios_status;
        const char* message;
    } cases[] = {
        {0x80, "Format failed: no diskette in the drive!"},
        {0x03, "Format failed: the diskette is write-protected!"},
        {0x10, "Format failed: the diskette is damaged!"},
        {0xBB, "Format failed! (BIOS status BBh)"},
    };
    for (const auto& c : cases) {
        // Every format request of drive A: fails (and its one repeat).
        run({[&] { pc::inject_fault(0x00, c.bios_status, 1000); }, keys{key('f'), key('y')},
             [&] { EXPECT_EQ(status_line(), c.message); }});
        // Faults are cleared between cases so each run meets only its own status.
        pc::clear_faults();
    }
}

TEST_F(DosProgram, FormatOfAReadOnlyImageSaysTheVolumeIsReadOnly)
{
    // Refused before the question: nothing could be formatted.
    floppy().unmount();
    // The third argument attaches the image read-only. F is then refused at once, before the Y/N
    // question.
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, image->path(), true));
    std::string before = hfs_tools::read_file(image->path());
    run({keys{key('f')}, [&] { EXPECT_EQ(status_line(), "Format failed: the volume is read-only!"); },
         keys{enter}, [&] { EXPECT_EQ(mac_dir_depth, 2); }});
    EXPECT_EQ(hfs_tools::read_file(image->path()), before);
}

TEST_F(DosProgram, EnteringABlankDisketteSaysItIsNotResponding)
{
    hfs_tools::temp_dir blank_dir;
    std::string blank = blank_dir.file("blank.img");
    // A blank 1440K file still shows up as A: in the volume list, but it holds no HFS volume, so
    // opening it fails.
    ASSERT_TRUE(hfs_tools::make_blank_file(blank, 1474560));
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, blank));
    std::string shown;
    run({[&] { EXPECT_EQ(mac_entry(0), "A: <VOLUME>"); }, keys{enter}, [&] { shown = test_screen::dump(); },
         keys{enter}, [&] { EXPECT_EQ(mac_dir_depth, 1); }});
    EXPECT_NE(shown.find("The selected volume is not responding."), std::string::npos) << shown;
    EXPECT_NE(shown.find("is a 1.44MB HD Mac HFS disk!"), std::string::npos);
}

} // namespace

namespace {

TEST_F(DosProgram, CriticalErrorDuringACopyIsReportedByTheCopy)
{
    // The MacBinary file is selected first and only then is the fault on its path armed. The start
    // directory's listing succeeds, and the copy's read is what fails.
    hfs_tools::write_file(host_file("data.bin"), hfs_tools::macbinary("Data", "TEXT", "ttxt", "abc", ""));
    attach_floppy();
    std::string shown;
    run({keys{enter, right, down},
         [&] { pc::set_dos_host_fault(fs::path(host_file("data.bin")).string()); },
         keys{enter},
         [&] { shown = test_screen::dump(); },
         keys{enter},
         [&] {
             // The handler answered Fail: the read failed and the copy said so.
             EXPECT_EQ(status_line(), "Unable to read DOS file!");
             EXPECT_EQ(dos_path[0], 0);
             // The pane shows the drive list at once.
             EXPECT_EQ(dos_entry(0), "[-A-]");
             // After the failure the drive list is shown with entry 1 selected. Down and Enter
             // then open C:, the third entry.
             EXPECT_EQ(selection, 1);
         },
         keys{down, enter},
         [&] { EXPECT_EQ(std::string(dos_path), "C:"); }});
    EXPECT_NE(shown.find("Error reading DOS disk. Please"), std::string::npos) << shown;
}

TEST_F(DosProgram, VolumeListLongerThanFourteenScrolls)
{
    // A hard disk with 16 HFS partitions of 800K each (the least hformat makes).
    hfs_tools::hfs_image disk(dir, "multi.img");
    // Sixteen partitions of 1600 sectors (800K) from sector 64. The file holds 64 + 1600 × 16 =
    // 25664 sectors, which is 13,139,968 bytes.
    const uint32_t first = 64, each = 1600, count = 16;
    ASSERT_TRUE(hfs_tools::make_blank_file(disk.path(), uint64_t(first + each * count) * 512));
    std::vector<hfs_tools::partition> parts;
    for (uint32_t i = 0; i < count; ++i)
        parts.push_back({first + i * each, each, "Apple_HFS", "P" + std::to_string(i)});
    ASSERT_TRUE(hfs_tools::write_partition_map(disk.path(), parts));
    for (uint32_t i = 0; i < count; ++i) {
        char label[8];
        std::snprintf(label, sizeof label, "Vol%02u", i);
        // hformat's last argument picks the partition, numbered from 1, so partition i + 1 gets
        // the label Vol followed by i in two digits.
        auto r = disk.hfs("hformat -l " + hfs_tools::quote(label) + " " + hfs_tools::quote(disk.path()) + " " +
                          std::to_string(i + 1));
        ASSERT_EQ(r.status, 0) << r.errors;
    }
    disk.unmount();
    ASSERT_TRUE(attach_image(pc::device_kind::hard_disk, disk.path()));
    run({[&] {
             EXPECT_EQ(volume.num_volumes(), 16);
             EXPECT_EQ(mac_entry(0), "Vol00 <VOLUME>");
             EXPECT_EQ(mac_entry(13), "Vol13 <VOLUME>");
         },
         keys(repeat(down, 14)),
         [&] {
             EXPECT_EQ(selection, 14);
             // Fourteen Downs from 0 select 14 of 16. The window stops at 16 − 14 = 2, so the
             // selection is on pane row 12.
             EXPECT_EQ(top_macfile, 2);
             EXPECT_EQ(mac_entry(0), "Vol02 <VOLUME>");
             EXPECT_EQ(mac_entry(13), "Vol15 <VOLUME>");
             EXPECT_EQ(attribute_at(2, 6 + 12), 0x20);
         },
         keys{down, enter},
         [&] {
             // Down selects Vol15 and Enter opens it. The volume's own list starts at its top.
             EXPECT_EQ(mac_dir_depth, 2);
             EXPECT_EQ(top_macfile, 0);
         },
         keys{enter}, // "<..>": back to the volumes, from the top
         [&] {
             EXPECT_EQ(mac_dir_depth, 1);
             EXPECT_EQ(mac_entry(0), "Vol00 <VOLUME>");
         }});
}

} // namespace

namespace {

TEST_F(DosProgram, ListsHoldEveryEntry)
{
    // 3,000 files in a Macintosh folder, 350 in a host one: far past the
    // 200 entries the lists once stopped at.
    for (int i = 0; i < 350; ++i) {
        // F000.DAT to F349.DAT: with <..> that makes 351 DOS entries.
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.DAT", i);
        hfs_tools::write_file(host_file(name), "x");
    }
    hfs_tools::temp_dir sources;
    // A single hcopy -r call puts all 3000 empty files in the volume root. The names m0000 to
    // m2999 sort in number order, so m2999 ends the list at index 3000.
    std::string copy = "hcopy -r";
    for (int i = 0; i < 3000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "m%04d", i);
        hfs_tools::write_file(sources.file(name), "");
        copy += " " + sources.file(name);
    }
    hfs_tools::hfs_image disk(dir, "big.img");
    ASSERT_TRUE(disk.create(8 * 1024 * 1024, "Many"));
    auto r = disk.hfs(copy + " :");
    ASSERT_EQ(r.status, 0) << r.errors;
    disk.unmount();
    ASSERT_TRUE(attach_image(pc::device_kind::hard_disk, disk.path()));
    run({keys{enter},
         [&] {
             // The parent entry and every file.
             EXPECT_EQ(num_mac_items, 3001);
             EXPECT_EQ(mac_items[3000].item_name, "m2999");
             EXPECT_EQ(num_dos_items, 351);
             EXPECT_EQ(dos_items[350].item_name, "F349.DAT");
         },
         keys(repeat(page_down, 430)),
         [&] {
             // 430 Page Downs of seven entries each pass 3000 and stop on the last entry. The
             // window ends at 3000 − 13 = 2987, which puts m2999 on the last pane row, screen row
             // 19.
             EXPECT_EQ(selection, 3000);
             EXPECT_EQ(top_macfile, 2987);
             EXPECT_EQ(text_at(2, 19, 5), "m2999");
             EXPECT_EQ(attribute_at(2, 19), 0x20);
         },
         // The last file can be copied.
         keys{enter, enter},
         [&] { EXPECT_EQ(status_line(), "Copied M2999.BIN."); },
         keys{right}, keys(repeat(page_down, 60)),
         [&] {
             // The copy adds M2999.BIN after the F names, making it index 351, the last. Its
             // window puts it on pane row 13.
             EXPECT_EQ(selection, 351);
             EXPECT_EQ(dos_entry(13), "M2999.BIN");
         }});
    EXPECT_TRUE(fs::exists(host_file("M2999.BIN")));
}

TEST_F(DosProgram, LongFolderNamesAreCutToThePane)
{
    // 31 characters is the most a Macintosh name may have. With " <Folder>" the entry is 40
    // characters and is cut to the pane's 37.
    const std::string name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";
    ASSERT_EQ(name31.size(), 31u);
    floppy().mkdir(":" + name31);
    attach_floppy();
    run({keys{enter},
         [&] {
             EXPECT_EQ(mac_entry(1), (name31 + " <Folder>").substr(0, 37));
             // The frame beside it is untouched.
             EXPECT_EQ(char_at(39, 7), 0xBA);
         },
         keys{down},
         [&] { EXPECT_EQ(text_at(2, 7, 31), name31); }});
}

TEST_F(DosProgram, ParentEntryClimbsToTheDriveList)
{
    fs::create_directories(host_file("WORK/SUB"));
    attach_floppy();
    std::string start;
    std::vector<std::string> seen;
    // Right, Down onto WORK, Enter, Down onto SUB, Enter: two levels in before <..> climbs back.
    run({[&] { start = dos_path; }, keys{right, down, enter, down, enter},
         [&] { seen.push_back(dos_path); }, keys{enter}, // <..>
         [&] { seen.push_back(dos_path); }, keys{enter},
         [&] { seen.push_back(dos_path); }});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], start + "\\WORK\\SUB");
    EXPECT_EQ(seen[1], start + "\\WORK");
    EXPECT_EQ(seen[2], start);
    // The start directory is the host's, in C:\ form.
    std::string expected = "C:";
    // relative_path drops the leading slash, so a start_dir of /tmp/x/start is expected as
    // C:\tmp\x\start.
    for (const auto& part : fs::path(start_dir).relative_path())
        expected += "\\" + part.string();
    EXPECT_EQ(start, expected);

    // From a drive's root: C: and then the drive list.
    run({keys{right}, keys(repeat(enter, 20)), [&] { EXPECT_EQ(dos_path[0], 0); }, keys{down, down, enter},
         [&] { EXPECT_EQ(std::string(dos_path), "C:"); }, keys{enter},
         [&] { EXPECT_EQ(dos_path[0], 0); }});
}

TEST_F(DosProgram, PageUpFromTheFourthEntrySelectsTheFirst)
{
    for (int i = 0; i < 6; ++i)
        floppy().put_file(":f" + std::to_string(i), "x");
    attach_floppy();
    // From entry 3, seven up would be −4. The selection stops at 0, and the old row loses its
    // highlight.
    run({keys{enter, down, down, down}, [&] { EXPECT_EQ(selection, 3); }, keys{page_up},
         [&] {
             EXPECT_EQ(selection, 0);
             EXPECT_EQ(attribute_at(2, 6), 0x20);
             EXPECT_EQ(attribute_at(2, 9), 2);
         }});
}

} // namespace

namespace {

TEST_F(DosProgram, WithoutMemoryForTheTransferBufferItEndsWithCodeOne)
{
    attach_floppy();
    // Take every paragraph DOS has left, block by block.
    std::vector<uint16_t> taken;
    // DOS function 48h with BX = FFFFh asks for more paragraphs than any free block holds. It
    // fails with carry set and BX holding the largest free block. That block is then taken, until
    // the largest left is 0.
    for (;;) {
        pc::registers r{};
        pc::segment_registers s{};
        r.h.ah = 0x48;
        r.x.bx = 0xFFFF;
        pc::int86x(0x21, r, s);
        ASSERT_TRUE(r.x.cflag);
        if (r.x.bx == 0)
            break;
        uint16_t largest = r.x.bx;
        r = {};
        r.h.ah = 0x48;
        r.x.bx = largest;
        pc::int86x(0x21, r, s);
        // The second request asks for exactly the largest size and must succeed. AX is the new
        // block's segment, kept so it can be freed.
        ASSERT_FALSE(r.x.cflag);
        taken.push_back(r.x.ax);
    }
    std::string shown;
    int code = run({[&] { shown = test_screen::dump(); }, keys{enter}});
    // With nothing left to allocate, the program shows the memory box and returns 1 after a key.
    EXPECT_EQ(code, 1);
    EXPECT_NE(shown.find("Tarvex requires additional memory"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Press Any Key To Exit"), std::string::npos);
    // Function 49h frees the block whose segment is in ES. Each block taken must be freed without
    // carry.
    for (uint16_t segment : taken) {
        pc::registers r{};
        pc::segment_registers s{};
        s.es = segment;
        r.h.ah = 0x49;
        pc::int86x(0x21, r, s);
        EXPECT_FALSE(r.x.cflag);
    }
}

} // namespace

namespace {

TEST_F(DosProgram, AnUnlistableCatalogStillLeadsBack)
{
    floppy().put_file(":a", "x");
    floppy().unmount();
    // Point the catalog's root node far past the end of the tree.
    std::string img = hfs_tools::read_file(image->path());
    // Big-endian readers over the image bytes, since HFS stores its fields high byte first.
    auto be16 = [&](size_t at) { return unsigned(uint8_t(img[at]) << 8 | uint8_t(img[at + 1])); };
    auto be32 = [&](size_t at) { return (be16(at) << 16) | be16(at + 2); };
    size_t mdb = 1024;
    // The master directory block is at byte 1024. Three of its fields give the byte offset of the
    // catalog's first node, its header node: the allocation block start (offset 28, in 512-byte
    // sectors), the catalog's first extent start (offset 150, in allocation blocks) and the
    // allocation block size (offset 20).
    size_t header_node = be16(mdb + 28) * 512ul + be16(mdb + 150) * size_t(be32(mdb + 20));
    // The header record follows the 14-byte node descriptor, so its root node field is at byte 16.
    // FFF0h names a node far past the catalog's end.
    ASSERT_TRUE(hfs_tools::patch_file(image->path(), header_node + 16, std::string("\x00\x00\xFF\xF0", 4)));
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, image->path()));
    // The volume still opens, with only <..> listed, and <..> still leads back to the volume list.
    run({keys{enter},
         [&] {
             EXPECT_EQ(mac_dir_depth, 2);
             EXPECT_EQ(num_mac_items, 1);
             EXPECT_EQ(mac_entry(0), "<..>");
         },
         keys{enter},
         [&] {
             EXPECT_EQ(mac_dir_depth, 1);
             EXPECT_EQ(mac_entry(0), "A: <VOLUME>");
         }});
}

} // namespace

namespace {

TEST_F(DosProgram, AStartDirectoryTooDeepForDosWritesNoDefaultsFile)
{
    // Deeper than the 64 bytes function 47h can return.
    std::string deep = start_dir;
    // Eight levels of 23 characters each add 184 bytes to the start path, past 64 whatever the
    // temporary directory's own length.
    for (int i = 0; i < 8; ++i)
        deep += "/deep_directory_level_" + std::to_string(i);
    fs::create_directories(deep);
    fs::current_path(deep);
    // The setup is redone for the deep directory: a fresh machine, the DOS directory functions,
    // then video and keyboard.
    fresh_machine();
    pc::install_dos_directory_functions();
    test_screen::fresh_video_and_keyboard();
    attach_floppy();
    // DOS cannot return so long a start path, so the DOS pane opens at C:. The t press writes no
    // defaults file in the deep directory or at the root.
    run({[&] { EXPECT_EQ(std::string(dos_path), "C:"); }, keys{key('t')}});
    EXPECT_FALSE(fs::exists(deep + "/TARVEX.INF"));
    EXPECT_FALSE(fs::exists("/TARVEX.INF"));
}

} // namespace

namespace {

// Every cell of the screen, character and attribute.
std::string cells()
{
    // Two bytes per cell, character then attribute, row by row over 25 × 80: 4000 bytes, so whole
    // screens can be compared.
    std::string all;
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            all.push_back(char(char_at(column, row)));
            all.push_back(char(attribute_at(column, row)));
        }
    return all;
}

// A message box as the screen draws it: width the longest line + 4, height
// the lines + 2, centred on column 40 and row 12, each line centred on its
// own, frame and text in the colour given.
void expect_box(const std::string& message, uint8_t colour)
{
    std::vector<std::string> lines;
    // Splits the message on newlines. An empty line between two newlines stays as an empty string,
    // and a trailing newline adds no line.
    for (size_t start = 0; start < message.size();) {
        size_t end = message.find('\n', start);
        if (end == std::string::npos)
            end = message.size();
        lines.push_back(message.substr(start, end - start));
        start = end + 1;
    }
    int longest = 0;
    for (const auto& l : lines)
        longest = std::max(longest, int(l.size()));
    // The floppy-drive box has lines of 30 and 35 characters, so w = 39 and h = 4. That gives x0 =
    // 40 − 19 = 21 and y0 = 12 − 2 = 10, with corners at columns 21 and 60 on rows 10 and 14.
    int w = longest + 4, h = int(lines.size()) + 2;
    int x0 = 40 - w / 2, y0 = 12 - h / 2;
    EXPECT_EQ(char_at(x0, y0), 0xC9) << test_screen::dump();
    EXPECT_EQ(char_at(x0 + w, y0), 0xBB);
    EXPECT_EQ(char_at(x0, y0 + h), 0xC8);
    EXPECT_EQ(char_at(x0 + w, y0 + h), 0xBC);
    EXPECT_EQ(attribute_at(x0, y0), colour);
    EXPECT_EQ(attribute_at(x0 + w, y0 + h), colour);
    for (size_t k = 0; k < lines.size(); ++k) {
        // Each line is centred on the column x0 + w / 2. For the box above, the second line of 35
        // starts at 21 + 19 − 17 = 23 on row 12.
        int column = x0 + w / 2 - int(lines[k].size()) / 2;
        int row = y0 + 1 + int(k);
        EXPECT_EQ(text_at(column, row, int(lines[k].size())), lines[k]) << "line " << k;
        // An empty line has no text cell whose attribute could be checked, so only its blank
        // inside cell is looked at.
        if (!lines[k].empty()) {
            EXPECT_EQ(attribute_at(column, row), colour) << "line " << k;
        }
        // Inside the frame, left of the text: blank, black on black.
        EXPECT_EQ(char_at(x0 + 1, row), ' ');
        EXPECT_EQ(attribute_at(x0 + 1, row), 0);
    }
}

// The status line: the message from column 40 - length / 2 in light grey.
void expect_status(const std::string& message)
{
    // An empty message means the whole status row is expected blank.
    if (message.empty()) {
        EXPECT_EQ(row_text(24), "");
        return;
    }
    // The half length is rounded down. "The selected item is not a DOS file!" has 36 characters
    // and starts at column 22.
    int column = 40 - int(message.size()) / 2;
    EXPECT_EQ(row_text(24), std::string(size_t(column), ' ') + message);
    EXPECT_EQ(attribute_at(column, 24), 7);
}

TEST_F(DosProgram, MessageBoxesAndStatusTextsSitWhereTheyBelong)
{
    floppy().put_file(":Read Me", "x");
    attach_floppy();
    hfs_tools::write_file(host_file("a.txt"), "x");
    std::string before;
    // snap records every cell before an action, and unchanged then checks that dismissing a box
    // brought back every character and attribute.
    auto snap = [&] { before = cells(); };
    auto unchanged = [&] { EXPECT_EQ(cells(), before) << test_screen::dump(); };
    run({// F in the DOS pane: green box; the screen comes back as it was.
         keys{right}, snap, keys{key('f')},
         [&] { expect_box("You must select a floppy drive\nbefore selecting the format option!", 2); },
         keys{key('x')}, unchanged,
         // D in the DOS pane: a status text, centred, light grey.
         keys{key('d')}, [&] { expect_status("The selected item is not a DOS file!"); },
         // Enter on a DOS file with the volume list showing: grey box.
         keys{down}, snap, keys{enter},
         [&] { expect_box("You must select a Macintosh volume where\nyou want this PC file to be copied to.", 7); },
         keys{key('x')}, unchanged,
         // F on the diskette's entry: the question on the status line.
         keys{left, key('f')},
         [&] { expect_status("Formatting will erase all data on this disk! Are you sure? (Y/N)"); },
         keys{key('n')}, [&] { expect_status(""); },
         // Into the volume, the DOS pane back to the drive list, Enter on a
         // Macintosh file: grey box.
         keys{enter, right}, keys(repeat(enter, 12)), [&] { EXPECT_EQ(dos_path[0], 0); }, keys{left, down}, snap,
         keys{enter},
         [&] {
             // Three lines, the longest 36 characters, so this box is 40 wide and 5 high, with
             // corners at columns 20 and 60.
             expect_box("You must select a PC directory where\nyou want this Macintosh file to\nbe copied.", 7);
         },
         keys{key('x')}, unchanged,
         // F inside a volume: the floppy-drive box again.
         keys{key('f')}, [&] { expect_box("You must select a floppy drive\nbefore selecting the format option!", 2); },
         keys{enter}});
}

TEST_F(DosProgram, NotRespondingAndNoVolumeBoxesSitWhereTheyBelong)
{
    // No image is attached, so the no-volume box, with its empty middle line, is the first thing
    // shown.
    run({[&] { expect_box("No Mac HFS volumes found!\n\nPress Any Key To Exit", 7); }, keys{enter}});

    hfs_tools::temp_dir blank_dir;
    std::string blank = blank_dir.file("blank.img");
    ASSERT_TRUE(hfs_tools::make_blank_file(blank, 1474560));
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, blank));
    std::string before;
    // before is taken at the first key request, so the final check shows that the dismissed box
    // left the volume list exactly as it was.
    run({[&] { before = cells(); }, keys{enter},
         [&] {
             expect_box("The selected volume is not responding.\n\nCheck to be sure there is a disk in the\n"
                        "drive and if it's a 3.5\" disk that it\nis a 1.44MB HD Mac HFS disk!\n\n"
                        "Press Any Key To Continue",
                        7);
         },
         keys{enter}, [&] { EXPECT_EQ(cells(), before); }});
}

// ---- disk images only read because of what holds them ---------------------

// An 800K diskette made by hformat with one file, as the raw image's bytes.
std::string small_diskette(const hfs_tools::temp_dir& dir)
{
    // 819200 bytes is 800 × 1024. The raw image is unmounted so its bytes are final before they
    // are read.
    hfs_tools::hfs_image raw(dir, "small.img");
    EXPECT_TRUE(raw.create(819200, "Small"));
    EXPECT_TRUE(raw.put_file(":Kept", "kept"));
    raw.unmount();
    return hfs_tools::read_file(raw.path());
}

// The box refusing changes to a MacBinary-wrapped image names the file as the next test creates
// it, Small.image.bin.
const char unwrap_box[] = "This disk is a disk image wrapped in a MacBinary II\n"
                          "file, which Tarvex only reads. To change the disk,\n"
                          "unwrap the image first:\n\n"
                          "  tarvex-cli unwrap Small.image.bin Small.image\n\n"
                          "then start Tarvex on the unwrapped image.";
const char damaged_box[] = "This DiskCopy image is damaged: its checksums do not\n"
                           "match its contents, so Tarvex only reads it. To change\n"
                           "it all the same (new checksums are written), start\n"
                           "Tarvex with --force-damaged.";

TEST_F(DosProgram, AMacBinaryWrappedImageIsReadAndChangesAreRefusedWithTheWayOut)
{
    std::string path = dir.file("Small.image.bin");
    // The raw diskette goes inside a DiskCopy wrapper, and that inside MacBinary II with type dImg
    // and creator dCpy.
    std::string inner = diskcopy_fixture::wrap(small_diskette(dir), "Small", 1, false);
    ASSERT_TRUE(hfs_tools::write_file(path, hfs_tools::macbinary("Small.image", "dImg", "dCpy", inner, "")));
    const std::string before = hfs_tools::read_file(path);
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, path));
    hfs_tools::write_file(host_file("in.txt"), "in");
    // Every change meets the same box: new folder, delete, rename, a copy in, and format from the
    // volume list. The image's bytes must not change.
    run({keys{enter},
         [&] {
             EXPECT_EQ(mac_entry(1), "Kept");
             expect_status("Read only: a disk image wrapped in MacBinary II.");
         },
         keys{key('n')}, [&] { expect_box(unwrap_box, 7); }, keys{enter},
         keys{down, key('d')}, [&] { expect_box(unwrap_box, 7); }, keys{enter},
         keys{key('r')}, [&] { expect_box(unwrap_box, 7); }, keys{enter},
         // A copy in: refused before anything is opened.
         keys{right}, [&] { EXPECT_EQ(dos_items[selection].item_name, std::string("in.txt")); }, keys{enter},
         [&] { expect_box(unwrap_box, 7); }, keys{enter},
         // Format from the volume list.
         keys{left, up, enter}, [&] { EXPECT_EQ(mac_dir_depth, 1); }, keys{key('f')},
         [&] { expect_box(unwrap_box, 7); }, keys{enter}, [&] { expect_status(""); }});
    // The machine lets go of the image before its bytes are compared.
    fresh_machine();
    EXPECT_EQ(hfs_tools::read_file(path), before);
}

TEST_F(DosProgram, ADamagedDiskCopyImageIsReportedAndOnlyRead)
{
    std::string path = dir.file("damaged.image");
    std::string damaged = diskcopy_fixture::wrap(small_diskette(dir), "Small", 1, true);
    // A DiskCopy 4.2 header is 84 bytes, so this flips one bit 5000 bytes into the disk data,
    // which then no longer matches the stored checksum.
    damaged[84 + 5000] = char(damaged[84 + 5000] ^ 1);
    ASSERT_TRUE(hfs_tools::write_file(path, damaged));
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, path));
    // The damaged image is reported on the status line before any key is pressed, and again inside
    // the volume.
    run({[&] { expect_status("damaged.image is a damaged DiskCopy image: it is only read."); }, keys{enter},
         [&] {
             EXPECT_EQ(mac_entry(1), "Kept");
             expect_status("Read only: a damaged DiskCopy image (wrong checksums).");
         },
         keys{key('n')}, [&] { expect_box(damaged_box, 7); }, keys{enter}, [&] { expect_status(""); }});
    fresh_machine();
    EXPECT_EQ(hfs_tools::read_file(path), damaged);
}

TEST_F(DosProgram, ChangesToADiskCopyImageLeaveItsChecksumsRight)
{
    std::string path = dir.file("good.image");
    ASSERT_TRUE(hfs_tools::write_file(path, diskcopy_fixture::wrap(small_diskette(dir), "Small", 1, true)));
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, path));
    // A folder is created on an undamaged DiskCopy image. Afterwards the checksums must match the
    // changed data, and the data must still mount with both names.
    run({keys{enter}, [&] { expect_status(""); }, keys{key('n')}, keys(typed("Made")), keys{enter},
         [&] { EXPECT_EQ(status_line(), "Folder created."); }});
    fresh_machine();
    std::string after = hfs_tools::read_file(path);
    EXPECT_TRUE(diskcopy_fixture::checksums_match(after));
    hfs_tools::hfs_image out(dir, "out.img");
    ASSERT_TRUE(hfs_tools::write_file(out.path(), diskcopy_fixture::data_of(after)));
    ASSERT_TRUE(out.mount());
    EXPECT_EQ(out.list(":"), (std::vector<std::string>{"Kept", "Made"}));
}

} // namespace

namespace {

// Names as MacRoman has them, and the keys that type them.
const keys erase_field = repeat(pc::bios_key::backspace, 40);

TEST_F(DosProgram, MacintoshNamesTakeWhatMacsAllow)
{
    floppy().put_file(":Old", "x");
    attach_floppy();
    // Forty backspaces clear any name field these tests meet, whatever name was proposed.
    run({keys{enter, down, key('r')}, erase_field,
         // Blanks, accents, a character code page 437 lacks (Œ), and one
         // MacRoman lacks (日, left out).
         typed_text{U"Caf\u00e9 \u0152uvre \u65e5n\u00b0 2"}, keys{enter},
         [&] {
             EXPECT_EQ(status_line(), "Renamed.");
             // Stored in MacRoman: é as 8Eh, Œ as CEh and ° as A1h. 日 has no MacRoman form and is
             // dropped.
             EXPECT_EQ(mac_items[1].item_name, "Caf\x8E \xCEuvre n\xA1 2");
             // On the screen, in code page 437 (Œ has no glyph there).
             EXPECT_EQ(mac_entry(1), "Caf\x82 ?uvre n\xF8 2");
         },
         keys{key('n')}, typed_text{U"New Stuff"}, keys{enter},
         [&] {
             EXPECT_EQ(status_line(), "Folder created.");
             EXPECT_EQ(mac_entry(2), "New Stuff <Folder>");
         },
         // What a Macintosh name can't be, with the program's messages.
         keys{key('n')}, typed_text{U"a:b"}, keys{enter},
         [&] { EXPECT_EQ(status_line(), "New folder failed: a name has at most 31 characters and no colon!"); },
         keys{key('n')}, typed_text{std::u32string(32, U'x')}, keys{enter},
         [&] { EXPECT_EQ(status_line(), "New folder failed: a name has at most 31 characters and no colon!"); },
         keys{key('r')}, erase_field, typed_text{std::u32string(31, U'y')}, keys{enter},
         [&] { EXPECT_EQ(status_line(), "Renamed."); },
         keys{key('r')}, erase_field, typed_text{U"with:colon"}, keys{enter},
         [&] { EXPECT_EQ(status_line(), "Rename failed: a name has at most 31 characters and no colon!"); },
         // A new spelling in letter case is a rename.
         [&] {
             // Thirty-two characters and a colon were both refused and 31 accepted. The folders
             // list as New Stuff, then the 31 y's, in name order.
             EXPECT_EQ(mac_entry(1), "New Stuff <Folder>");
             EXPECT_EQ(mac_entry(2), std::string(31, 'y'));
         },
         keys{down, key('r')}, erase_field, typed_text{std::u32string(31, U'Y')}, keys{enter},
         [&] {
             EXPECT_EQ(status_line(), "Renamed.");
             EXPECT_EQ(mac_entry(2), std::string(31, 'Y'));
         },
         keys{up, key('r')}, erase_field, typed_text{U"NEW STUFF"}, keys{enter},
         [&] { EXPECT_EQ(mac_entry(1), "NEW STUFF <Folder>"); }});
    release_image_and_mount();
    auto names = image->list(":");
    std::sort(names.begin(), names.end());
    // The file once named Old ends as the 31 Y's and the folder as NEW STUFF. The listing shows
    // the new spellings after the case-only renames.
    EXPECT_EQ(names, (std::vector<std::string>{"NEW STUFF", std::string(31, 'Y')}));
}

TEST_F(DosProgram, AVolumeNameTypedAfterFormatting)
{
    attach_floppy();
    // Twenty-eight characters fail the 27-character limit after the format itself succeeded. The
    // second format takes Été Disk.
    run({keys{key('f'), key('y'), key('y')}, erase_field, typed_text{std::u32string(28, U'v')}, keys{enter},
         [&] { EXPECT_EQ(status_line(), "Diskette formatted. A volume name has 1 to 27 characters and no colon!"); },
         keys{key('f'), key('y'), key('y')}, erase_field, typed_text{U"\u00c9t\u00e9 Disk"}, keys{enter},
         [&] { EXPECT_EQ(status_line(), "Diskette formatted with an empty Macintosh volume."); },
         keys{enter},
         [&] {
             EXPECT_EQ(mac_dir_depth, 2);
             // The title frame shows where the pane is.
             EXPECT_EQ(text_at(2, 2, 23), "Macintosh: \x90t\x82 Disk:   ");
         }});
    fresh_machine();
    hfs_tools::temp_dir home;
    auto r = hfs_tools::run("hmount " + hfs_tools::quote(image->path()) + " && hvol", home.path());
    EXPECT_EQ(r.status, 0) << r.errors;
    // hvol shows the name in MacRoman: É as 83h and é as 8Eh.
    EXPECT_NE(r.output.find("\x83t\x8E Disk"), std::string::npos) << r.output;
}

TEST_F(DosProgram, HostFilesAndDirectoriesAreManagedInTheDosPane)
{
    hfs_tools::write_file(host_file("keep.txt"), "kept");
    hfs_tools::write_file(host_file("old name.txt"), "renamed");
    fs::create_directory(host_file("EMPTY"));
    fs::create_directories(host_file("FULL/inner"));
    attach_floppy();
    // Host entries sort by name regardless of letter case: <..>, EMPTY, FULL, keep.txt, old
    // name.txt.
    run({keys{right},
         [&] {
             EXPECT_EQ(dos_entry(1), "EMPTY <Folder>");
             EXPECT_EQ(dos_entry(4), "old name.txt");
         },
         keys{key('d')},
         [&] { EXPECT_EQ(status_line(), "The selected item is not a DOS file!"); },
         keys{down, key('d')},
         [&] { EXPECT_EQ(status_line(), "Delete EMPTY? (Y/N)"); },
         keys{key('x')},
         [&] { EXPECT_TRUE(fs::is_directory(host_file("EMPTY"))); },
         keys{key('d'), key('y')},
         [&] {
             EXPECT_EQ(status_line(), "Directory deleted.");
             EXPECT_FALSE(fs::exists(host_file("EMPTY")));
             // Once EMPTY is gone, FULL moves up to entry 1 and stays selected. D and Y on it
             // fail, and two Downs then reach old name.txt.
             EXPECT_EQ(dos_entry(1), "FULL <Folder>");
         },
         keys{key('d'), key('y')},
         [&] { EXPECT_EQ(status_line(), "Delete failed: the directory is not empty!"); },
         keys{down, down, key('r')},
         [&] { EXPECT_EQ(row_text(24), "  Filename: old name.txt"); },
         erase_field, keys(typed("keep.txt")), keys{enter},
         [&] { EXPECT_EQ(status_line(), "Rename failed: an item of that name already exists!"); },
         keys{key('r')}, erase_field, keys(typed("new - name.txt")), keys{enter},
         [&] {
             EXPECT_EQ(status_line(), "Renamed.");
             EXPECT_EQ(dos_entry(3), "new - name.txt");
         },
         keys{key('n')}, keys(typed("Made Here")), keys{enter},
         [&] {
             // Made Here sorts between keep.txt and new - name.txt without regard to case, so it
             // lands at entry 3.
             EXPECT_EQ(status_line(), "Directory created.");
             EXPECT_EQ(dos_entry(3), "Made Here <Folder>");
         },
         keys{up, key('d'), key('Y')},
         [&] {
             EXPECT_EQ(status_line(), "File deleted.");
             EXPECT_FALSE(fs::exists(host_file("keep.txt")));
         }});
    EXPECT_EQ(hfs_tools::read_file(host_file("new - name.txt")), "renamed");
    EXPECT_TRUE(fs::is_directory(host_file("Made Here")));
    EXPECT_TRUE(fs::exists(host_file("FULL/inner")));

    // On the drive list there is no directory to make one in.
    run({keys{right}, keys(repeat(enter, 20)), [&] { EXPECT_TRUE(dos_path.empty()); }, keys{key('n')},
         [&] { EXPECT_EQ(status_line(), "You must be inside a DOS directory before creating a new directory!"); }});
}

TEST_F(DosProgram, ACopyToDosAsksBeforeReplacingAFile)
{
    floppy().put_file(":Read Me", "from the Mac");
    attach_floppy();
    hfs_tools::write_file(host_file("README.BIN"), "the old file");
    fs::create_directory(host_file("FOLDER"));
    // The second Enter accepts README.BIN, which exists, so the replace question appears. N keeps
    // the old file; the repeat with Y replaces it.
    run({keys{enter, down, enter, enter},
         [&] { EXPECT_EQ(status_line(), "README.BIN exists. Replace it? (Y/N)"); },
         keys{key('n')},
         [&] { EXPECT_EQ(status_line(), ""); },
         keys{enter, enter, key('y')},
         [&] { EXPECT_EQ(status_line(), "Copied README.BIN."); },
         keys{enter}, erase_field, keys(typed("FOLDER")), keys{enter},
         [&] { EXPECT_EQ(status_line(), "FOLDER is a directory!"); }});
    // The replaced copy is a 256-byte MacBinary file with the Mac text at byte 128. The refused
    // attempt to write over FOLDER wrote nothing.
    std::string copied = hfs_tools::read_file(host_file("README.BIN"));
    ASSERT_EQ(copied.size(), 256u);
    EXPECT_EQ(copied.substr(128, 12), "from the Mac");
}

TEST_F(DosProgram, LongHostNamesAreShownWholeWhereTheyFit)
{
    const std::string long_file = "A host file name of sixty characters, far past the pane.txt";
    const std::string long_folder = "A host folder name that runs past the pane";
    const std::string fits = "a name with blanks in it.txt"; // 28 characters
    hfs_tools::write_file(host_file(long_file), "x");
    hfs_tools::write_file(host_file(fits), "blanks");
    fs::create_directory(host_file(long_folder));
    attach_floppy();
    run({keys(repeat(key('t'), 9)), keys{enter, right},
         [&] {
             EXPECT_EQ(num_dos_items, 4);
             // A name too long for the pane keeps 36 characters and ends in ~. A folder keeps 27
             // so that 27 + 1 + 9 = 37 with " <Folder>".
             EXPECT_EQ(dos_entry(1), long_file.substr(0, 36) + "~");
             EXPECT_EQ(dos_entry(2), long_folder.substr(0, 27) + "~ <Folder>");
             EXPECT_EQ(dos_entry(3), fits);
             // The frame beside the entries is untouched.
             EXPECT_EQ(char_at(79, 7), 0xBA);
         },
         keys{down},
         [&] { EXPECT_EQ(text_at(42, 7, 37), long_file.substr(0, 36) + "~"); },
         // Too long for a Macintosh name: said, and nothing copied.
         keys{enter},
         [&] { EXPECT_EQ(status_line(), "The name is longer than the 31 characters a Macintosh name can have!"); },
         keys{down, down, enter},
         [&] { EXPECT_EQ(status_line(), "Copied " + fits + "."); }});
    // The 60-character name was refused, so only the 28-character one is on the volume.
    release_image_and_mount();
    bool ok = false;
    EXPECT_EQ(image->data_fork(":" + fits, ok), "blanks");
    EXPECT_EQ(image->list(":"), std::vector<std::string>{fits});
}

TEST_F(DosProgram, TheTitleFrameShowsWhereEachPaneIs)
{
    floppy().mkdir(":Outer");
    attach_floppy();
    auto location = [](int row) {
        // Rows 2 and 3 inside the title frame, 76 columns from column 2, trimmed the same way
        // pane_text trims.
        std::string s = text_at(2, row, 76);
        while (!s.empty() && (s.back() == ' ' || s.back() == 0))
            s.pop_back();
        return s;
    };
    run({[&] {
             EXPECT_EQ(location(2), "Macintosh: the volumes");
             EXPECT_EQ(location(3), "DOS: " + std::string(dos_path));
             EXPECT_EQ(attribute_at(2, 2), 7);
             EXPECT_EQ(char_at(79, 2), 0xBA);
         },
         keys{enter, down, enter},
         [&] { EXPECT_EQ(location(2), "Macintosh: Demo Disk:Outer:"); },
         keys{enter},
         [&] { EXPECT_EQ(location(2), "Macintosh: Demo Disk:"); },
         keys{right, enter},
         [&] { EXPECT_EQ(location(3), "DOS: " + std::string(dos_path)); },
         keys(repeat(enter, 20)),
         [&] { EXPECT_EQ(location(3), "DOS: the drives"); },
         // A drive with nothing behind it says so.
         keys{enter},
         [&] {
             EXPECT_EQ(status_line(), "Drive A: can't be read: there is no disk in it, or no such drive!");
             EXPECT_TRUE(dos_path.empty());
         }});
}

} // namespace

namespace {

TEST_F(DosProgram, ChangesToAReadOnlyVolumeSaySo)
{
    floppy().put_file(":Kept", "x");
    floppy().unmount();
    ASSERT_TRUE(attach_image(pc::device_kind::floppy, image->path(), true));
    hfs_tools::write_file(host_file("in.txt"), "x");
    std::string before = hfs_tools::read_file(image->path());
    // Each change is refused with its own message, and the image's bytes must match afterwards.
    run({keys{enter, down, key('d')},
         [&] { EXPECT_EQ(status_line(), "Delete failed: the volume is read-only!"); },
         keys{key('r')},
         [&] { EXPECT_EQ(status_line(), "Rename failed: the volume is read-only!"); },
         keys{key('n')},
         [&] { EXPECT_EQ(status_line(), "New folder failed: the volume is read-only!"); },
         keys(repeat(key('t'), 9)), keys{right, down, enter},
         [&] { EXPECT_EQ(status_line(), "Copy failed: the volume is read-only!"); }});
    EXPECT_EQ(hfs_tools::read_file(image->path()), before);
}

} // namespace

namespace {

TEST_F(DosProgram, ACopyOntoAFullDisketteLeavesNoMacintoshFile)
{
    // 1.6 MB does not fit on a 1440K diskette: the copy fails part way.
    hfs_tools::write_file(host_file("fill.dat"), std::string(1600000, 'f'));
    floppy().put_file(":Kept", "kept");
    attach_floppy();
    run({keys(repeat(key('t'), 9)), keys{enter, right, down},
         [&] { EXPECT_EQ(dos_entry(1), "fill.dat"); }, keys{enter},
         [&] {
             EXPECT_EQ(status_line(), "Error writing Macintosh file. Check disk space!");
             // The failed copy leaves the root with <..> and Kept only, so no partial Macintosh
             // file is listed.
             EXPECT_EQ(num_mac_items, 2);
         }});
    release_image_and_mount();
    EXPECT_EQ(image->list(":"), std::vector<std::string>{"Kept"});
    bool ok = false;
    EXPECT_EQ(image->data_fork(":Kept", ok), "kept");
}

TEST_F(DosProgram, ACopyToDosThatFailsPartWayLeavesNoHostFile)
{
    floppy().put_file(":Big", std::string(200000, 'b'));
    attach_floppy();
    auto host_names = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(start_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // The names in start_dir before the run. The failed copy must leave the same list, with no
    // partial BIG.BIN.
    auto before = host_names();
    // A bad run of sectors well inside the file's 391 (the catalog of a
    // 1440K hformat volume ends before sector 60).
    for (uint64_t sector = 200; sector < 220; ++sector)
        pc::inject_sector_fault(0, sector, 0x10);
    // 200000 bytes fill 391 sectors of 512. Faults with status 10h on sectors 200 to 219 make the
    // read fail part way through the file.
    run({keys{enter, down, enter}, [&] { EXPECT_EQ(row_text(24), "  Filename: BIG.BIN"); }, keys{enter},
         [&] { EXPECT_EQ(status_line(), "Error reading Macintosh file!"); }});
    pc::clear_faults();
    EXPECT_EQ(host_names(), before);
}

} // namespace
