// The copy pass's time per file: small files handed one by one to the update
// workers by the real dialog, against the installed test product, under
// wine64. Run by scripts/bench.sh, which reads the lines "copy_pass_...".
#include "InstalledProducts.h"
#include "UpdateRun.h"
#include "WorkerRun.h"
#include "update/UpdateWorkers.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace sfxtest;

class CopyPassBench : public UpdateRunTest {
protected:
    static const int kFiles = 256;
    void AddSmallFiles()
    {
        for (int i = 0; i < kFiles; ++i)
            AddFile(Name(i), SampleBytes(200 + 3 * i, unsigned(i)));
    }
    static std::string Name(int i) { return "Bench" + std::to_string(1000 + i) + ".txt"; }

    // The whole copy pass over the payload, per entry.
    double TimePerFile()
    {
        double seconds = 0;
        int reports = 0;
        RunOnDialog([&](CountingDlg& dlg) {
            const auto start = std::chrono::steady_clock::now();
            dlg.InstallUpdates(Payload("").c_str());
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            reports = dlg.m_nReports;
        });
        // Every file, and the folder's "." and "..", went to a worker that reported.
        EXPECT_EQ(kFiles + 2, reports);
        EXPECT_TRUE(m_boxes.empty());
        return seconds * 1e6 / (kFiles + 2);
    }
};

// What the system itself charges every file, whoever runs the pass: starting
// and ending a thread that does nothing, and one look at an empty message
// queue (one round trip to the system's server under Wine).
TEST(CopyPassFloor, ThreadAndQueue)
{
    const int kRounds = 200;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
        CloseHandle(thread);
    }
    const double threadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    MSG msg;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50 * kRounds; ++i) PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    const double queueSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("copy_pass_thread_us\t%.0f\ncopy_pass_queue_check_us\t%.1f\n",
                threadSeconds * 1e6 / kRounds, queueSeconds * 1e6 / (50 * kRounds));
}

// The floor under the copy pass: the same files placed by the worker on its
// own thread, one after the other, without the dialog and its wait.
TEST_F(CopyPassBench, WorkerAlone)
{
    AddSmallFiles();
    ReportWindow window;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) {
        UpdateJob job;
        std::strcpy(job.szFile, Payload(Name(i)).c_str());
        std::strcpy(job.szProductCode, testproducts::FABRIMO);
        window.Run(InstallUpdateFile, job);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(static_cast<std::size_t>(kFiles), window.Reports().size());
    std::printf("copy_pass_worker_us_per_file\t%.0f\n", seconds * 1e6 / kFiles);
}

// The copy pass over new files, and over files that each replace one the
// product has (each old file is kept aside until the pass commits).
TEST_F(CopyPassBench, SmallFiles)
{
    AddSmallFiles();
    std::printf("copy_pass_files\t%d\ncopy_pass_us_per_file\t%.0f\n", kFiles, TimePerFile());
}

TEST_F(CopyPassBench, SmallFilesReplacing)
{
    AddSmallFiles();
    for (int i = 0; i < kFiles; ++i) PutInProduct(Name(i), "installed");
    std::printf("copy_pass_replacing_us_per_file\t%.0f\n", TimePerFile());
}
