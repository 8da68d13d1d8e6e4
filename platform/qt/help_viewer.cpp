/*
 * Shows one help topic at a time as HTML in a text browser and keeps the trail that Back retraces.
 * Opening reads the file into the member that link clicks and both buttons then search, so they
 * work on the file last read. Topics are shown through show_topic, the one place that adds to the
 * history; problems go through show_message, which relies on open having cleared the history and
 * the current key.
 */
#include "platform/qt/help_viewer.h"

#include "platform/qt/model_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr const char HELP_FILE_NAME[] = "KORVALIN.HLP";
constexpr const char TOPIC_SCHEME[] = "topic";

QString escaped(const std::string& s) {
    return text_of(s).toHtmlEscaped();
}

} // namespace

HelpViewer::HelpViewer()
    : browser_(new QTextBrowser(this)),
      contents_button_(new QPushButton(QStringLiteral("Contents"), this)),
      back_button_(new QPushButton(QStringLiteral("Back"), this)) {
    setWindowTitle(QStringLiteral("Korvalin Help"));
    // The browser must not load a clicked link itself; the click still arrives as anchorClicked,
    // and follow looks the link up among the topics.
    browser_->setOpenLinks(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents_button_);
    buttons->addWidget(back_button_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);
    resize(560, 520);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { follow(url); });
    connect(contents_button_, &QPushButton::clicked, this, [this] {
        if (!help_.topics.empty())
            show_topic(help_.topics.front(), {});
    });
    connect(back_button_, &QPushButton::clicked, this, [this] { back(); });
}

void HelpViewer::open(const std::string& file, UINT command, const std::string& key) {
    // Cleared before anything is shown, so that the first topic is not recorded as a step from the
    // one of the previous opening.
    history_.clear();
    current_.clear();
    if (file.empty()) {
        // Without topics, show_message turns the Contents button off.
        help_.topics.clear();
        const QString dir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
        show_message(QStringLiteral("<h2>No help file</h2><p>The help file %1 was not found. "
                                    "It belongs in the folder of the program, %2, or in "
                                    "%2/../share/korvalin.</p>")
                         .arg(QLatin1String(HELP_FILE_NAME), dir.toHtmlEscaped()));
        return;
    }
    std::string error;
    if (!read_help_file(file, &help_, &error)) {
        // Both texts go in with one call, so a "%2" within the file name stays as it is.
        show_message(QStringLiteral("<h2>The help file cannot be shown</h2><p>%1: %2.</p>")
                         .arg(escaped(file), escaped(error)));
        return;
    }
    if (command == HELP_KEY) {
        if (const HelpTopic* topic = find_help_topic(help_, key)) {
            show_topic(*topic, {});
            return;
        }
        show_topic(help_.topics.front(),
                   QStringLiteral("There is no help topic \"%1\". These are the contents.")
                       .arg(escaped(key)));
        return;
    }
    show_topic(help_.topics.front(), {});
}

QString HelpViewer::shown_text() const {
    return browser_->toPlainText();
}

void HelpViewer::keyPressEvent(QKeyEvent* event) {
    // Esc puts the viewer away, as it closes a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HelpViewer::show_topic(const HelpTopic& topic, const QString& note) {
    // Showing the same topic again adds no step: going from "a" to "b" records "a", a link from
    // "b" to "b" nothing.
    if (!current_.empty() && current_ != topic.key)
        history_.push_back(current_);
    current_ = topic.key;
    const std::string html = help_topic_html(help_, topic);
    // The note goes in as HTML, so the caller escapes whatever text it puts into it.
    browser_->setHtml((note.isEmpty() ? QString() : QStringLiteral("<p><i>%1</i></p>").arg(note)) +
                      text_of(html));
    setWindowTitle(QStringLiteral("Korvalin Help: ") + text_of(topic.title));
    contents_button_->setEnabled(true);
    back_button_->setEnabled(!history_.empty());
}

void HelpViewer::show_message(const QString& message) {
    browser_->setHtml(message);
    setWindowTitle(QStringLiteral("Korvalin Help"));
    contents_button_->setEnabled(!help_.topics.empty());
    back_button_->setEnabled(false);
}

void HelpViewer::follow(const QUrl& link) {
    // A link "topic:abc" has the path "abc", which is the key looked up; links of other schemes do
    // nothing.
    if (link.scheme() != QLatin1String(TOPIC_SCHEME))
        return;
    if (const HelpTopic* topic = find_help_topic(help_, link.path().toStdString()))
        show_topic(*topic, {});
}

void HelpViewer::back() {
    if (history_.empty())
        return;
    // Copied, since pop_back destroys the entry. With "a" and "b" recorded, this shows "b" and
    // leaves "a" for the next press.
    const std::string key = history_.back();
    history_.pop_back();
    if (const HelpTopic* topic = find_help_topic(help_, key)) {
        current_.clear(); // going back is not a new step
        show_topic(*topic, {});
    }
}
