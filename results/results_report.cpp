#include "results/results_report.h"

#include "record/data_file.h"
#include "text/path_escape.h"

#include <cinttypes>
#include <cstdio>

namespace {

constexpr char LINE_END[] = "\r\n";
constexpr size_t RULE_WIDTH = 67;
// The stamps and the words of the closing block begin in this column.
constexpr size_t STAMP_COLUMN = 34;
constexpr size_t NUMBER_TEXT_SIZE = 64;
// The report goes to its sink in pieces of about this size.
constexpr size_t PIECE_SIZE = 64 * 1024;

// The banner's shades in code page 437: full block, dark, medium and light.
constexpr char SHADES[] = {'\xDB', '\xB2', '\xB1', '\xB0'};
constexpr int SHADE_COUNT = 4;

constexpr const char* CREDIT_LINES[] = {"its developers, and made better",
                                        "by everyone who told them a fault"};
constexpr const char* MAILING_LINES[] = {
    "The Korvalin Lottery Fund",
    "c/o Your Own Good Conscience",
    "1 Imaginary Street",
    "Nowhere, Anywhere",
};
constexpr char BANK_LINE[] = "Or pay it into your own savings account: we will never know.";
constexpr char TELEPHONE_LINE[] = "Inquiries by telephone: call a friend and share the good news.";

// Turns "\n" into the report's line end.
void append_lines(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\n')
            out += LINE_END;
        else
            out += c;
    }
}

void append_rule(std::string& out) {
    out.append(RULE_WIDTH, '=');
}

void append_blanks(std::string& out, size_t used, size_t column) {
    if (used < column)
        out.append(column - used, ' ');
}

// The file name part of a path: everything after its last slash.
std::string_view file_name_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string number_text(int64_t value) {
    char text[NUMBER_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

// The line of a changed entry's details that tells one check's difference.
void append_change(std::string& out, CheckIndex check, const ChangedValues& v) {
    out += CHECKS[check].report_word;
    out += " has changed";
    switch (check) {
    case CHECK_DATE:
        out += " --> from " + format_dos_date(v.recorded_date) + " to " +
               format_dos_date(v.current_date);
        break;
    case CHECK_TIME:
        out += " --> from " + format_dos_time(v.recorded_time) + " to " +
               format_dos_time(v.current_time);
        break;
    case CHECK_SIZE:
        out += " --> from " + number_text(v.recorded_size) + " to " + number_text(v.current_size) +
               " bytes";
        break;
    default: // the CRC's line tells no values
        break;
    }
    out += LINE_END;
}

void append_details(std::string& out, const ChangesEntry& entry) {
    out += display_path(entry.path);
    out += LINE_END;
    const ChangedValues& v = entry.values;
    switch (entry.kind) {
    case ChangesKind::DELETED:
        append_lines(out, "File has been removed\n");
        break;
    case ChangesKind::NEW:
        append_lines(out, "File is new\n");
        out += format_dos_date(v.current_date) + " " + format_dos_time(v.current_time) + " " +
               number_text(v.current_size) + " bytes";
        out += LINE_END;
        break;
    case ChangesKind::CHANGED:
        for (const CheckIndex check : DETAIL_ORDER)
            if (has_key(entry.keys, CHECKS[check].letter))
                append_change(out, check, v);
        break;
    }
    out += LINE_END;
}

std::string attribute_words(const ReportInputs& in) {
    std::string words;
    for (const CheckIndex check : REPORT_ORDER)
        if (in.checks[check])
            words.append(CHECKS[check].report_word).append(" ");
    return words.empty() ? "Nothing" : words;
}

std::string entry_kind_words(const ReportInputs& in) {
    const bool new_files = in.checks[CHECK_NEW];
    const bool deleted_files = in.checks[CHECK_DELETED];
    std::string words;
    if (new_files)
        words.append(CHECKS[CHECK_NEW].report_word).append(" ");
    if (new_files && deleted_files)
        words += "& ";
    if (deleted_files)
        words.append(CHECKS[CHECK_DELETED].report_word).append(" ");
    words += new_files || deleted_files ? "files" : "nothing else";
    return words;
}

// The frame's edge, from the outside in: its first `depth` shades, or their
// mirror image on the right.
void append_edge(std::string& out, int depth, bool right) {
    for (int i = 0; i < depth; ++i) {
        const char shade = SHADES[right ? depth - 1 - i : i];
        out.append(2, shade);
    }
}

// A row of the frame's top or bottom: `depth` shades on each side of a run
// of the next one.
void append_frame_row(std::string& out, int depth) {
    const size_t width = 40 - 2 * static_cast<size_t>(depth);
    out.append(11 - static_cast<size_t>(depth), ' ');
    append_edge(out, depth, false);
    out.append(width, SHADES[depth]);
    append_edge(out, depth, true);
    out += LINE_END;
}

// A row between the full edges, holding text centred in a field of width
// places; an odd spare place goes to the left.
void append_text_row(std::string& out, size_t indent, size_t width, std::string_view text) {
    out.append(indent, ' ');
    append_edge(out, SHADE_COUNT, false);
    const size_t spare = text.size() < width ? width - text.size() : 0;
    out.append((spare + 1) / 2, ' ');
    out += text;
    out.append(spare / 2, ' ');
    append_edge(out, SHADE_COUNT, true);
    out += LINE_END;
}

void append_banner(std::string& out) {
    for (int depth = 0; depth < SHADE_COUNT; ++depth)
        append_frame_row(out, depth);
    append_text_row(out, 7, 32, "");
    append_text_row(out, 6, 34, "The Korvalin is invented by");
    append_text_row(out, 5, 36, CREDIT_LINES[0]);
    append_text_row(out, 4, 38, CREDIT_LINES[1]);
    append_text_row(out, 5, 36, "T h a n k s  f o r  u s i n g");
    append_text_row(out, 6, 34, "t h e  K o r v a l i n  !");
    append_text_row(out, 7, 32, "");
    for (int depth = SHADE_COUNT - 1; depth >= 0; --depth)
        append_frame_row(out, depth);
    // The last row has no line end of its own: the closing paragraph begins
    // with one.
    out.resize(out.size() - (sizeof LINE_END - 1));
}

} // namespace

std::string format_dos_date(uint16_t date) {
    char text[NUMBER_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", date & 0x1F, (date >> 5) & 0x0F,
                  (((date >> 9) & 0x7F) + 80) % 100);
    return text;
}

std::string format_dos_time(uint16_t time) {
    char text[NUMBER_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%02d:%02d'%02d\"", (time >> 11) & 0x1F, (time >> 5) & 0x3F,
                  (time & 0x1F) * 2);
    return text;
}

bool render_results_report(const ReportInputs& in, const ReportSink& sink) {
    std::string startdir_read;
    std::string stamp_read;
    const bool headed = in.changes->read_header(&startdir_read, &stamp_read);
    const std::string startdir = display_path(startdir_read);
    // A stamp is one line of the data file; shown so, it stays one line here.
    const std::string recorded = display_path(stamp_read);
    const std::string name = display_path(file_name_of(in.data_file));
    std::string out;
    // Hands a full piece to the sink and starts the next.
    const auto pass_on = [&out, &sink](size_t at_least) {
        if (out.size() < at_least)
            return true;
        const bool taken = sink(out);
        out.clear();
        return taken;
    };

    append_rule(out);
    out += LINE_END;
    out += "RESULTS of CHECK for CHANGES in  " + startdir + " :";
    out += LINE_END;
    append_rule(out);
    append_lines(out, "\n\n");
    // The list's lines are shown text already; shown again, their
    // backslashes would double.
    std::string line;
    for (size_t i = 0; in.list_line(i, &line); ++i) {
        out += line;
        out += LINE_END;
        if (!pass_on(PIECE_SIZE))
            return false;
    }
    append_lines(out, "\nResults In Detail:\n\n");
    ChangesEntry entry;
    while (headed && in.changes->next(&entry)) {
        append_details(out, entry);
        if (!pass_on(PIECE_SIZE))
            return false;
    }
    if (in.changes->incomplete() || in.changes_incomplete)
        append_lines(out, "(The changes file is incomplete: not all that the comparison found is "
                          "described here.)\n\n");

    append_rule(out);
    const std::string created = "The file " + name + " was created";
    out += LINE_END + created;
    append_blanks(out, created.size(), STAMP_COLUMN);
    const std::string done = "Compare to " + name + " was done";
    out += recorded + LINE_END + done;
    append_blanks(out, done.size(), STAMP_COLUMN);
    out += format_stamp(in.now) + LINE_END + "You have been comparing           ";
    out += attribute_words(in);
    out += LINE_END;
    out += "and checked for:                  ";
    out += entry_kind_words(in);
    out += LINE_END;
    out += "in " + startdir + " ";
    out += in.recursion ? "and below" : "only";
    out += LINE_END;
    append_rule(out);
    append_lines(out, "\n\n");

    append_banner(out);
    append_lines(out, "\n\nAnd if ever you win a lottery or inherit a zillion,\n");
    append_lines(out, "mail your check to:\n\n");
    for (const char* line : MAILING_LINES) {
        out += line;
        out += LINE_END;
    }
    out += LINE_END;
    out += BANK_LINE;
    out += LINE_END;
    out += TELEPHONE_LINE;
    return pass_on(0);
}
