// The installer's own texts, as the tests expect to see them.
#pragma once

namespace sfxtest {

inline const char kReadyText[] =
    "This program will update VELMORA Fabrimo on your computer. To continue, click update.";
inline const char kNoDataText[] =
    "This self-extracting archive contains no data. Make sure that you downloaded it correctly.";
inline const char kArchiveEmptyText[] = "Archive contains no data. Extraction cannot continue.";
inline const char kOutputProblemText[] =
    "Extractor Experienced Problems Creating Output File. Please ensure that you have enough "
    "space on the target drive.";
inline const char kCompletedText[] =
    "This program has completed its operations. \nTo continue, click Exit.";

// Warning boxes as "caption: text".
inline const char kFailedBox[] = "Warning: Update was not Installed.";
inline const char kNotInstalledBox[] =
    "Warning: No supported version of VELMORA Fabrimo is Installed.";
inline const char kNoHostBox[] = "Warning: VELMORA Fabrimo is not Installed.";

}  // namespace sfxtest
