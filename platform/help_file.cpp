/*
 * Reads a plain text of topics into a HelpFile and renders one topic as HTML. Reading goes from
 * read_help_file through parse_help_text to parse_topics, which collects the topics in a first
 * pass and checks their links in a second, so a link may name a topic that comes later. Parser and
 * renderer share next_link and find_help_topic, and so agree on what a link is and where it leads.
 * A failed read leaves help without topics and the reason in error.
 */
#include "platform/help_file.h"

#include <fstream>
#include <sstream>
#include <strings.h>

namespace {

constexpr const char TOPIC_MARK[] = "@topic";
// sizeof counts the closing NUL as well, so one is taken off: 6 for "@topic".
constexpr size_t TOPIC_MARK_SIZE = sizeof TOPIC_MARK - 1;

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    // Without this return, substr would get npos as its start and throw.
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool is_blank(const std::string& s) {
    return s.find_first_not_of(" \t") == std::string::npos;
}

// Returns false so that a caller can set the error and leave in one statement.
bool fail(std::string* error, int line, const std::string& why) {
    *error = "line " + std::to_string(line) + ": " + why;
    return false;
}

// One link of a body line: [[KEY]] or [[KEY|words]].
struct Link {
    size_t begin, end; // the whole link, end past the closing brackets
    std::string key, words;
};

// The next link at or after from; false when there is none. A "[[" without its
// "]]", or with an empty key, is a broken link.
bool next_link(const std::string& line, size_t from, Link* link, bool* broken) {
    *broken = false;
    const size_t open = line.find("[[", from);
    if (open == std::string::npos)
        return false;
    // In "see [[a|b]]" open is 4 and close is 9, so inside is "a|b" and end is 11, where the next
    // search starts.
    const size_t close = line.find("]]", open + 2);
    if (close == std::string::npos) {
        *broken = true;
        return false;
    }
    const std::string inside = line.substr(open + 2, close - open - 2);
    const size_t bar = inside.find('|');
    link->begin = open;
    link->end = close + 2;
    // Without a bar, npos as the length takes all of inside as the key.
    link->key = trimmed(inside.substr(0, bar));
    link->words = bar == std::string::npos ? std::string() : trimmed(inside.substr(bar + 1));
    *broken = link->key.empty();
    return !*broken;
}

// Serves element text and attribute values alike; single quotes pass unchanged, so an attribute
// must stand in double quotes.
void append_escaped(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
}

void append_line_html(std::string& out, const HelpFile& help, const std::string& line) {
    size_t at = 0;
    Link link;
    bool broken = false;
    while (next_link(line, at, &link, &broken)) {
        append_escaped(out, line.substr(at, link.begin - at));
        const HelpTopic* target = find_help_topic(help, link.key);
        out += "<a href=\"topic:";
        // The topic's own spelling goes into the link: [[NEXT]] to a topic "next" gives
        // "topic:next".
        append_escaped(out, target ? target->key : link.key);
        out += "\">";
        append_escaped(out, !link.words.empty() ? link.words : target ? target->title : link.key);
        out += "</a>";
        at = link.end;
    }
    // Takes what follows the last link, or the whole line when it has none.
    append_escaped(out, line.substr(at));
}

bool is_item(const std::string& line) {
    return line.rfind("- ", 0) == 0;
}

bool parse_topics(const std::string& text, HelpFile* help, std::string* error) {
    // Keys are compared as C strings, which would end at a NUL and let two different keys match.
    if (text.find('\0') != std::string::npos) {
        *error = "the file holds a NUL byte: it is not a help text";
        return false;
    }
    std::vector<int> body_line_numbers; // per topic, the line number of its first body line
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A blank or the line's end must follow the mark, so "@topics" is ordinary text. A line
        // shorter than the mark compares unequal.
        if (line.compare(0, TOPIC_MARK_SIZE, TOPIC_MARK) == 0 &&
            (line.size() == TOPIC_MARK_SIZE || line[TOPIC_MARK_SIZE] == ' ' ||
             line[TOPIC_MARK_SIZE] == '\t')) {
            const std::string rest = trimmed(line.substr(TOPIC_MARK_SIZE));
            // rest is already trimmed, so a blank inside it has a title after it. From "a  The
            // first" come the key "a" and the title "The  first", inner blanks kept.
            const size_t space = rest.find_first_of(" \t");
            if (space == std::string::npos)
                return fail(error, number, "a topic needs a key and a title");
            HelpTopic topic{rest.substr(0, space), trimmed(rest.substr(space)), {}};
            if (find_help_topic(*help, topic.key))
                return fail(error, number, "the key \"" + topic.key + "\" is given twice");
            help->topics.push_back(std::move(topic));
            body_line_numbers.push_back(number + 1);
            continue;
        }
        if (help->topics.empty()) {
            if (is_blank(line) || line[0] == '#')
                continue;
            return fail(error, number, "text before the first @topic line");
        }
        // Blank lines are kept too: they part paragraphs, and they keep line i of the body at
        // first body line + i in the text.
        help->topics.back().lines.push_back(line);
    }
    if (help->topics.empty()) {
        *error = "the file holds no topic";
        return false;
    }
    for (size_t t = 0; t < help->topics.size(); ++t) {
        auto& lines = help->topics[t].lines;
        // Dropping lines from the end leaves the numbers of the others right.
        while (!lines.empty() && is_blank(lines.back()))
            lines.pop_back();
        for (size_t i = 0; i < lines.size(); ++i) {
            const int number = body_line_numbers[t] + static_cast<int>(i);
            Link link;
            bool broken = false;
            // next_link resets broken at each call, so after the loop it tells whether a bad link
            // or the line's end stopped the search.
            for (size_t at = 0; next_link(lines[i], at, &link, &broken); at = link.end)
                if (!find_help_topic(*help, link.key))
                    return fail(error, number, "a link to the unknown topic \"" + link.key + "\"");
            if (broken)
                return fail(error, number, "a link without its key or its closing \"]]\"");
        }
    }
    return true;
}

} // namespace

bool parse_help_text(const std::string& text, HelpFile* help, std::string* error) {
    // Topics of an earlier read would otherwise mix with the new ones and count as duplicate keys.
    help->topics.clear();
    if (parse_topics(text, help, error))
        return true;
    help->topics.clear();
    return false;
}

bool read_help_file(const std::string& path, HelpFile* help, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        help->topics.clear();
        *error = "the file cannot be opened";
        return false;
    }
    std::ostringstream text;
    // An empty file sets only text's failbit; the parser then gets an empty string and reports
    // that there is no topic.
    text << in.rdbuf();
    if (in.bad()) {
        help->topics.clear();
        *error = "the file cannot be read";
        return false;
    }
    return parse_help_text(text.str(), help, error);
}

// The result points into help.topics and is good only until that vector changes.
const HelpTopic* find_help_topic(const HelpFile& help, const std::string& key) {
    for (const HelpTopic& t : help.topics)
        if (strcasecmp(t.key.c_str(), key.c_str()) == 0)
            return &t;
    return nullptr;
}

std::string help_topic_html(const HelpFile& help, const HelpTopic& topic) {
    std::string out = "<h2>";
    append_escaped(out, topic.title);
    out += "</h2>\n";
    // in_item goes with in_list, and neither is set together with in_paragraph; close_block ends
    // whichever block is open, the item before its list.
    bool in_paragraph = false, in_list = false, in_item = false;
    const auto close_block = [&] {
        if (in_item)
            out += "</li>\n";
        if (in_list)
            out += "</ul>\n";
        if (in_paragraph)
            out += "</p>\n";
        in_paragraph = in_list = in_item = false;
    };
    for (const std::string& raw : topic.lines) {
        const std::string line = trimmed(raw);
        if (line.empty()) {
            close_block();
            continue;
        }
        if (is_item(line)) {
            if (!in_list) {
                close_block();
                out += "<ul>\n";
                in_list = true;
            } else {
                out += "</li>\n";
            }
            out += "<li>";
            in_item = true;
            append_line_html(out, help, line.substr(2));
            continue;
        }
        // An unmarked line after a list item continues that item; only a blank line lets a
        // paragraph follow a list.
        if (in_item || in_paragraph) {
            out += ' '; // a list item or a paragraph goes on over several lines
        } else {
            out += "<p>";
            in_paragraph = true;
        }
        append_line_html(out, help, line);
    }
    // The parser drops trailing blank lines, so the last block is still open here.
    close_block();
    return out;
}
