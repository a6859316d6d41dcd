// A signed installer as a vendor ships it: packed by the packer and signed
// with a signing tool by the test set-up (make-signed-installer.sh), then run
// as a program of its own: it finds its payload in front of the signature and
// updates the installed product.
#include "InstallerSession.h"

#include "../update/UpdateRun.h"
#include "archive/SignedImage.h"
#include "framework/File.h"
#include "framework/Module.h"
#include "res/resource.h"
#include "support/InstallerTexts.h"

using namespace sfxtest;
namespace fs = std::filesystem;

namespace {

const int IDC_EXIT = IDCANCEL;

// Made by the test signed_installer_setup before this one runs.
fs::path SignedInstaller()
{
    return fs::path(GetModuleFilePath().c_str()).parent_path().parent_path() / "signed-installer" /
           "FabrimoUpdate.exe";
}

}  // namespace

class SignedInstallerTest : public UpdateRunTest {};

TEST_F(SignedInstallerTest, UpdatesTheInstalledProduct)
{
    const std::string installer = SignedInstaller().string();
    {
        CFile file;
        ASSERT_TRUE(file.Open(installer, CFile::modeRead | CFile::shareDenyNone)) << installer;
        CertificateTable table;
        ASSERT_TRUE(FindCertificateTable(file, table)) << "the installer is not signed";
    }

    const std::vector<std::string> before = TempRunFolders();
    InstallerSession session(installer);
    EXPECT_EQ(kReadyText, session.Text(IDC_MESSAGE));
    EXPECT_TRUE(session.Enabled(IDC_UPDATE));

    session.Click(IDC_UPDATE);
    ASSERT_TRUE(session.WaitForDone());
    EXPECT_TRUE(session.Boxes().empty()) << session.Boxes()[0];
    EXPECT_EQ("Finished.", session.Text(IDC_STATUS));
    EXPECT_EQ(kCompletedText, session.Text(IDC_MESSAGE));
    EXPECT_TRUE(session.Enabled(IDC_EXIT));
    EXPECT_EQ(before, TempRunFolders()) << "the run folder is left behind";

    EXPECT_EQ("signed help", ReadBytes(InProduct("System\\Help.chm")));
    EXPECT_EQ("signed table", ReadBytes(InProduct("Data\\Table.bin")));
    EXPECT_EQ("signed read me", ReadBytes(InProduct("Readme.txt")));
    EXPECT_EQ(0, session.Exit());
}
