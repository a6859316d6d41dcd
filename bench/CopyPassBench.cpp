// The copy pass's time per file: small files handed one by one to the update
// workers by the real dialog, against the installed test product, under
// wine64. Run by scripts/bench.sh, which reads the lines "copy_pass_...".
#include "UpdateRun.h"

#include <chrono>
#include <cstdio>

using namespace sfxtest;

class CopyPassBench : public UpdateRunTest {};

TEST_F(CopyPassBench, SmallFiles)
{
    const int kFiles = 256;
    for (int i = 0; i < kFiles; ++i)
        AddFile("Bench" + std::to_string(1000 + i) + ".txt", SampleBytes(200 + 3 * i, unsigned(i)));

    double seconds = 0;
    int reports = 0;
    RunOnDialog([&](CountingDlg& dlg) {
        const auto start = std::chrono::steady_clock::now();
        dlg.InstallUpdates(Payload("").c_str());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reports = dlg.m_nReports;
    });
    // Every file, and the folder's "." and "..", went to a worker that reported.
    ASSERT_EQ(kFiles + 2, reports);
    EXPECT_TRUE(m_boxes.empty());
    std::printf("copy_pass_files\t%d\ncopy_pass_us_per_file\t%.0f\n", kFiles,
                seconds * 1e6 / (kFiles + 2));
}
