// The help file KORVALIN.HLP: a plain text of topics, read by the help viewer.
//
//   # a comment line (only before the first topic)
//   @topic KEY Title of the topic
//   Lines of text; a blank line ends a paragraph, "- " begins a list item,
//   and [[KEY|words]] links to another topic; a bare [[KEY]] shows the
//   topic's title, for a list of topics.
//
// The first topic is the contents page. Keys are matched without regard to
// ASCII letter case, as help keys always were.
#pragma once

#include <string>
#include <vector>

struct HelpTopic {
    std::string key;
    std::string title;
    std::vector<std::string> lines; // the body, trailing blank lines dropped
};

struct HelpFile {
    std::vector<HelpTopic> topics; // the first is the contents page
};

// Fills help from the text, or returns false with the reason (and its line)
// in error: text before the first topic, a topic line without key or title, a
// key given twice, a link to no topic, a NUL byte, or no topic at all.
bool parse_help_text(const std::string& text, HelpFile* help, std::string* error);
// As parse_help_text, for the file at path; an unreadable file is an error.
bool read_help_file(const std::string& path, HelpFile* help, std::string* error);

// The topic of key, or nullptr when the file has none.
const HelpTopic* find_help_topic(const HelpFile& help, const std::string& key);

// The topic's body as simple HTML: paragraphs, lists, and links whose target
// is "topic:KEY". Every text byte is escaped.
std::string help_topic_html(const HelpFile& help, const HelpTopic& topic);
