// What "COMPARE to 1" holds while it compares, counted by the test binary's
// allocator (tests/allocation_count.h): the index, the walk and the
// deleted-files pass hold the data file's bytes and at most 32 more an entry,
// whether the recorded files are all gone or all there. The stage ends where
// the results list begins to fill, or at the message that nothing changed.
// Each figure is the step from a data file of 100,000 entries to one of
// twice as many: what the program holds whatever the file's size drops out,
// and so does the read-ahead's window, which both fill.
#include "platform/dialog_model.h"
#include "platform/scripted/scripted_backend.h"
#include "tests/allocation_count.h"
#include "tests/program_test.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t ENTRIES = 100'000;
constexpr size_t FILES_PER_FOLDER = 1000;
constexpr double MOST_PER_ENTRY = 32;

const char HEADER_LINES[] = "ORVIK_TELMAR\r\nFriday 25/12/2026  12:00'00\"\r\n0 1\r\n";

// Takes the high-water mark where the comparison's stage ends.
class PeakBackend : public scripted::ScriptedBackend {
  public:
    using ScriptedBackend::ScriptedBackend;
    size_t stage_peak = 0;

    void dialog_created(layer::Dialog* dialog) override {
        if (std::strcmp(dialog->source->name, "DIALOG_3") == 0)
            note();
        ScriptedBackend::dialog_created(dialog);
    }
    int message_box(layer::Dialog* owner, const char* text, const char* caption,
                    UINT style) override {
        note();
        return ScriptedBackend::message_box(owner, text, caption, style);
    }

  private:
    void note() {
        if (stage_peak == 0)
            stage_peak = allocation_count::peak();
    }
};

class ComparisonMemory : public ProgramTest {
  protected:
    // The path of file i of a tree under dir, a folder for every thousand.
    static std::string file_path(const std::string& dir, size_t i) {
        return dir + "folder_" + std::to_string(i / FILES_PER_FOLDER) + "/recorded_file_" +
               std::to_string(i) + ".txt";
    }

    // Runs script, the transcript let go as it is written (a status line a
    // file would be counted as the program's), and returns the peak bytes
    // held, beyond those held before, where the comparison's stage ended.
    size_t quiet_run(const std::string& script) {
        FILE* echo = fopen("/dev/null", "w");
        PeakBackend backend(scripted::parse_script(script), echo);
        const size_t before = allocation_count::held();
        allocation_count::reset_peak();
        EXPECT_EQ(run_with(backend, [] { WinMain(program_instance(), nullptr, "", 0); }), "");
        fclose(echo);
        return backend.stage_peak > before ? backend.stage_peak - before : 0;
    }

    // The peak of comparing with data and the given checks, the results
    // dialog left by "Back".
    size_t compare_peak(const std::string& data, const std::string& checks, bool results) {
        settings("finishsound=0\nrecursion=1\n" + checks);
        const size_t peak = quiet_run("press 110\npick " + data + "\n" +
                                      (results ? "press 104\n" : "answer IDOK\n") + "press 111\n");
        EXPECT_GT(peak, 0u);
        return peak;
    }

    // What an entry adds beyond its bytes in the data file, from a file of
    // ENTRIES entries to one of twice as many.
    static double per_entry(size_t peak, size_t twice_peak, const std::string& data,
                            const std::string& twice_data) {
        struct stat file;
        struct stat twice_file;
        EXPECT_EQ(stat(data.c_str(), &file), 0);
        EXPECT_EQ(stat(twice_data.c_str(), &twice_file), 0);
        const double file_bytes = static_cast<double>(twice_file.st_size - file.st_size);
        return (static_cast<double>(twice_peak) - static_cast<double>(peak) - file_bytes) / ENTRIES;
    }
};

TEST_F(ComparisonMemory, AllFilesGoneCostTheirLinesAndAFewBytesAnEntry) {
    const std::string gone = tree_ + "gone/";
    const auto write_data = [&](const std::string& path, size_t entries) {
        std::string data = HEADER_LINES + tree_ + "\r\n";
        for (size_t i = 0; i < entries; ++i)
            data += file_path(gone, i) + " 12345 23456 " + std::to_string(i % 8193) + "\r\n";
        drive::write_file(path, data);
    };
    const std::string data = root + "/data.use";
    const std::string twice = root + "/twice.use";
    write_data(data, ENTRIES);
    write_data(twice, 2 * ENTRIES);
    const std::string checks = "newfiles=0\ndeletedfiles=1\n";
    const size_t peak = compare_peak(data, checks, true);
    const size_t twice_peak = compare_peak(twice, checks, true);
    EXPECT_LE(per_entry(peak, twice_peak, data, twice), MOST_PER_ENTRY);
}

TEST_F(ComparisonMemory, AllFilesThereCostTheirLinesAndAFewBytesAnEntry) {
    // Links to a few files (a file takes some 65,000 links): the tree costs
    // the disk its folders only. The tree's one half is recorded alone, and
    // the whole tree beside it.
    constexpr size_t LINKED = 8;
    for (size_t i = 0; i < LINKED; ++i)
        make_file(root + "/linked" + std::to_string(i), std::string(i, 'x'), 1583317230);
    for (const std::string half : {"one/", "other/"}) {
        const std::string dir = tree_ + half;
        mkdir(dir.c_str(), 0755);
        for (size_t i = 0; i < ENTRIES; ++i) {
            if (i % FILES_PER_FOLDER == 0)
                mkdir((dir + "folder_" + std::to_string(i / FILES_PER_FOLDER)).c_str(), 0755);
            const std::string linked = root + "/linked" + std::to_string(i % LINKED);
            ASSERT_EQ(link(linked.c_str(), file_path(dir, i).c_str()), 0) << strerror(errno);
        }
    }
    // Each data file names its own part of the tree as its start directory.
    const auto record = [&](const std::string& dir, const std::string& data) {
        drive::write_file(settings_file(), "[korvalin]\nfinishsound=0\nrecursion=1\n"
                                           "crcchange=0\nstartdir=" +
                                               dir + "\n");
        quiet_run("press 109\npick " + data + "\npress 111\n");
    };
    const std::string data = root + "/data.use";
    const std::string twice = root + "/twice.use";
    record(tree_ + "one/", data);
    record(tree_, twice);
    const std::string checks = "newfiles=1\ndeletedfiles=1\ntimechange=1\ndatechange=1\n"
                               "sizechange=1\ncrcchange=0\n";
    // On the sequential path: the read-ahead's window, which its own limits
    // bound, fills at its own pace and would blur the step.
    setenv("KORVALIN_THREADS", "1", 1);
    const size_t peak = compare_peak(data, checks, false);
    const size_t twice_peak = compare_peak(twice, checks, false);
    EXPECT_LE(per_entry(peak, twice_peak, data, twice), MOST_PER_ENTRY);
}

} // namespace
