#include "UpdateRun.h"

#include "InstalledProducts.h"
#include "framework/Module.h"
#include "../windows/ModalRun.h"

namespace fs = std::filesystem;

namespace sfxtest {

namespace {

std::map<std::string, Bytes> FilesBelow(const fs::path& folder)
{
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().string()] = ReadBytes(entry.path());
    return files;
}

// Answers the "Warning" boxes owned by one window, from a timer that the
// boxes' own message loops dispatch.
struct BoxAnswerer {
    HWND owner;
    std::vector<std::string>* texts;
    const std::function<int(const std::string&)>* answer;
    HWND last = nullptr;
};
BoxAnswerer* g_answerer = nullptr;

void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_answerer) return;
    HWND box = FindOwnedDialog(g_answerer->owner);
    if (!box || box == g_answerer->last) return;
    char caption[32] = "";
    ::GetWindowTextA(box, caption, sizeof caption);
    const std::string entry = std::string(caption) + ": " + ItemText(box, 0xFFFF);
    g_answerer->texts->push_back(entry);
    g_answerer->last = box;
    const int button = *g_answerer->answer ? (*g_answerer->answer)(entry) : IDOK;
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

}  // namespace

void UpdateRunTest::SetUp()
{
    TempFolderTest::SetUp();
    m_payload = m_folder / "unpacked";
    m_logs = m_folder / "logs";
    fs::create_directories(m_payload);
    fs::create_directories(m_logs);
    ::SetEnvironmentVariableA("UPDATE_PROGRAM_LOG_DIR", m_logs.string().c_str());
    m_product = testproducts::FabrimoFolder();
    if (fs::exists(m_product)) m_before = FilesBelow(m_product);
}

void UpdateRunTest::TearDown()
{
    if (fs::exists(m_product)) {
        for (const auto& [file, content] : FilesBelow(m_product)) {
            if (m_before.count(file)) continue;
            ::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileA(file.c_str());
        }
        // The product's own files come back, whatever the run did to them.
        for (const auto& [file, content] : m_before) {
            fs::create_directories(fs::path(file).parent_path());
            ::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            WriteBytes(file, content);
        }
    }
    ::SetEnvironmentVariableA("UPDATE_PROGRAM_LOG_DIR", nullptr);
    TempFolderTest::TearDown();
}

void UpdateRunTest::AddProgram(const std::string& name, const std::string& program)
{
    const fs::path bin = fs::path(GetModuleFilePath().c_str()).parent_path();
    fs::copy_file(bin / program, m_payload / name, fs::copy_options::overwrite_existing);
}

void UpdateRunTest::AddFile(const std::string& name, const Bytes& content)
{
    fs::create_directories((m_payload / name).parent_path());
    WriteBytes(m_payload / name, content);
}

void UpdateRunTest::PutInProduct(const std::string& relative, const Bytes& content, bool readOnly)
{
    const std::string path = InProduct(relative);
    fs::create_directories(fs::path(path).parent_path());
    WriteBytes(path, content);
    if (readOnly) ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

bool UpdateRunTest::ProductHas(const std::string& relative) const
{
    return fs::exists(InProduct(relative));
}

void UpdateRunTest::RunOnDialog(const std::function<void(CountingDlg&)>& body,
                                const std::function<void(CountingDlg&)>& prepare)
{
    CountingDlg dlg;
    if (prepare) prepare(dlg);
    RunDialog(dlg, [&] {
        BoxAnswerer answerer{dlg.m_hWnd, &m_boxes, &m_answerBox};
        g_answerer = &answerer;
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &AnswerBoxes);
        body(dlg);
        ::KillTimer(nullptr, timer);
        g_answerer = nullptr;
    });
}

std::string UpdateRunTest::CommandLineOf(const std::string& name) const
{
    const fs::path log = m_logs / (name + ".cmdline");
    return fs::exists(log) ? ReadBytes(log) : std::string();
}

std::string UpdateRunTest::CurrentFolderOf(const std::string& name) const
{
    const fs::path log = m_logs / (name + ".cwd");
    return fs::exists(log) ? ReadBytes(log) : std::string();
}

}  // namespace sfxtest
