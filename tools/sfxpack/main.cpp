// sfxpack: builds, lists and unpacks self-extracting update installers.
#include "Commands.h"
#include "framework/File.h"

#include <algorithm>
#include <iostream>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <new>
#include <thread>

namespace {

const char kUsage[] =
    "usage: sfxpack create [--stub STUB] [--base [NAME=]OLD ... [--release NAME]]\n"
    "                      [-j N] [--level N | --best] [-q] -o OUT FILE...\n"
    "       sfxpack list ARCHIVE\n"
    "       sfxpack extract ARCHIVE DIR\n"
    "       sfxpack extract --base DIR ARCHIVE OUT\n"
    "       sfxpack check ARCHIVE DIR\n"
    "       sfxpack --help | --version\n";

const char kHelp[] =
    "\n"
    "Commands:\n"
    "  create   write STUB followed by FILE... packed as one zlib stream each,\n"
    "           their directory and the trailer, to OUT (at most 256 files,\n"
    "           each under 2 GiB and stored under its name without folder).\n"
    "           Without --stub the 32-bit installer built into this program\n"
    "           is used. Every file is checked before anything is written:\n"
    "           a name Windows cannot create (< > : \" / \\ | ? *, control\n"
    "           characters, a final dot or space, device names such as CON)\n"
    "           and two FILEs of one name, letter case aside, are refused.\n"
    "           OUT is replaced only when the installer is complete and on\n"
    "           the disk, and never when it is a folder, the stub or one of\n"
    "           the FILEs; it keeps its mode, and (POSIX) a link at OUT stays.\n"
    "           -j, --jobs N  deflate on N threads (default: one per core);\n"
    "                         the output is the same bytes for any N\n"
    "           --level N     deflate at zlib's level N, 0 (store) to 9\n"
    "                         (smallest); default 6, the installer's own\n"
    "           --best        the smallest output: libdeflate's strongest\n"
    "                         level, for which each thread holds a file of\n"
    "                         up to 16 MiB and its packed form in memory;\n"
    "                         larger files get zlib's level 9; files of the\n"
    "                         same bytes are stored once\n"
    "           -q, --quiet   no progress bar (shown only on a terminal)\n"
    "           --base [NAME=]OLD\n"
    "                         a patch installer: OLD is an earlier release, a\n"
    "                         full installer that sfxpack made or a folder of its\n"
    "                         files, named NAME or else by its file name without\n"
    "                         a final .exe or its folder's name (NAME= counts only\n"
    "                         when the text before '=' is no existing path). Up\n"
    "                         to 32 bases, of distinct names; a patch installer\n"
    "                         and a base that holds none of the FILEs by name are\n"
    "                         refused. A FILE that every base holds with its\n"
    "                         bytes is left out; one that some base lacks, update\n"
    "                         programs, their parameter files and delete lists\n"
    "                         are stored whole; for any other, each distinct old\n"
    "                         content gets one patch, to the new file or to\n"
    "                         another base's content, the set of least packed\n"
    "                         size, all in the file's one entry; the file is\n"
    "                         stored whole when that is not smaller. Every old\n"
    "                         content is taken through its patches and checked\n"
    "                         against its FILE before OUT is written. The release\n"
    "                         manifest lists every FILE (at most 255, names of\n"
    "                         at most 255 bytes, none named ~release) by size and\n"
    "                         SHA-256; -j spreads the files over threads.\n"
    "           --release NAME  the name of the release a patch installer makes\n"
    "                         (1 to 255 bytes; default: OUT's file name without\n"
    "                         a final .exe)\n"
    "  list     print one line per entry in directory order: index, name,\n"
    "           size, packed size, offset and kind (whole, or patch: the name\n"
    "           is then that of the file the patch makes), separated by tabs.\n"
    "           In a patch installer a patch entry has a seventh column, the\n"
    "           releases its patches start from (\"; \" between patches, \", \"\n"
    "           between releases of one content; \"release manifest\" for the\n"
    "           manifest's own entry), and two lines follow the entries:\n"
    "           \"release\" and its name, \"bases\" and their names, by tabs.\n"
    "  extract  unpack every entry into DIR (created when missing); a patch\n"
    "           goes into DIR/~patches under the name of the file it makes,\n"
    "           and is named on stderr.\n"
    "  extract --base DIR ARCHIVE OUT\n"
    "           write the release's files into OUT (created when missing) as\n"
    "           the patch installer ARCHIVE makes them from the installed files\n"
    "           in DIR (by name, as --base takes them): patches applied, current\n"
    "           files copied from DIR, whole files unpacked, each checked against\n"
    "           the manifest. Files the installer does not place are written too\n"
    "           when DIR's fit. Nothing is written when a file does not fit.\n"
    "  check    print per file of the release what the patch installer ARCHIVE\n"
    "           does on the installed files in DIR: current, patch from release\n"
    "           X (through Y, ...), whole, not placed, or does not fit (with the\n"
    "           size and SHA-256 wanted and found); then a line that says whether\n"
    "           the update fits. The copy pass's mode is the one its parameter\n"
    "           files choose (?C: design files only), its programs taken as\n"
    "           succeeding.\n"
    "  --version  print this program's version, the version of the installer it\n"
    "             carries and the formats it writes (patch formats, release\n"
    "             manifest).\n"
    "\n"
    "Exit status:\n"
    "  0  everything asked for succeeded\n"
    "  1  an entry could not be packed or extracted\n"
    "  2  bad arguments, or a file that an archive cannot hold\n"
    "  3  not an archive, an archive that declares no files, a damaged patch\n"
    "     installer, or (check, extract --base) a full installer: not a patch\n"
    "     installer\n"
    "  4  a file could not be opened, read or written\n"
    "  5  the system refused a thread or memory\n"
    "  6  (check, extract --base) the update does not fit the installed files\n";

int Usage(const std::string& problem)
{
    Complain(problem);
    std::cerr << kUsage;
    return EXIT_USAGE;
}

// A thread count from 1 to 256, or 0 when text is none.
unsigned ParseJobs(const std::string& text)
{
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const unsigned jobs = static_cast<unsigned>(std::stoul(text));
    return jobs <= 256 ? jobs : 0;
}

// A zlib level from 0 to 9, or -1 when text is none.
int ParseLevel(const std::string& text)
{
    if (text.size() != 1 || text[0] < '0' || text[0] > '9') return -1;
    return text[0] - '0';
}

unsigned DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

int Create(int argc, char** argv)
{
    CreateOptions options;
    options.jobs = DefaultJobs();
    bool levelGiven = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--stub" || arg == "-o" || arg == "-j" || arg == "--jobs" ||
                                arg == "--level" || arg == "--base" || arg == "--release";
        if (takesValue && i + 1 == argc) return Usage(arg + " needs a value");
        if (arg == "--stub") {
            options.stub = argv[++i];
        } else if (arg == "--base") {
            options.bases.push_back(argv[++i]);
        } else if (arg == "--release") {
            options.release = argv[++i];
        } else if (arg == "-o") {
            options.output = argv[++i];
        } else if (arg == "-j" || arg == "--jobs") {
            options.jobs = ParseJobs(argv[++i]);
            if (options.jobs == 0) return Usage(arg + " needs a thread count from 1 to 256");
        } else if (arg == "--level") {
            options.level = ParseLevel(argv[++i]);
            if (options.level < 0) return Usage("--level needs a level from 0 to 9");
            levelGiven = true;
        } else if (arg == "--best") {
            options.best = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--") {
            options.files.insert(options.files.end(), argv + i + 1, argv + argc);
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else {
            options.files.push_back(arg);
        }
    }
    if (!options.release.empty() && options.bases.empty()) return Usage("--release names a patch installer's release: it needs --base");
    if (options.best && levelGiven) return Usage("--best and --level exclude each other");
    if (options.output.empty()) return Usage("create needs -o OUT");
    if (options.files.empty()) return Usage("create needs at least one FILE");
    return CreateCommand(options);
}

int Run(int argc, char** argv)
{
    if (argc < 2) return Usage("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage << kHelp;
        return EXIT_OK;
    }
    if (command == "--version" && argc == 2) return VersionCommand();
    if (command == "create") return Create(argc, argv);
    if (command == "list" && argc == 3) return ListCommand(argv[2]);
    if (command == "extract" && argc == 6 && std::string(argv[2]) == "--base")
        return ExtractBaseCommand(argv[3], argv[4], argv[5]);
    if (command == "extract" && argc == 4) return ExtractCommand(argv[2], argv[3]);
    if (command == "check" && argc == 4) return CheckCommand(argv[2], argv[3]);
    if (command == "list" || command == "extract" || command == "check") return Usage("wrong number of arguments");
    return Usage("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // Patches are made from whole files held in memory: their buffers go back
    // to the system when freed. Left to itself, glibc raises this threshold
    // after the first large free, and one file's peak stays for the next.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        Complain("out of memory");
        return EXIT_NO_RESOURCES;
    } catch (const std::exception& e) {
        Complain(e.what());
        return EXIT_UNREADABLE;
    }
}
