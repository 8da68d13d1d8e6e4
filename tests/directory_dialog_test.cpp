// The directory chooser, through the scripted backend, on trees the tests build.
#include "common/globals.h"
#include "platform/platform.h"
#include "resources/resources.h"
#include "tests/program_test.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using scripted::quote;

// Starts each transcript line that changes the chooser's list control, 101. The blank at the end
// lets LIST + "reset" stand for a whole line and makes substr(LIST.size()) give the bare change.
const std::string LIST = "list DIALOG_2 101 ";

// The chooser's list as the transcript leaves it, line by line in the
// transcript's quoted form.
std::vector<std::string> final_list(const std::vector<std::string>& t) {
    // The changes are replayed on a vector in transcript order. A reset empties it, so only what
    // was added after the last reset is returned; a transcript without list lines gives an empty
    // vector.
    std::vector<std::string> list;
    for (const std::string& line : t) {
        if (line.rfind(LIST, 0) != 0)
            continue;
        const std::string change = line.substr(LIST.size());
        if (change == "reset") {
            list.clear();
            continue;
        }
        // A change reads "add AT TEXT", "insert AT TEXT" or "delete AT". For insert 1 "[x y]" the
        // first blank is at 6, the index 1 is read from 7, and the text starts after the next
        // blank, at 9. The search stops at that blank, so blanks inside a name stay in the text.
        const size_t blank = change.find(' ');
        const size_t at = std::stoul(change.substr(blank + 1));
        if (change.rfind("add ", 0) == 0 || change.rfind("insert ", 0) == 0)
            list.insert(list.begin() + static_cast<long>(at),
                        change.substr(change.find(' ', blank + 1) + 1));
        else if (change.rfind("delete ", 0) == 0)
            list.erase(list.begin() + static_cast<long>(at));
    }
    return list;
}

// How often the chooser was listed.
size_t listings(const std::vector<std::string>& t) {
    // Counts resets, not entries: a listing that succeeds empties the list once before filling it,
    // while a directory that cannot be listed leaves the list alone and adds nothing here.
    return static_cast<size_t>(std::count(t.begin(), t.end(), LIST + "reset"));
}

// The texts the program gave a control, in order.
std::vector<std::string> texts_of(const std::vector<std::string>& t, const std::string& control) {
    // The blank after the control keeps longer numbers apart: "text DIALOG_2 10 " does not match a
    // line for control 104.
    const std::string head = "text " + control + " ";
    std::vector<std::string> texts;
    for (const std::string& line : t)
        if (line.rfind(head, 0) == 0)
            texts.push_back(line.substr(head.size()));
    return texts;
}

// These are the quoted texts of the chooser's path line, so they are compared with quote(path).
// Tests that call back() on the result count on at least one text.
std::vector<std::string> shown_paths(const std::vector<std::string>& t) {
    return texts_of(t, "DIALOG_2 104");
}

// The path line's texts when each path is shown and then listed, which
// shows it again.
std::vector<std::string> shown_and_listed(const std::vector<std::string>& paths) {
    // Two paths A and B give A, A, B, B. This fits listings that succeed; a directory that fails
    // shows its path once, and those tests spell out their lists.
    std::vector<std::string> texts;
    for (const std::string& path : paths)
        texts.insert(texts.end(), 2, quote(path));
    return texts;
}

// The chooser's path line, its listings and its messages, in order: "104
// TEXT", "reset" and "msgbox".
std::vector<std::string> path_line_and_listings(const std::vector<std::string>& t) {
    // texts_of keeps the order within one control only. Here the three kinds of line share one
    // vector, so a test can tell whether a path was shown before or after the list was filled or
    // the message came.
    const std::string text = "text DIALOG_2 104 ";
    std::vector<std::string> events;
    for (const std::string& line : t)
        if (line.rfind(text, 0) == 0)
            events.push_back("104 " + line.substr(text.size()));
        else if (line == LIST + "reset")
            events.push_back("reset");
        else if (line.rfind("msgbox ", 0) == 0)
            events.push_back("msgbox");
    return events;
}

// The main window's path line after the chooser.
std::string path_line(const std::vector<std::string>& t) {
    // Only the last text counts, as the line may be set more than once in a run. It is in quoted
    // form, and empty if the control was given no text.
    const std::vector<std::string> texts = texts_of(t, "DIALOG_1 112");
    return texts.empty() ? "" : texts.back();
}

std::string stored_startdir(const std::string& settings) {
    const std::string text = read_file(settings);
    const size_t at = text.find("startdir=");
    if (at == std::string::npos)
        return "";
    // The 9 is the length of "startdir=". If the value ends the file without a line break, end is
    // npos and the count stays huge, so substr stops at the end of the text. The value comes back
    // raw, not quoted, and a missing key gives the same "" as an empty value.
    const size_t end = text.find('\n', at);
    return text.substr(at + 9, end - at - 9);
}

// Runs the program, waiting for the user in the chooser the first time, after
// `hook` has changed the tree.
class HookedBackend : public scripted::ScriptedBackend {
  public:
    HookedBackend(const std::string& script, std::function<void()> hook)
        : ScriptedBackend(scripted::parse_script(script), nullptr), hook_(std::move(hook)) {}
    void wait_for_input(layer::Dialog* top) override {
        // The hook runs when the chooser first waits, which is after it has filled its list, so
        // the list still shows what the hook then changes on disk. exchange empties hook_ before
        // the call, so later waits go straight to the scripted input. While the hook is pending,
        // top must not be null.
        if (hook_ && top->source == &DIALOG_2)
            std::exchange(hook_, nullptr)();
        ScriptedBackend::wait_for_input(top);
    }

  private:
    std::function<void()> hook_;
};

// tree_ ends in a slash, so the tests append names to it directly, and a directory's expected path
// is tree_ plus its name plus "/".
class DirectoryChooser : public ProgramTest {
  protected:
    // Makes one level only, so a parent has to be made before its child. The ASSERT leaves this
    // helper and not the calling test, which goes on after the failure is recorded.
    void dir(const std::string& relative) {
        ASSERT_EQ(mkdir((tree_ + relative).c_str(), 0755), 0) << relative;
    }
    std::vector<std::string> hooked_run(const std::string& script, std::function<void()> hook) {
        HookedBackend backend(script, std::move(hook));
        // run_with takes the backend out of use before it returns, so the local object may end
        // with this function. The checks below are EXPECTs because an ASSERT cannot be used in a
        // function that returns a value; the transcript is returned even after a failure.
        const std::string error =
            run_with(backend, [] { WinMain(program_instance(), nullptr, "", 0); });
        EXPECT_EQ(error, "") << drive::joined(backend.transcript());
        EXPECT_EQ(backend.actions_left(), 0u);
        return backend.transcript();
    }
};

// Dot-named directories are listed as any other; files, links, FIFOs and "."
// are not.
TEST_F(DirectoryChooser, ListsSubdirectoriesDotNamedOnesTooAndNothingElse) {
    dir("sub");
    dir("sub/deeper");
    dir("Beta");
    dir("apple");
    dir(".hidden");
    dir("..dots");
    // A plain file with an ordinary name and one with a dot name: neither form may be taken for a
    // directory.
    make_file(tree_ + "file.txt", "x");
    make_file(tree_ + ".profile", "x");
    // The three links lead to a directory, to the root and to nothing. A chooser that judged an
    // entry by the link's target would list the first two.
    ASSERT_EQ(symlink((tree_ + "sub").c_str(), (tree_ + "link").c_str()), 0);
    ASSERT_EQ(symlink("/", (tree_ + "root-link").c_str()), 0);
    ASSERT_EQ(symlink((tree_ + "none").c_str(), (tree_ + "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((tree_ + "pipe").c_str(), 0600), 0);
    settings("");
    // The current directory belongs to the whole process, so browsing must work by paths or
    // descriptors. It is compared again at the end of the test.
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);

    // 101 in the main window opens the chooser, the double click enters [sub] at index 5, 103
    // leaves without choosing and 111 ends the program.
    const auto t = run("press 101\ndblclick 101 5\npress 103\npress 111\n");
    EXPECT_EQ(final_list(t), (std::vector<std::string>{"\"[..]\"", "\"[deeper]\""}));
    ASSERT_EQ(listings(t), 2u);
    // The transcript repeats each action after "> ". Cutting it at the double click leaves the
    // first listing alone, which final_list would otherwise lose at the second reset.
    const size_t second = index_of(t, "> dblclick 101 5");
    const std::vector<std::string> first(t.begin(), t.begin() + static_cast<long>(second));
    // The order ignores case: [apple] comes before [Beta], though "B" is the smaller byte. [..]
    // precedes [..dots] because "]" sorts before "d", and both precede [.hidden] because "." sorts
    // before "h".
    EXPECT_EQ(final_list(first),
              (std::vector<std::string>{"\"[..]\"", "\"[..dots]\"", "\"[.hidden]\"", "\"[apple]\"",
                                        "\"[Beta]\"", "\"[sub]\""}));
    EXPECT_EQ(shown_paths(t).back(), quote(tree_ + "sub/"));

    char after[PATH_MAX];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before) << "the chooser changed the current directory";
}

// A dot-named directory is entered and chosen by its name; "[..]" alone goes
// up.
TEST_F(DirectoryChooser, DotNamedDirectoriesAreBrowsedAndChosenLikeAnyOther) {
    dir(".config");
    dir(".config/app");
    dir("..dots");
    settings("");
    // [..] [..dots] [.config]; in .config/: [..] [app]; in app/: [..].
    const auto t = run("press 101\ndblclick 101 2\ndblclick 101 1\ndblclick 101 0\n"
                       "dblclick 101 0\nselect 101 1\npress 102\npress 111\n");
    // Five listings, each showing its path twice: the tree, .config/, app/, and back up through
    // both. The final select only marks [..dots], so it shows no further path, yet it decides what
    // 102 stores.
    EXPECT_EQ(shown_paths(t), shown_and_listed({tree_, tree_ + ".config/", tree_ + ".config/app/",
                                                tree_ + ".config/", tree_}))
        << drive::joined(t);
    EXPECT_EQ(stored_startdir(settings_file()), tree_ + "..dots/");
    EXPECT_EQ(path_line(t), quote(tree_ + "..dots/"));
}

// The start directory is the user's own path: a link in it is followed, while
// the steps from there are never taken through a link.
TEST_F(DirectoryChooser, StartDirectoryThroughALinkIsListed) {
    // The target lies beside the tree, not in it, so [inner] can only be listed by following the
    // link in the start directory.
    const std::string target = root + "/target/";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((target + "inner").c_str(), 0755), 0);
    ASSERT_EQ(symlink(target.c_str(), (tree_ + "link").c_str()), 0);
    drive::write_file(settings_file(), "[korvalin]\nstartdir=" + tree_ + "link/\n");
    const auto t = run("press 101\ndblclick 101 1\npress 102\npress 111\n");
    // The path keeps the link's name. Were it resolved, the texts and the stored setting would
    // name target/ instead of tree/link/.
    EXPECT_EQ(shown_paths(t), shown_and_listed({tree_ + "link/", tree_ + "link/inner/"}));
    EXPECT_EQ(stored_startdir(settings_file()), tree_ + "link/inner/");
}

// The tree of the navigation cases: tree/a/b/ and tree/sub/inner/. Listed,
// tree/ is [..] [a] [sub]; tree/a/ is [..] [b]; tree/a/b/ is [..]; tree/sub/
// is [..] [inner].
TEST_F(DirectoryChooser, BrowsesAndChoosesAsTheEntriesSay) {
    dir("a");
    dir("a/b");
    dir("sub");
    dir("sub/inner");
    struct Case {
        const char* start;   // below the tree
        const char* actions; // in the chooser
        const char* chosen;  // the start directory afterwards, below the tree
        size_t listed;       // how often the chooser listed a directory
    } cases[] = {
        {"", "dblclick 101 2\npress 102\n", "sub/", 2},
        {"", "select 101 2\npress 102\n", "sub/", 1},
        {"a/b/", "dblclick 101 0\npress 102\n", "a/", 2},
        {"a/b/", "select 101 0\npress 102\n", "a/", 1},
        {"", "dblclick 101 2\ndblclick 101 1\npress 102\n", "sub/inner/", 3},
        {"", "dblclick 101 2\ndblclick 101 0\npress 102\n", "", 3},
        {"", "dblclick 101 1\nselect 101 1\npress 102\n", "a/b/", 2},
        {"", "press 102\n", "", 1},
        {"", "dblclick 101 1\npress 103\n", "", 2},
        {"", "dblclick 101 1\ndblclick 101 1\npress 2\n", "", 3},
    };
    for (const Case& c : cases) {
        // Written anew for each case, because the run before may have stored another directory as
        // its start.
        drive::write_file(settings_file(),
                          std::string("[korvalin]\nstartdir=") + tree_ + c.start + "\n");
        const auto t = run(std::string("press 101\n") + c.actions + "press 111\n");
        const std::string chosen = tree_ + c.chosen;
        EXPECT_EQ(path_line(t), quote(chosen)) << c.start << " " << c.actions;
        EXPECT_EQ(stored_startdir(settings_file()), chosen) << c.start << " " << c.actions;
        EXPECT_EQ(listings(t), c.listed) << c.start << " " << c.actions;
    }
}

TEST_F(DirectoryChooser, StartThatCannotBeListedGivesWayToTheRootEvenOnCancel) {
    // A missing name, a plain file and a FIFO fail in different ways. Opening a FIFO to read
    // normally waits for a writer, so a chooser that did this would hang here.
    make_file(tree_ + "file", "x");
    ASSERT_EQ(mkfifo((tree_ + "pipe").c_str(), 0600), 0);
    for (const std::string& start : {tree_ + "missing/", tree_ + "file/", tree_ + "pipe/"}) {
        drive::write_file(settings_file(), "[korvalin]\nstartdir=" + start + "\n");
        // 103 chooses nothing, yet "/" is expected in the main window and in the settings: the
        // fall back to the root has replaced the start directory before the user acts.
        const auto t = run("press 101\npress 103\npress 111\n");
        // The start directory is shown, and the root as it is listed.
        EXPECT_EQ(shown_paths(t), (std::vector<std::string>{quote(start), "\"/\""})) << start;
        const std::vector<std::string> list = final_list(t);
        EXPECT_FALSE(list.empty());
        EXPECT_EQ(std::count(list.begin(), list.end(), "\"[..]\""), 0) << "the root has no parent";
        // The fixture makes its own root below /tmp, so this entry is sure to exist whatever else
        // the machine's root directory holds.
        EXPECT_EQ(std::count(list.begin(), list.end(), "\"[tmp]\""), 1);
        EXPECT_EQ(path_line(t), "\"/\"");
        EXPECT_EQ(stored_startdir(settings_file()), "/");
        // Falling back is silent, unlike a directory that fails while browsing, which brings up a
        // message.
        EXPECT_EQ(
            std::count_if(t.begin(), t.end(),
                          [](const std::string& line) { return line.rfind("msgbox", 0) == 0; }),
            0);
    }
}

TEST_F(DirectoryChooser, AwkwardNamesAreShownEscapedAndEnteredByTheirRealName) {
    struct Case {
        const char* name;
        const char* shown; // as the list and the path line show it
    };
    // Control characters appear as a backslash and three octal digits: a tab, 9, as \011, and the
    // bytes c2 85 as \302\205. A backslash is doubled, so a real one cannot be read as an escape.
    // Bytes that are no valid UTF-8 pass unchanged, and brackets within a name are kept beside the
    // pair the list adds.
    const Case cases[] = {{"a]b", "a]b"},           {"x y", "x y"},
                          {" lead", " lead"},       {"-d-", "-d-"},
                          {"c\001d", "c\\001d"},    {"tab\there", "tab\\011here"},
                          {"\xff\xfe", "\xff\xfe"}, {"[br]", "[br]"},
                          {"a\\b", "a\\\\b"},       {"nel\xc2\x85", "nel\\302\\205"}};
    for (const Case& c : cases) {
        const std::string name = c.name;
        // A fresh tree for each case leaves the list with just two entries, the parent and the
        // name being tried.
        std::filesystem::remove_all(tree_);
        ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
        dir(name);
        settings("");
        const std::string shown = std::string("[").append(c.shown).append("]");
        // The new entry may sort before the parent. In "[ lead]" and "[-d-]" the second character,
        // a blank or "-", is smaller than ".", so they take index 0; the other names take index 1.
        // With a wrong index the double click would go up instead of in.
        const bool before_parent = strcasecmp(shown.c_str(), "[..]") < 0;
        const std::vector<std::string> expected =
            before_parent ? std::vector<std::string>{quote(shown), "\"[..]\""}
                          : std::vector<std::string>{"\"[..]\"", quote(shown)};
        const std::string index = before_parent ? "0" : "1";
        const auto t = run("press 101\ndblclick 101 " + index + "\npress 102\npress 111\n");
        const size_t entered = index_of(t, "> dblclick 101 " + index);
        EXPECT_EQ(final_list({t.begin(), t.begin() + static_cast<long>(entered)}), expected)
            << shown;
        // The escapes are for display only: the settings keep the name's own bytes, while the two
        // path lines show the escaped form.
        const std::string chosen = tree_ + name + "/";
        EXPECT_EQ(shown_paths(t).back(), quote(tree_ + c.shown + "/")) << shown;
        EXPECT_EQ(path_line(t), quote(tree_ + c.shown + "/")) << shown;
        EXPECT_EQ(stored_startdir(settings_file()), chosen) << shown;
    }
}

TEST_F(DirectoryChooser, NameWithALineBreakIsBrowsedButNotChosen) {
    dir("two\nlines");
    settings("");
    // The break inside the name is shown as the four characters \012, while the breaks between the
    // message's own lines are real ones until quote turns them into the transcript's form.
    const std::string refused = "msgbox " +
                                quote("The directory\n" + tree_ +
                                      "two\\012lines/\ncannot be the start directory:\nthe "
                                      "settings file cannot keep a name with a line break.") +
                                " \"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK";
    // 102 is refused twice: first with the entry selected in the tree, then from inside the
    // directory after the double click. The chooser stays open both times, so 103 has to close it,
    // and the start remains the tree.
    const auto t = run("press 101\nselect 101 1\npress 102\nanswer IDOK\ndblclick 101 1\n"
                       "press 102\nanswer IDOK\npress 103\npress 111\n");
    EXPECT_EQ(std::count(t.begin(), t.end(), refused), 2) << drive::joined(t);
    EXPECT_EQ(shown_paths(t).back(), quote(tree_ + "two\\012lines/"));
    EXPECT_EQ(stored_startdir(settings_file()), tree_);
}

// A directory that cannot be listed when it is entered leaves the chooser
// where it was: the same list, the same working path, and a message.
TEST_F(DirectoryChooser, ListingThatFailsKeepsTheListAndTellsWhy) {
    const std::string outside = root + "/outside/";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    // An entry that would give the link away: if [a] were followed after it became a link, this
    // directory would be listed instead of the message appearing.
    ASSERT_EQ(mkdir((outside + "secret").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* reason;
    } cases[] = {
        {"vanished", [&] { rmdir((tree_ + "a").c_str()); }, "No such file or directory"},
        {"became a link",
         [&] {
             rename((tree_ + "a").c_str(), (root + "/moved").c_str());
             symlink(outside.c_str(), (tree_ + "a").c_str());
         },
         "Not a directory"},
        {"became a file",
         [&] {
             rmdir((tree_ + "a").c_str());
             make_file(tree_ + "a", "x");
         },
         "Not a directory"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(tree_);
        // The link case leaves the old directory here, outside the tree, so it needs its own
        // removal.
        std::filesystem::remove_all(root + "/moved");
        ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
        dir("a");
        dir("sub");
        settings("");
        // [..] [a] [sub]: [a] fails, then [sub] is entered from the tree.
        const auto t = hooked_run(
            "press 101\ndblclick 101 1\nanswer IDOK\ndblclick 101 2\npress 102\npress 111\n",
            c.change);
        const std::string told =
            "msgbox " + quote("The directory\n" + tree_ + "a/\ncannot be listed:\n" + c.reason) +
            " \"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK";
        EXPECT_TRUE(contains(t, told)) << c.what << "\n" << drive::joined(t);
        // The tree and sub/ are listed; the failed a/ must not have reset the list, or index 2
        // would no longer be [sub].
        EXPECT_EQ(listings(t), 2u) << c.what;
        // The path line shows each directory before it is listed, and the
        // one still listed again before the message.
        const std::string tree = "104 " + quote(tree_);
        EXPECT_EQ(path_line_and_listings(t),
                  (std::vector<std::string>{tree, "reset", tree, "104 " + quote(tree_ + "a/"), tree,
                                            "msgbox", "104 " + quote(tree_ + "sub/"), "reset",
                                            "104 " + quote(tree_ + "sub/")}))
            << c.what;
        // Had the failed step stayed in the working path, the next one would have led to a/sub/.
        EXPECT_EQ(stored_startdir(settings_file()), tree_ + "sub/") << c.what;
    }
}

TEST_F(DirectoryChooser, DirectoryWithoutPermissionIsTold) {
    dir("locked");
    dir("locked/inside");
    dir("open");
    // Comes after locked/inside is made, as nothing can be made below a directory of mode 0 by a
    // plain user.
    ASSERT_EQ(chmod((tree_ + "locked").c_str(), 0), 0);
    settings("");
    drive::DriveOptions options;
    // Root may read a directory of any mode, so the program has to run as another user. This hands
    // over the tree as it stands, so it follows the making of the directories and the settings.
    options.user = drive::as_plain_user(root);
    // [..] [locked] [open]
    const drive::Exit e = drive(
        "press 101\ndblclick 101 1\nanswer IDOK\ndblclick 101 2\npress 102\npress 111\n", options);
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    const auto t = drive::lines_of(e.out);
    EXPECT_TRUE(contains(
        t, "msgbox " +
               quote("The directory\n" + tree_ + "locked/\ncannot be listed:\nPermission denied") +
               " \"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK"))
        << e.out;
    // The tree twice for its listing, locked/ once before it fails, the tree again as the one
    // still listed, then open/ twice.
    EXPECT_EQ(shown_paths(t), (std::vector<std::string>{
                                  quote(tree_), quote(tree_), quote(tree_ + "locked/"),
                                  quote(tree_), quote(tree_ + "open/"), quote(tree_ + "open/")}));
    EXPECT_EQ(stored_startdir(settings_file()), tree_ + "open/");
}

TEST_F(DirectoryChooser, PathTooLongIsRefused) {
    // Names of 250 bytes, deep enough that one more level passes the limit of
    // a held path; made through descriptors, as the full paths are too long.
    const std::string name(250, 'n');
    std::string start = tree_;
    int fd = open(tree_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Each level adds 251 bytes, the name and a slash. PATH_BUFFER_SIZE - 1 is the 4095 of the
    // message: a tree_ of 30 bytes takes 16 levels to 4046, and a seventeenth would need 4297.
    while (start.size() + name.size() + 1 <= PATH_BUFFER_SIZE - 1) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        // The next level is opened before the current one is closed, as it is found relative to
        // it. No call is given more than a single name.
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        start += name + "/";
    }
    // One more level, which the start directory lists but whose full path cannot be held.
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
    close(fd);
    drive::write_file(settings_file(), "[korvalin]\nstartdir=" + start + "\n");
    const std::string refused = "msgbox " +
                                quote("The path of this directory is too long:\na path can have "
                                      "at most 4095 characters.") +
                                " \"WARNING:\" MB_OK|MB_ICONEXCLAMATION -> IDOK";
    // [..] [nnn...]
    const auto t = run("press 101\ndblclick 101 1\nanswer IDOK\npress 102\nanswer IDOK\n"
                       "select 101 0\npress 102\npress 111\n");
    EXPECT_EQ(std::count(t.begin(), t.end(), refused), 2) << drive::joined(t);
    EXPECT_EQ(listings(t), 1u);
    std::string parent = start;
    // Drops the last name and its slash, 251 bytes: a start of 4046 bytes becomes 3795.
    parent.erase(parent.size() - name.size() - 1);
    EXPECT_EQ(stored_startdir(settings_file()), parent);
}

TEST_F(DirectoryChooser, HelpAsksForTheDirectoryTopicAndKeepsTheChooserOpen) {
    settings("");
    const auto t = run("press 101\npress 105\npress 103\npress 111\n");
    // An index below t.size() means the line was found. It must also come before the line that
    // ends the chooser, which 103 brings about, so the chooser was still open after the help.
    const size_t help = index_of(t, "help HELP_KEY \"directory\"");
    ASSERT_LT(help, t.size()) << drive::joined(t);
    EXPECT_LT(help, index_of(t, "end DIALOG_2 1"));
}

} // namespace
