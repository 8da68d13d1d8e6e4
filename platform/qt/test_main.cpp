// The offscreen tests of the Qt backend: one QApplication and one backend for
// the process, in a folder of its own for lock and temporary files, and each
// test with its own settings folder in it.
#include "platform/qt/test_support.h"
#include "resources/resources.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QtBackend* backend = nullptr;
std::string folder;
TestProc current_proc;
std::function<void()> current_act;

BOOL test_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG && current_act) {
        auto act = std::move(current_act);
        current_act = nullptr;
        const HWND handle = dialog;
        QTimer::singleShot(0, qApp, [act, handle] {
            if (layer::Dialog* d = layer::dialog_of(handle)) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(window_of(d)));
            }
            act();
            // A test that stopped half-way must not leave its dialog open;
            // the timer goes with the window.
            if (layer::Dialog* d = layer::dialog_of(handle); d && !d->ended)
                QTimer::singleShot(2000, window_of(d), [handle] { EndDialog(handle, -2); });
        });
    }
    return current_proc ? current_proc(dialog, message, wparam, lparam) : FALSE;
}

// Each test starts with a settings folder of its own, empty, so that what one
// test's run saved is not another's settings.
class FreshSettings : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        const std::string config = folder + "/config/" + std::to_string(++started_);
        mkdir(config.c_str(), 0700);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    int started_ = 0;
};

std::string make_folder() {
    char name[] = "/tmp/korvalin-qt-test-XXXXXX";
    if (!mkdtemp(name))
        abort();
    return name;
}

} // namespace

QtBackend& test_backend() {
    return *backend;
}

const std::string& test_folder() {
    return folder;
}

int run_dialog(const char* template_name, TestProc proc, std::function<void()> act, HWND owner) {
    const TestProc outer_proc = current_proc;
    current_proc = std::move(proc);
    current_act = std::move(act);
    const int result = DialogBox(program_instance(), template_name, owner, test_dialog_proc);
    current_proc = outer_proc;
    return result;
}

QFileDialog* open_file_dialog() {
    return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
}

bool file_dialog_ready() {
    QFileDialog* dialog = open_file_dialog();
    return dialog && dialog->isVisible() && QApplication::activeWindow() == dialog;
}

QLineEdit* name_edit(QFileDialog* dialog) {
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void type_name_and_return(QFileDialog* dialog, const QString& name) {
    QLineEdit* edit = name_edit(dialog);
    edit->clear();
    QTest::keyClicks(edit, name);
    // Return on an open completer list would only pick from the list.
    if (QCompleter* completer = edit->completer())
        completer->popup()->hide();
    QTest::keyClick(edit, Qt::Key_Return);
}

QStringList rows(QListView* list) {
    QStringList texts;
    const QAbstractItemModel* model = list->model();
    for (int i = 0; i < model->rowCount(); ++i)
        texts << model->index(i, 0).data().toString();
    return texts;
}

QPoint row_centre(QListView* list, int row) {
    return list->visualRect(list->model()->index(row, 0)).center();
}

QPointer<QTimer> when(std::function<bool()> ready, std::function<void()> action) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, action] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
    return timer;
}

int main(int argc, char** argv) {
    // ctest sets the platform too; the listing of the tests runs without it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    folder = make_folder();
    for (const char* dir : {"config", "runtime", "temp"}) {
        const std::string path = folder + "/" + dir;
        mkdir(path.c_str(), 0700);
    }
    setenv("XDG_RUNTIME_DIR", (folder + "/runtime").c_str(), 1);
    setenv("TEMP", (folder + "/temp").c_str(), 1);
    setenv("TZ", "UTC", 1);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    QApplication app(argc, argv);
    QtBackend qt_backend(QString::fromUtf8(program_version.file_description));
    backend = &qt_backend;
    layer::set_backend(&qt_backend);
    const int status = RUN_ALL_TESTS();
    layer::set_backend(nullptr);
    std::filesystem::remove_all(folder);
    return status;
}
