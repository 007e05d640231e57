// The command table and the help texts of tarvex-cli.
#include <cstdio>
#include <string>

#include "cli/common.h"

namespace cli {

namespace {

// The attaching rules for every command. print_tool_help prints it after the command list, and
// print_command_help prints it after each command's own text, so every help page ends with it.
const char* const device_help =
    "IMAGE is a disk image or device. It is attached as its contents say (a\n"
    "DiskCopy 4.2 image: a diskette; an ISO 9660 image: a CD-ROM; up to\n"
    "1,474,560 bytes without a partition map: a diskette; anything else: a hard\n"
    "disk); --floppy, --disk, --cdrom or --scsi before IMAGE force the kind.\n"
    "Only the images named are used, never the host's own drives.\n"
    "A DiskCopy 4.2 image is written in place, and its checksums are brought up\n"
    "to date before the command ends. One whose checksums are already wrong is\n"
    "damaged: it is only read, unless --force-damaged is given. A disk image\n"
    "wrapped in MacBinary II is only read; `unwrap` takes it out of its wrapper.\n";

// Kept out of the table's details so that no row repeats it. print_command_help adds it only for a
// command whose value_options list holds the word "-n".
const char* const volume_help =
    "  -n N      use the N-th volume found on IMAGE (from 0, as `volumes` lists\n"
    "            them; default 0)\n";

// Each row's fields follow command_info's order: name, usage, summary, details, flags, value
// options, min and max arguments after IMAGE, many_images, writes, run. For example, "ls" takes
// the flags -l, -R and --long-dates, the value option -n, and 0 to 1 arguments; it writes nothing.
// "volumes" sets many_images, so every positional is an image and no argument is left. "get" needs
// at least 2 arguments (a MACPATH and the HOSTPATH). A max_args of 1 << 20 (1,048,576) lets many
// paths follow. --force-damaged and the kind options are listed in no row because the parser takes
// them for any command. The all-null row ends the table.
const command_info commands[] = {
    {"volumes", "volumes [-l] IMAGE...", "list the HFS volumes on the images",
     "Lists every HFS volume the volume scan finds on the images, in scan order,\n"
     "one a line: INDEX<TAB>UNIT<TAB>PARTITION_START<TAB>DISPLAY_NAME<TAB>CONTAINER\n"
     "(UNIT in hexadecimal; PARTITION_START the volume's first sector in the\n"
     "image, 0 for a bare volume; CONTAINER what holds the disk: raw, DiskCopy 4.2,\n"
     "MacBinary II: DiskCopy 4.2, MacBinary II: raw, with (damaged) after a\n"
     "DiskCopy image whose checksums are wrong). A diskette drive is listed\n"
     "whether or not its image holds a volume.\n"
     "  -l        also each volume's size and free space in bytes and its number\n"
     "            of files: INDEX<TAB>UNIT<TAB>START<TAB>SIZE<TAB>FREE<TAB>FILES<TAB>\n"
     "            DISPLAY_NAME<TAB>CONTAINER ('-' where the volume can't be mounted)\n",
     "-l", "", 0, 0, true, false, run_volumes},
    {"ls", "ls [-l | --long-dates] [-R] [-n N] IMAGE [FOLDER]", "list a folder",
     "Lists the folder's items in catalog order (default: the root folder).\n"
     "Paths go from the root, with ':' between names (\"Folder:Sub\"). The last\n"
     "component may hold * and ? (quote them from the shell): the items of the\n"
     "folder that match are listed, letters compared as the catalog compares them.\n"
     "  -l        long form: files as f<TAB>TYPE<TAB>CREATOR<TAB>DATA_LENGTH<TAB>\n"
     "            RESOURCE_LENGTH<TAB>NAME, folders as d<TAB>VALENCE<TAB>NAME\n"
     "  --long-dates  the long form with the creation and modification dates\n"
     "            (YYYY-MM-DD HH:MM:SS) and the flags (locked, invisible, ... or -)\n"
     "            before NAME\n"
     "  -R        also every folder below, each after a \"PATH:\" line\n",
     "-l -R --long-dates", "-n", 0, 1, false, false, run_ls},
    {"cat", "cat [--rsrc] [-n N] IMAGE PATH", "write a file's fork to standard output",
     "Writes the file's data fork (or with --rsrc its resource fork) to standard\n"
     "output, byte for byte.\n",
     "--rsrc", "-n", 1, 1, false, false, run_cat},
    {"info", "info [-n N] IMAGE", "show the container's and the volume's header fields",
     "Shows what holds the disk (container: raw, DiskCopy 4.2, MacBinary II;\n"
     "the DiskCopy header's fields as diskcopy.*, whether its checksums are\n"
     "right, the MacBinary name, type and creator as macbinary.*), then the\n"
     "Master Directory Block's fields and both tree headers' fields, one\n"
     "`name: value` a line.\n",
     "", "-n", 0, 0, false, false, run_info},
    {"mkdir", "mkdir [-n N] IMAGE PATH", "create a folder", "Creates the folder PATH.\n", "", "-n", 1, 1, false,
     true, run_mkdir},
    {"rmdir", "rmdir [-n N] IMAGE PATH", "remove an empty folder", "Removes the empty folder PATH.\n", "", "-n", 1,
     1, false, true, run_rmdir},
    {"rm", "rm [-n N] IMAGE PATH", "delete a file", "Deletes the file PATH with both its forks.\n", "", "-n", 1, 1,
     false, true, run_rm},
    {"mv", "mv [-n N] IMAGE OLD NEW", "rename or move a file or folder, or rename the volume",
     "Renames or moves the file or folder OLD to NEW (a full path). With OLD\n"
     "\":\" (the root folder) NEW is the volume's new name (1 to 27 characters).\n", "", "-n", 2, 2, false, true, run_mv},
    {"attrib", "attrib [-t TYPE] [-c CREATOR] [+i|-i] [+l|-l] [--set FLAGS] [--clear FLAGS] [-n N] IMAGE PATH...",
     "set type, creator and flags",
     "Sets the type and creator of files, and sets (+) or clears (-) Finder flags\n"
     "of files and folders, as hfsutils' hattrib does.\n"
     "  -t TYPE, -c CREATOR  4 characters each (files only)\n"
     "  +i, -i    set or clear the invisible flag\n"
     "  +l, -l    lock or unlock the file\n"
     "  --set FLAGS, --clear FLAGS  flags by name, separated by ',': locked,\n"
     "            invisible, alias, bundle, name-locked, stationery, custom-icon,\n"
     "            shared, no-inits, inited, on-desk\n",
     "+i -i +l -l", "-t -c --set --clear -n", 1, 1 << 20, false, true, run_attrib},
    {"check", "check [-n N] IMAGE", "check the volume's consistency",
     "Checks both B*-trees, the catalog and the allocation of the volume, and\n"
     "reports each problem found. Exit status 1 when there is any. The volume\n"
     "is never changed.\n",
     "", "-n", 0, 0, false, false, run_check},
    {"get", "get [-r] [-v] [-t TRANSLATION] [-n N] IMAGE MACPATH... HOSTPATH", "copy files and folders from the volume",
     "Copies Macintosh files (and with -r folders, as directory trees) to the host.\n"
     "As with cp and hcopy, the last argument is the destination: with one file\n"
     "it may be a host file name (or '-' for standard output); with several\n"
     "items, a wildcard or a folder it is a directory, into which each item goes\n"
     "under its Macintosh name ('/' shown as ':'; on Windows the characters it\n"
     "forbids as '_'), with .bin, .hqx, .txt, .pcx or .as added for those\n"
     "translations. `get -r IMAGE FOLDER NEWDIR` makes NEWDIR the copy of FOLDER.\n"
     "A name the host already gave out in this run gets a number (\"Name 2\")\n"
     "and a warning. The last component of a MACPATH may hold * and ? (quote\n"
     "them from the shell), matched as the catalog compares names.\n"
     "  -r        copy folders with everything in them\n"
     "  -v        name each file as it is copied\n"
     "  -t T      the translation (a name or its index):\n"
     "            0 macbinary (the default for one file), 1 hqx, 2 text, 3 pcx,\n"
     "            4 postscript, 5 eps, 6 mod, 7 excel, 8 tiff, 9 data;\n"
     "            auto (the default for -r and for several files): MacBinary II\n"
     "            for files with a resource fork, a lock, Finder flags or a type\n"
     "            and creator that their extension would not give back, the data\n"
     "            fork alone for the others;\n"
     "            applesingle: one AppleSingle file (NAME.as);\n"
     "            appledouble: the data fork as NAME, the rest in ._NAME beside it\n"
     "Host files get the Macintosh file's modification date. A file that fails\n"
     "is reported and the run goes on (exit status 1 at the end).\n",
     "-r -v", "-t -n", 2, 1 << 20, false, false, run_get},
    {"put", "put [-r] [-v] [-t TRANSLATION] [--type XXXX] [--creator YYYY] [--name NAME] [-n N] IMAGE HOSTPATH... [MACFOLDER]",
     "copy host files and directories onto the volume",
     "Copies host files (and with -r directories, as folder trees) into a\n"
     "Macintosh folder. As with cp and hcopy, when more than one argument follows\n"
     "IMAGE the last is the destination folder (\":\" for the root, the default\n"
     "with a single file); `put -r IMAGE DIR NEWFOLDER` makes NEWFOLDER the copy\n"
     "of DIR. HOSTPATH may be '-' for standard input (give --name). A HOSTPATH\n"
     "that doesn't exist and holds * or ? is matched against its directory.\n"
     "The Macintosh name comes from the MacBinary II, BinHex or AppleSingle\n"
     "file, or else from the host name (':' becomes '/'); a file of that name\n"
     "is replaced. In a run of many files a name that can't be a Macintosh name\n"
     "(over 31 characters, characters MacRoman lacks) is shortened or gets '_',\n"
     "and a name given out twice gets a number (\"Name 2\"), each with a warning.\n"
     "  -r          copy directories with everything in them\n"
     "  -v          name each file as it is copied\n"
     "  -t T        the translation, as for get; auto (the default for -r and for\n"
     "              several files) takes a MacBinary II, BinHex 4.0, AppleSingle\n"
     "              or AppleDouble (._NAME beside NAME) file as the file it holds,\n"
     "              and any other file as its bytes, unchanged, typed by its\n"
     "              extension (.txt TEXT/MACA, .ps, .eps, .mod, .xls, .tif, .pcx\n"
     "              as those translations; else DATA/DATA)\n"
     "  --type, --creator  override the type and creator of files that don't\n"
     "              carry their own\n"
     "  --name NAME the Macintosh name of the one file given\n"
     "Dates, Finder flags and the locked bit that the file's format carries are\n"
     "kept; other files get the host file's modification date. A file that fails\n"
     "is reported and the run goes on (exit status 1 at the end); a full volume\n"
     "stops the run.\n",
     "-r -v", "-t --type --creator --name -n", 1, 1 << 20, false, true, run_put},
    {"newfs", "newfs [--name NAME] [--size SIZE] [--partitioned | --partition N | --diskcopy] [--force] IMAGE",
     "write an empty HFS volume",
     "Writes an empty HFS volume onto IMAGE, creating the image when it does not\n"
     "exist. An image that already holds an HFS volume or a partition map is\n"
     "only written over with --force. On a DiskCopy 4.2 image the volume goes\n"
     "inside it, and the image takes the volume's name.\n"
     "  --name NAME     the volume's name, 1 to 27 characters without ':'\n"
     "                  (default \"Untitled\")\n"
     "  --size SIZE     the image size for a new image, like 1440K, 20M, 1G or a\n"
     "                  number of bytes (default 1440K, a 1.44 MB diskette); on an\n"
     "                  existing image the size to use from its start (default:\n"
     "                  all of it)\n"
     "  --partitioned   write a Driver Descriptor Map and an Apple partition map\n"
     "                  with one Apple_HFS partition, as on a hard disk\n"
     "  --partition N   initialize the N-th Apple_HFS partition (from 1) of the\n"
     "                  image's existing partition map, leaving the rest alone\n"
     "  --diskcopy      make IMAGE a DiskCopy 4.2 diskette image (a new one of\n"
     "                  --size 400K, 800K, 720K or 1440K, or one that exists)\n"
     "  --force         write over an HFS volume or a partition map\n",
     "--partitioned --diskcopy --force", "--name --size --partition", 0, 0, false, true, run_newfs},
    {"unwrap", "unwrap IMAGE OUT", "take a disk image out of its MacBinary II wrapper",
     "Writes the disk image (a DiskCopy 4.2 or raw image) that the MacBinary II\n"
     "file IMAGE wraps to the new file OUT, byte for byte, so that it can be\n"
     "written to. OUT must not exist.\n",
     "", "", 1, 1, false, false, run_unwrap},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, false, false, nullptr},
};

} // namespace

// Returns the first row of the static table, so the pointer stays valid for the whole run. Callers
// walk it until they reach the row whose name is null.
const command_info* command_table() { return commands; }

// Prints the tool's help: the usage line, one summary line per table row, the rules shared by all
// commands, and device_help.
void print_tool_help()
{
    std::printf("Usage: tarvex-cli COMMAND [OPTIONS] IMAGE [ARGS...]\n"
                "Reads and writes Macintosh HFS volumes on disk images.\n\nCommands:\n");
    // Stops at the terminating null-name row. The %-9s pads each name to nine columns so that the
    // summaries line up; the longest name here, "volumes", has seven characters.
    for (const command_info* c = commands; c->name; ++c)
        std::printf("  %-9s %s\n", c->name, c->summary);
    // The exit statuses named here are the values of exit_ok, exit_failure and exit_usage (0, 1,
    // 2). device_help goes in at the %s after a blank line.
    std::printf("\n%s\nMacintosh paths go from the root folder with ':' between names\n"
                "(\"Folder:Sub:File\"). Names are shown in UTF-8 and given in UTF-8.\n"
                "Errors go to standard error;\n"
                "the exit status is 0 on success, 1 on failure and 2 on wrong usage.\n"
                "'tarvex-cli COMMAND --help' describes a command.\n",
                device_help);
}

// A command's help is built from four parts in order: its usage line, its details, volume_help
// when it takes -n, and device_help.
void print_command_help(const command_info& command)
{
    // Every details string ends in a newline itself, so the format adds none after it.
    std::printf("Usage: tarvex-cli %s\n\n%s", command.usage, command.details);
    // The spaces around the list make the search below match whole words only. put's list becomes
    // " -t --type --creator --name -n " and holds " -n ". newfs's list becomes " --name --size
    // --partition " and does not, even though it contains "--name", so newfs's help has no volume
    // paragraph.
    std::string options = std::string(" ") + command.value_options + " ";
    if (options.find(" -n ") != std::string::npos)
        std::printf("%s", volume_help);
    // The leading newline leaves a blank line between the command's own text and the attaching
    // rules.
    std::printf("\n%s", device_help);
}

} // namespace cli
