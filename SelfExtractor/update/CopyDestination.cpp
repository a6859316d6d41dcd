#include "CopyDestination.h"

#include "archive/EntryName.h"
#include "archive/SfxFormat.h"
#include "framework/AnsiText.h"
#include "update/FileRules.h"
#include "update/ProductCodes.h"

#include <cstring>
#include <memory>

namespace {

bool AppendSubfolderAndName(char* path, const char* subfolder, const char* name)
{
    return AppendText(path, UPDATE_PATH_SIZE, subfolder) && AppendText(path, UPDATE_PATH_SIZE, name);
}

// The path of a file that InstallUpdateFile places below its own component.
bool AppendUpdateFilePath(UpdateFileKind kind, const char* name, char* path)
{
    // ".ex_" becomes ".exe" before the underscore rule, which would take the
    // extension's underscore for a trailing one.
    char placedName[UPDATE_PATH_SIZE];
    std::strcpy(placedName, name);
    ReplaceExUnderscore(placedName);
    switch (kind) {
    case UpdateFileKind::SystemFile:
        return AppendSubfolderAndName(path, "System\\", placedName + 1);
    case UpdateFileKind::SystemFile4:
        return AppendSubfolderAndName(path, "System.4\\", placedName + 1);
    case UpdateFileKind::LanguageFile:
        return AppendSubfolderAndName(path, "languages\\", placedName);
    default:
        return AppendMappedName(placedName, path, UPDATE_PATH_SIZE);
    }
}

// The kind of name: the digit rules (AllFiles only) on the name as it came,
// the type tests after file has been folded from its last dot.
UpdateFileKind ClassifyAndFold(char* file, const char* name, CopyPassMode mode)
{
    const UpdateFileKind kind = ClassifyUpdateFile(name, mode == CopyPassMode::AllFiles);
    if (kind == UpdateFileKind::DirectoryEntry || kind == UpdateFileKind::SystemFile ||
        kind == UpdateFileKind::SystemFile4)
        return kind;
    LowerFromLastDot(file);  // name points into file and sees the folding
    return ClassifyUpdateFile(name, false);
}

// Where the file that the entry entryName makes is placed in mode, into
// destination; no component when it is not placed: consumed by the
// installer, left alone by the rules, or with a path that does not fit.
void PlaceInPayload(const CString& entryName, const CArray<CString>& names, CopyPassMode mode,
                    CopyDestination& destination)
{
    destination.component = nullptr;
    // A patch's entry makes the file of its name without the marker.
    const std::size_t marker = sizeof SFX_PATCH_MARKER - 1;
    std::size_t length = entryName.size();
    if (length > marker && std::strcmp(entryName.c_str() + length - marker, SFX_PATCH_MARKER) == 0) length -= marker;
    if (length >= static_cast<std::size_t>(UPDATE_PATH_SIZE)) return;
    char file[UPDATE_PATH_SIZE];
    std::memcpy(file, entryName.c_str(), length);
    file[length] = '\0';
    if (!IsConsumedByInstaller(file, names)) FindCopyDestination(file, mode, destination);
}

}  // namespace

bool FindCopyDestination(char* file, CopyPassMode mode, CopyDestination& destination)
{
    destination = CopyDestination();
    const char* backslash = LastAnsiChar(file, '\\');
    const char* name = backslash ? backslash + 1 : file;
    const UpdateFileKind kind = ClassifyAndFold(file, name, mode);
    const char* component = nullptr;
    bool fits = true;
    if (kind == UpdateFileKind::DirectoryEntry) {
        // not placed
    } else if (kind == UpdateFileKind::DesignFile) {
        component = DESIGN_FILES_FOLDER_COMPONENT;
        fits = AppendText(destination.path, UPDATE_PATH_SIZE, name);
    } else if (mode == CopyPassMode::AllFiles) {
        component = UPDATE_FILE_COMPONENT;
        fits = std::strlen(name) < static_cast<std::size_t>(UPDATE_PATH_SIZE) &&
               AppendUpdateFilePath(kind, name, destination.path);
    } else if (kind == UpdateFileKind::LanguageFile) {
        component = DESIGN_WORKER_COMPONENT;
        fits = AppendSubfolderAndName(destination.path, "languages\\", name);
    }
    if (!fits) {
        destination = CopyDestination();
        return false;
    }
    destination.component = component;
    return true;
}

bool FindSharedDestination(const CArray<CString>& names, SharedDestination& shared)
{
    // One place per entry, made again for each mode.
    const std::unique_ptr<CopyDestination[]> places(new CopyDestination[names.size()]);
    for (const CopyPassMode mode : {CopyPassMode::AllFiles, CopyPassMode::DesignFilesOnly}) {
        for (std::size_t index = 0; index < names.size(); ++index)
            PlaceInPayload(names[index], names, mode, places[index]);
        for (std::size_t second = 0; second < names.size(); ++second) {
            if (!places[second].component) continue;
            for (std::size_t first = 0; first < second; ++first) {
                if (places[first].component != places[second].component ||
                    !IsSameFileName(places[first].path, places[second].path))
                    continue;
                shared.first = first;
                shared.second = second;
                shared.mode = mode;
                shared.destination = places[first];
                return true;
            }
        }
    }
    return false;
}
