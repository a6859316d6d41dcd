// sfxpack: builds, lists and unpacks self-extracting update installers.
#include "Commands.h"
#include "framework/File.h"

#include <cstring>
#include <iostream>

namespace {

const char kUsage[] =
    "usage: sfxpack create [--stub STUB] -o OUT FILE...\n"
    "       sfxpack list ARCHIVE\n"
    "       sfxpack extract ARCHIVE DIR\n"
    "       sfxpack --help\n";

const char kHelp[] =
    "\n"
    "Commands:\n"
    "  create   write STUB followed by FILE... packed as one zlib stream each,\n"
    "           their directory and the trailer, to OUT (at most 256 files;\n"
    "           each is stored under its name without folder). Without --stub\n"
    "           the stub built into this program is used, where it has one.\n"
    "  list     print one line per entry in directory order: index, name,\n"
    "           size, packed size, offset, separated by tabs.\n"
    "  extract  unpack every entry into DIR (created when missing).\n"
    "\n"
    "Exit status:\n"
    "  0  everything asked for succeeded\n"
    "  1  an entry could not be packed or extracted\n"
    "  2  bad arguments\n"
    "  3  not an archive, or an archive that declares no files\n"
    "  4  a file could not be opened, read or written\n";

int Usage(const std::string& problem)
{
    Complain(problem);
    std::cerr << kUsage;
    return EXIT_USAGE;
}

int Create(int argc, char** argv)
{
    std::string stub, output;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--stub" || arg == "-o") && i + 1 < argc)
            (arg == "-o" ? output : stub) = argv[++i];
        else if (arg == "--stub" || arg == "-o")
            return Usage(arg + " needs a value");
        else if (arg == "--") {
            files.insert(files.end(), argv + i + 1, argv + argc);
            break;
        } else if (arg.size() > 1 && arg[0] == '-')
            return Usage("unknown option " + arg);
        else
            files.push_back(arg);
    }
    if (output.empty()) return Usage("create needs -o OUT");
    if (files.empty()) return Usage("create needs at least one FILE");
    return CreateCommand(stub, output, files);
}

int Run(int argc, char** argv)
{
    if (argc < 2) return Usage("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage << kHelp;
        return EXIT_OK;
    }
    if (command == "create") return Create(argc, argv);
    if (command == "list" && argc == 3) return ListCommand(argv[2]);
    if (command == "extract" && argc == 4) return ExtractCommand(argv[2], argv[3]);
    if (command == "list" || command == "extract") return Usage("wrong number of arguments");
    return Usage("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const CFileException& e) {
        Complain(e.what());
        return EXIT_UNREADABLE;
    } catch (const std::exception& e) {
        Complain(e.what());
        return EXIT_UNREADABLE;
    }
}
