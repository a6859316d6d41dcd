// Questions to the Windows Installer about the host product: is a product
// installed, which version is installed, where is its design files folder,
// and under which code is the host product installed. Each function is one
// short query that keeps no state; any thread may ask (CProductFolders keeps
// one product's answers for its owner). Codes are handed to the Installer
// exactly as given: no blank is trimmed, no letter folded.
#pragma once

#include "update/ProductCodes.h"
#include "framework/String.h"

#include <cstdint>

// True when the Installer reports an install location for the product
// (MsiGetProductInfoA "InstallLocation" into a 260-character buffer returns
// ERROR_SUCCESS; the location itself is not used). False for every other
// answer: unknown product, a code the Installer rejects, or a location of 260
// characters or more.
bool IsProductInstalled(const char* productCode);

// Reads the product's "ProductVersion" property (MsiOpenProductA, then
// MsiGetPropertyA into a 256-character buffer) and returns true when it was
// read: version (size characters, the NUL included) then holds the text, cut
// to size - 1 characters when it is longer (size 0: nothing is written).
// Returns false, with version untouched, when the product cannot be opened or
// the property cannot be read (a text of 256 characters or more).
bool GetInstalledProductVersion(const char* productCode, char* version, uint32_t size);

// The version under which the Installer registered the product
// (MsiGetProductInfoA "VersionString" into a 256-character buffer), read from
// the registration alone, without opening the product as
// GetInstalledProductVersion does: for the log. The same results and cut.
bool GetRegisteredProductVersion(const char* productCode, char* version, uint32_t size);

// The product's design files folder in buffer (size bytes, also the count
// handed to the Installer), cut by QueryComponentFolder so that it ends in a
// backslash. Returns buffer when the folder was found. Returns buffer unchanged, without asking the Installer,
// for a product code of fewer than two characters. Returns null for a null
// buffer, and when the component is not found (QueryComponentFolder), with
// the first size bytes of buffer zero.
char* GetDesignComponentFolder(const char* productCode, char* buffer, uint32_t size);

// One product's answers, each asked of the Installer once and only when first
// needed: whether the product is installed, and the folders of its
// components (QueryComponentFolder). A worker without the copy pass's keeps
// one for its file. The copy pass asks every question once, after the update
// programs have run (nothing it does changes the product's registration), and
// its workers share those answers.
class CProductFolders {
public:
    explicit CProductFolders(const char* productCode);

    bool ProductInstalled();
    // The component's folder, ending in a backslash, into folder (260 bytes);
    // false, with folder empty, when the Installer does not find it.
    bool ComponentFolder(const char* componentCode, char* folder);
    // Asks at once whether the product is installed and the folders of the
    // three components the copy pass places into. From then on the object
    // only reads: several threads may ask it.
    void AskEverything();

private:
    struct Answer {
        const char* componentCode;
        bool found;
        char folder[260];
    };
    char m_productCode[40];
    int m_installed = -1;  // -1: not yet asked
    Answer m_answers[4] = {};
    int m_nAnswers = 0;
};

// Tells whether the product with productCode is installed; user is the value
// handed to FindHostProduct.
using ProductInstalledTest = bool (*)(const char* productCode, void* user);

// The code under which the host product is installed: the first of
// KNOWN_PRODUCT_CODES, in table order, that IsProductInstalled accepts;
// failing that, the first such code of candidates in the set's order; an
// empty text when none is installed. The walk stops at the first installed
// code; each candidate is asked about once, since the set holds it once.
CString FindHostProduct(const CandidateSet& candidates);

// The same choice, asking isInstalled(code, user) instead of the Installer.
CString FindHostProduct(const CandidateSet& candidates, ProductInstalledTest isInstalled,
                            void* user);
