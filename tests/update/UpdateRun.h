// Runs parts of the update stage on the real dialog, against the installed
// test product, with payloads of real files and the real test update program.
#pragma once

#include "app/ExtractorDlg.h"
#include "support/TestFiles.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sfxtest {

// The dialog, counting the update threads' reports it receives and keeping
// what its status and message lines showed when each arrived.
class CountingDlg : public CExtractorDlg {
public:
    int m_nReports = 0;
    std::vector<std::string> m_shownAtReports;  // "status | message", one per report

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_UPDATE_RESULT && IsUpdateReport(lParam)) {
            ++m_nReports;
            m_shownAtReports.push_back(LineText(IDC_STATUS) + " | " + LineText(IDC_MESSAGE));
        }
        return CExtractorDlg::WindowProc(message, wParam, lParam);
    }

private:
    std::string LineText(int id) const
    {
        char text[256] = "";
        ::GetDlgItemTextA(m_hWnd, id, text, sizeof text);
        return text;
    }
};

class UpdateRunTest : public TempFolderTest {
protected:
    void SetUp() override;
    // Removes what the run placed into the product and restores what the
    // test put there.
    void TearDown() override;

    // Payload files in the unpacked folder. A program is the test update
    // program built as program (the windowed one, or ConsoleUpdateProgram.exe).
    void AddProgram(const std::string& name, const std::string& program = "UpdateProgram.exe");
    void AddFile(const std::string& name, const Bytes& content);
    std::string Payload(const std::string& name) const { return (m_payload / name).string(); }

    // A file below the product's folder that the test creates, kept apart from
    // what the run places.
    void PutInProduct(const std::string& relative, const Bytes& content, bool readOnly = false);
    std::string InProduct(const std::string& relative) const { return m_product + relative; }
    bool ProductHas(const std::string& relative) const;

    // Runs body on a fresh dialog inside its modal loop; every box the dialog
    // owns is answered with m_answerBox's button (OK without one) and
    // "caption: text" kept in m_boxes. prepare, when given, runs on the
    // dialog before its window is made.
    void RunOnDialog(const std::function<void(CountingDlg&)>& body,
                     const std::function<void(CountingDlg&)>& prepare = nullptr);

    // The command line the program named name received, and the folder it
    // was started in; empty when it did not run.
    std::string CommandLineOf(const std::string& name) const;
    std::string CurrentFolderOf(const std::string& name) const;
    std::string Quoted(const std::string& name) const { return "\"" + Payload(name) + "\""; }

    std::filesystem::path m_payload;   // the unpacked folder
    std::filesystem::path m_logs;      // where the update program writes
    std::string m_product;             // the product's folder, with its backslash
    std::vector<std::string> m_boxes;
    std::function<int(const std::string& box)> m_answerBox;  // the button for "caption: text"
    std::map<std::string, Bytes> m_before;  // files of the product before the test
};

}  // namespace sfxtest
