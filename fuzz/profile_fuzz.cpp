// The profile calls over a settings file of any text, with the program's own
// sections and keys and values of any bytes (CR, LF and byte-order marks
// included).
//
// Reading: a text never runs past the caller's buffer, is cut to fit and
// terminated; a UTF-8 byte-order mark before the first line changes nothing
// that is read.
// Writing: a refused write changes nothing (the file's bytes, or its absence,
// stay); an accepted one reads back exactly, leaves every other key as it
// read before and keeps a leading byte-order mark; neither leaves a file
// behind beside the settings file.
//
// Input: the settings file's text, optionally followed by a NUL byte and a
// script (see fuzz_support.h) of writes: section, key and value each chosen
// from the program's names, their other spellings and awkward values, or made
// of the script's bytes; each write sets one key, or up to nine keys of one
// section in a single replacement. Without a script, one plain write of each.
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "settings/settings.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MAX_WRITES = 4;
// Keys of one replacement, as many as the program saves at exit.
constexpr size_t MAX_KEYS = 9;
constexpr size_t MAX_VALUE = 300;
constexpr char BOM[] = "\xEF\xBB\xBF";
constexpr char MISSING[] = "\x01(missing)";
// The caller's buffer of the program's text settings.
constexpr int TEXT_BUFFER = 80;

struct Name {
    const char* section;
    const char* key;
};

// Every key the program reads, and two of no one's, to see that a write
// leaves them alone.
std::vector<Name> watched_names() {
    std::vector<Name> names;
    for (const SettingsKey& key : SETTINGS_KEYS) {
        names.push_back({key.section, key.key});
    }
    names.push_back({"other", "newfiles"});
    names.push_back({SETTINGS_SECTION, "comment"});
    return names;
}

const std::vector<Name> WATCHED = watched_names();
const char* const SECTIONS[] = {SETTINGS_SECTION, "KORVALIN", HOOKS_SECTION, "other"};
const char* const AWKWARD_VALUES[] = {"",
                                      "/tmp/a b/",
                                      " lead",
                                      "trail ",
                                      "\"quoted\"",
                                      "\"",
                                      "a=b",
                                      "a\rb",
                                      "a\nb",
                                      "a\r\nb",
                                      "\r",
                                      "\n",
                                      "x\r\n",
                                      "\n[hooks]\nnotepad=1",
                                      "\xEF\xBB\xBF",
                                      "\xEF\xBB\xBF/x/",
                                      "; not a comment",
                                      "[korvalin]",
                                      "\t"};

std::string directory;    // the target's own, made at start
std::string profile_path; // the settings file in it

std::optional<std::string> file_bytes(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char block[4096];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0) {
        bytes.append(block, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}

void put_file(const std::string& path, std::string_view bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0, "cannot create %s", path.c_str());
    FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
               "cannot write %s", path.c_str());
    close(fd);
}

std::vector<std::string> names_in_directory() {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    FUZZ_CHECK(dir != nullptr, "cannot list %s", directory.c_str());
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    return names;
}

void empty_directory() {
    for (const std::string& name : names_in_directory()) {
        unlink((directory + "/" + name).c_str());
    }
}

// The text as a caller with a buffer of size bytes gets it. The buffer is
// exactly that large, so that a byte written past it is caught.
std::string read_text(const Name& name, int size) {
    std::vector<char> buffer(static_cast<size_t>(size), '#');
    const int n = GetPrivateProfileString(name.section, name.key, MISSING, buffer.data(), size,
                                          profile_path.c_str());
    FUZZ_CHECK(n >= 0 && n < size && buffer[static_cast<size_t>(n)] == '\0' &&
                   std::strlen(buffer.data()) == static_cast<size_t>(n),
               "[%s] %s with a buffer of %d: %d bytes", name.section, name.key, size, n);
    return buffer.data();
}

// What every watched key reads; with cut_checks, also that a short buffer
// gets the text cut to fit.
std::vector<std::string> read_all(bool cut_checks) {
    std::vector<std::string> values;
    for (const Name& name : WATCHED) {
        const std::string whole = read_text(name, 8192);
        if (cut_checks) {
            const std::string cut = read_text(name, TEXT_BUFFER);
            FUZZ_CHECK(cut == whole.substr(0, TEXT_BUFFER - 1), "[%s] %s: %s cut as %s",
                       name.section, name.key, shown(whole).c_str(), shown(cut).c_str());
            FUZZ_CHECK(read_text(name, 1).empty(), "[%s] %s in a buffer of 1", name.section,
                       name.key);
            GetPrivateProfileInt(name.section, name.key, 7, profile_path.c_str());
        }
        values.push_back(whole);
    }
    return values;
}

// The keys that read differently in two states.
std::string differences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::string out;
    for (size_t i = 0; i < WATCHED.size(); ++i) {
        if (a[i] != b[i]) {
            out += std::string("\n  [") + WATCHED[i].section + "] " + WATCHED[i].key + ": " +
                   shown(a[i]) + " / " + shown(b[i]);
        }
    }
    return out;
}

bool starts_with_bom(std::string_view bytes) {
    return bytes.substr(0, 3) == BOM;
}

// A byte-order mark before the first line is no part of it. Only one mark is
// taken for one: a second belongs to the text, so the plain text has none.
void check_bom_understood(std::string_view text) {
    std::string_view plain = text;
    while (starts_with_bom(plain))
        plain.remove_prefix(3);
    put_file(profile_path, plain);
    const std::vector<std::string> without = read_all(false);
    put_file(profile_path, std::string(BOM) + std::string(plain));
    const std::vector<std::string> with = read_all(false);
    FUZZ_CHECK(with == without, "read with a byte-order mark / without, in %s:%s",
               shown(plain).c_str(), differences(with, without).c_str());
    empty_directory();
}

// One call: WritePrivateProfileString for a single key, or one replacement
// of several keys of a section by WritePrivateProfileKeys.
struct Write {
    bool together = false;
    std::string section;
    std::vector<std::string> keys;
    std::vector<std::optional<std::string>> values; // none: the key is removed
};

std::string spelled(FuzzedDataProvider& script, const char* name) {
    std::string spelling = name;
    if (script.ConsumeBool()) {
        for (char& c : spelling) {
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
    }
    return spelling;
}

std::optional<std::string> next_value(FuzzedDataProvider& script) {
    switch (script.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return script.PickValueInArray(AWKWARD_VALUES);
    case 1:
        return std::nullopt;
    default:
        // As the C string it is passed as.
        return script.ConsumeRandomLengthString(MAX_VALUE).c_str();
    }
}

bool is_written_key(const Name& name, const Write& w, size_t k) {
    return strcasecmp(name.section, w.section.c_str()) == 0 &&
           strcasecmp(name.key, w.keys[k].c_str()) == 0;
}

Write next_write(FuzzedDataProvider& script) {
    Write w;
    w.together = script.ConsumeBool();
    w.section = spelled(script, script.PickValueInArray(SECTIONS));
    const size_t count = w.together ? script.ConsumeIntegralInRange<size_t>(1, MAX_KEYS) : 1;
    for (size_t k = 0; k < count; ++k) {
        const Name& name = WATCHED[script.ConsumeIntegralInRange<size_t>(0, WATCHED.size() - 1)];
        bool repeated = false;
        for (const std::string& key : w.keys) {
            repeated = repeated || strcasecmp(key.c_str(), name.key) == 0;
        }
        // A key given twice in one call has no one value to read back.
        if (!repeated) {
            w.keys.push_back(spelled(script, name.key));
            w.values.push_back(next_value(script));
        }
    }
    return w;
}

std::string described(const Write& w) {
    std::string out = std::string(w.together ? "together" : "alone") + " [" + w.section + "]";
    for (size_t k = 0; k < w.keys.size(); ++k) {
        out += " " + w.keys[k] + " = " + (w.values[k] ? shown(*w.values[k]) : "(removed)");
    }
    return out;
}

BOOL make_write(const Write& w) {
    if (!w.together) {
        return WritePrivateProfileString(w.section.c_str(), w.keys[0].c_str(),
                                         w.values[0] ? w.values[0]->c_str() : nullptr,
                                         profile_path.c_str());
    }
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (size_t k = 0; k < w.keys.size(); ++k) {
        keys.push_back(w.keys[k].c_str());
        values.push_back(w.values[k] ? w.values[k]->c_str() : nullptr);
    }
    return WritePrivateProfileKeys(w.section.c_str(), keys.data(), values.data(),
                                   static_cast<int>(keys.size()), profile_path.c_str());
}

// values: what the watched keys read before the write, then after it.
void check_write(const Write& w, std::vector<std::string>* values) {
    const std::optional<std::string> before_bytes = file_bytes(profile_path);
    const std::vector<std::string> before = std::move(*values);
    const BOOL accepted = make_write(w);
    const std::string error = GetProfileError();
    const std::optional<std::string> after_bytes = file_bytes(profile_path);
    *values = read_all(false);
    const std::vector<std::string>& after = *values;
    const std::string write = described(w);
    const std::string files = "\nfile before: " + shown(before_bytes.value_or("(none)")) +
                              "\nfile after: " + shown(after_bytes.value_or("(none)"));

    const std::vector<std::string> names = names_in_directory();
    FUZZ_CHECK(names.empty() || (names.size() == 1 && names[0] == "quillent.ini"),
               "%s left %zu names beside the settings file", write.c_str(), names.size());
    if (!accepted) {
        FUZZ_CHECK(after_bytes == before_bytes && !error.empty(),
                   "%s refused (%s), yet the file changed%s", write.c_str(), error.c_str(),
                   files.c_str());
        return;
    }
    FUZZ_CHECK(error.empty(), "%s accepted, with the error %s", write.c_str(), error.c_str());
    for (size_t i = 0; i < WATCHED.size(); ++i) {
        size_t k = 0;
        while (k < w.keys.size() && !is_written_key(WATCHED[i], w, k)) {
            ++k;
        }
        if (k == w.keys.size()) {
            FUZZ_CHECK(after[i] == before[i], "%s changed [%s] %s from %s to %s%s", write.c_str(),
                       WATCHED[i].section, WATCHED[i].key, shown(before[i]).c_str(),
                       shown(after[i]).c_str(), files.c_str());
        } else {
            FUZZ_CHECK(!w.values[k] || after[i] == *w.values[k],
                       "%s accepted, [%s] %s reads back as %s%s", write.c_str(), WATCHED[i].section,
                       WATCHED[i].key, shown(after[i]).c_str(), files.c_str());
        }
    }
    FUZZ_CHECK(!before_bytes || !starts_with_bom(*before_bytes) ||
                   (after_bytes && starts_with_bom(*after_bytes)),
               "%s lost the byte-order mark%s", write.c_str(), files.c_str());
}

void remove_directory() {
    empty_directory();
    rmdir(directory.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/korvalin-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "cannot make %s", pattern.c_str());
    directory = pattern;
    profile_path = directory + "/quillent.ini";
    std::atexit(remove_directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SplitInput input = split_input(data, size);
    empty_directory();
    check_bom_understood(input.text);
    if (!input.text.empty()) {
        put_file(profile_path, input.text);
    }
    std::vector<std::string> values = read_all(true);

    std::vector<Write> writes;
    if (input.has_script) {
        FuzzedDataProvider script(reinterpret_cast<const uint8_t*>(input.script.data()),
                                  input.script.size());
        while (script.remaining_bytes() > 0 && writes.size() < MAX_WRITES) {
            writes.push_back(next_write(script));
        }
    } else {
        writes.push_back({false, SETTINGS_SECTION, {"storage"}, {"/tmp/1storage.use"}});
        writes.push_back({true, SETTINGS_SECTION, {"newfiles", "startdir"}, {"0", "/w/"}});
    }
    for (const Write& w : writes) {
        check_write(w, &values);
    }
    return 0;
}
