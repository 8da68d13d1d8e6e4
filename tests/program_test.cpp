#include "tests/program_test.h"

#include "app/globals.h"
#include "app/win_main.h"
#include "platform/scripted/scripted_backend.h"
#include "resources/resources.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

void ProgramTest::SetUp() {
    char pattern[] = "/tmp/korvalin-test-XXXXXX";
    root_ = mkdtemp(pattern);
    tree_ = root_ + "/tree/";
    mkdir(tree_.c_str(), 0755);
    mkdir((root_ + "/config").c_str(), 0755);
    mkdir((root_ + "/run").c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    setenv("TEMP", root_.c_str(), 1);
    setenv("TZ", "UTC0", 1);
    tzset();
}

void ProgramTest::TearDown() {
    EXPECT_EQ(layer::top_dialog(), nullptr) << "a dialog is left open";
    std::filesystem::remove_all(root_);
}

void ProgramTest::settings(const std::string& lines) {
    write_file(settings_file(), "[korvalin]\nstartdir=" + tree_ + "\n" + lines);
}

std::vector<std::string> ProgramTest::run(const std::string& script) {
    scripted::ScriptedBackend backend(scripted::parse_script(script), nullptr);
    layer::set_backend(&backend);
    try {
        WinMain(program_instance(), nullptr, "", 0);
    } catch (const scripted::ScriptError& e) {
        layer::reset_dialogs();
        RunState = RUN_IDLE;
        ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(backend.actions_left(), 0u) << "script actions left over";
    return backend.transcript();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& data, time_t mtime) {
    std::ofstream(path, std::ios::binary) << data;
    if (mtime) {
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}
