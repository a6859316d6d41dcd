/*
 * Binds the shared application engine to the plain patch kind, once for an open file and once for
 * a path, and puts its results into words.
 */
#include "PatchApplier.h"

#include "PatchApplication.h"


const char* PatchResultText(PatchResult result)
{
    // Indexed by the result's value, so the texts must stay in PatchResult's order: WrongResult,
    // 3, gets the fourth. A new result needs its text at the same place.
    static const char* const kTexts[] = {
        "patch applied",
        "old file differs from the patch's",
        "patch is damaged or of a format this installer does not read",
        "patched file differs from the patch's",
        "cannot read the patch or old file",
        "cannot write the patched file",
        "out of memory",
        "SHA-256 unavailable",
    };
    return kTexts[static_cast<unsigned>(result)];
}

PatchResult ApplyPatch(CFile& patch, const CString& oldPath, const CString& newPath, PatchProgress progress,
                       void* context, PatchFindings* findings)
{
    return ApplyPatchAt<CPlainOnly>(patch, oldPath, newPath, progress, context, findings);
}

PatchResult ApplyPatchFile(const CString& patchPath, const CString& oldPath, const CString& newPath,
                           PatchProgress progress, void* context, PatchFindings* findings)
{
    return ApplyPatchInFile<CPlainOnly>(patchPath, oldPath, newPath, progress, context, findings);
}
