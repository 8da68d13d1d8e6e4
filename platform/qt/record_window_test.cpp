// The pickers and "RECORD 1" on the real windows, offscreen.
#include "common/globals.h"
#include "dialogs/dialog_procs.h"
#include "dialogs/file_pickers.h"
#include "platform/qt/test_support.h"
#include "record/data_file.h"
#include "resources/resource.h"
#include "resources/resources.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// held is the settings buffer the picker takes its proposal from and writes its choice to; it must
// have room for PATH_BUFFER_SIZE bytes.
struct PickerCase {
    int (*pick)(HWND);
    char* held;
    const char* name;
};

// May be called again in the same run: mkdir then fails without harm and the file is written anew.
std::string picker_folder_with_a_file() {
    const std::string folder = test_folder() + "/pickers";
    mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/there.use") << "x";
    return folder;
}

TEST(QtPickers, EachPickerTakesATypedName) {
    const std::string folder = picker_folder_with_a_file();
    const PickerCase cases[] = {{pick_record_file, Settings.storage, "new.use"},
                                {pick_compare_file, Settings.storage, "there.use"},
                                {pick_report_file, Settings.result, "report.txt"}};
    for (const PickerCase& c : cases) {
        // The held path gives the picker its folder and proposed name: from "pickers/old.name" it
        // offers "old.name", and typing "there.use" must give "pickers/there.use".
        snprintf(c.held, PATH_BUFFER_SIZE, "%s/old.name", folder.c_str());
        QString proposed;
        // Set up before the pick, which blocks until its dialog closes; the watch fires from the
        // event loop that runs meanwhile.
        when(file_dialog_ready, [&] {
            proposed = name_edit(open_file_dialog())->text();
            type_name_and_return(open_file_dialog(), QString::fromUtf8(c.name));
        });
        EXPECT_EQ(c.pick(nullptr), 1) << c.name;
        EXPECT_EQ(proposed, "old.name");
        EXPECT_EQ(std::string(c.held), folder + "/" + c.name);
    }
}

TEST(QtPickers, CancelLeavesTheHeldPath) {
    const std::string folder = picker_folder_with_a_file();
    const PickerCase cases[] = {{pick_record_file, Settings.storage, ""},
                                {pick_compare_file, Settings.storage, ""},
                                {pick_report_file, Settings.result, ""}};
    for (const PickerCase& c : cases) {
        const std::string held = folder + "/kept.name";
        snprintf(c.held, PATH_BUFFER_SIZE, "%s", held.c_str());
        when(file_dialog_ready, [] { open_file_dialog()->reject(); });
        // A cancelled picker returns 0 and must not have touched the buffer.
        EXPECT_EQ(c.pick(nullptr), 0);
        EXPECT_EQ(std::string(c.held), held);
    }
}

// Null when no modal window is open and also when it is of another kind, such as a file dialog.
QMessageBox* open_box() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

TEST(QtRecord, RecordOnTheRealWindowWritesTheDataFile) {
    const std::string tree = test_folder() + "/recorded/";
    mkdir(tree.c_str(), 0700);
    mkdir((tree + "sub").c_str(), 0700);
    std::ofstream(tree + "a.txt") << "abc";
    std::ofstream(tree + "sub/b.txt") << "123456789";
    // FreshSettings has pointed XDG_CONFIG_HOME at this test's own folder. The settings must be on
    // disk before the dialog opens; startdir and crcchange show up again in the header checked at
    // the end.
    std::ofstream(std::string(getenv("XDG_CONFIG_HOME")) + "/quillent.ini")
        << "[korvalin]\nstartdir=" << tree << "\ncrcchange=1\nfinishsound=0\n";
    const std::string data = test_folder() + "/recorded.use";
    instance_handle = program_instance();

    std::string caption_after;
    run_dialog("DIALOG_1", main_dialog_proc, [&] {
        layer::Dialog* main = layer::top_dialog();
        QWidget* record = widget_of(layer::find_control(main, IDC_MAIN_RECORD));
        QWidget* exit = widget_of(layer::find_control(main, IDC_MAIN_EXIT));
        // The watches outlive this function: they take the widgets by value.
        when([] { return open_box() != nullptr; },
             [&data, &caption_after, main, exit] {
                 EXPECT_EQ(open_box()->text().toStdString(),
                           "Computing CRC's may take some time.\nProceed anyway???");
                 QTest::mouseClick(open_box()->button(QMessageBox::Yes), Qt::LeftButton);
                 // Each watch is set by the one before it, in the order the windows appear:
                 // question, file dialog, finished run.
                 when(file_dialog_ready, [&data, &caption_after, main, exit] {
                     type_name_and_return(open_file_dialog(), QString::fromStdString(data));
                     // The file can exist before recording is over, so the run must be idle as
                     // well.
                     when([&] { return access(data.c_str(), F_OK) == 0 && RunState == RUN_IDLE; },
                          [&caption_after, main, exit] {
                              // Copied while the dialog is open, as its controls are gone once
                              // run_dialog returns.
                              caption_after = layer::find_control(main, IDC_MAIN_RECORD)->text;
                              QTest::mouseClick(exit, Qt::LeftButton);
                          });
                 });
             });
        // Comes last: the click may not return before the question is answered, so the first watch
        // must already be waiting.
        QTest::mouseClick(record, Qt::LeftButton);
    });

    EXPECT_EQ(caption_after, "RECORD 1");
    DataFileContents contents;
    ASSERT_EQ(read_data_file(data.c_str(), &contents), DataFileRead::ok);
    EXPECT_EQ(contents.header.crc_recorded, 1);
    EXPECT_EQ(contents.header.startdir, tree);
    // Just the two files: "sub" gets no entry of its own.
    ASSERT_EQ(contents.entries.size(), 2u);
    // The CRC-32 of "abc" is 0x352441C2 and that of "123456789", the usual check string,
    // 0xCBF43926.
    for (const FileEntry& e : contents.entries)
        EXPECT_EQ(e.crc, e.path == tree + "a.txt" ? 0x352441C2u : 0xCBF43926u) << e.path;
}

} // namespace
