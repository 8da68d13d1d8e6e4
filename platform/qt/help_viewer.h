// The program's help viewer: a window of its own that shows the topics of
// the help file, with links between them.
#pragma once

#include "platform/help_file.h"
#include "platform/platform.h"

#include <QWidget>
#include <string>
#include <vector>

class QKeyEvent;
class QPushButton;
class QTextBrowser;
class QUrl;

class HelpViewer : public QWidget {
  public:
    HelpViewer();

    // Reads the help file anew and shows its contents (HELP_CONTENTS) or the
    // topic of key (HELP_KEY). An empty file means none was found; the viewer
    // then, like for an unreadable file or an unknown key, says so itself.
    void open(const std::string& file, UINT command, const std::string& key);

    // The key of the topic shown, empty while a message is shown instead.
    const std::string& current_key() const { return current_; }
    // What the window shows, as plain text.
    QString shown_text() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void show_topic(const HelpTopic& topic, const QString& note);
    void show_message(const QString& message);
    void follow(const QUrl& link);
    void back();

    QTextBrowser* browser_;
    QPushButton* contents_button_;
    QPushButton* back_button_;
    HelpFile help_;
    std::string current_;
    std::vector<std::string> history_; // the topics shown before, for "Back"
};
