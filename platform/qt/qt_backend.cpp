#include "platform/qt/qt_backend.h"

#include "platform/program_start.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/box_fit.h"
#include "platform/qt/file_filters.h"
#include "platform/qt/file_types.h"
#include "platform/qt/help_viewer.h"
#include "platform/qt/icons.h"
#include "platform/qt/list_view.h"
#include "platform/qt/placement.h"
#include "platform/qt/resizable_dialog.h"
#include "platform/qt/sound.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;
using layer::Control;
using layer::ControlKind;
using layer::Dialog;

// A walk calls the pump once per file; asking Qt costs an event-loop round
// trip, so it is asked at most this often. Cancel stays prompt.
constexpr auto PUMP_INTERVAL = std::chrono::milliseconds(5);
// A status line may change per file; it is repainted at most about 30 times
// a second, always ending on the latest text.
constexpr auto LABEL_REFRESH_INTERVAL = std::chrono::milliseconds(33);
// A line of text is eight dialog units high.
constexpr int DIALOG_UNITS_PER_LINE = 8;

QString text_of(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString text_of(const char* s) {
    return QString::fromUtf8(s ? s : "");
}

int id_of(const Control* c) {
    return c->source->id;
}

// The window of a dialog: Esc, Enter and the close box become the model's
// input; the dialog procedure alone decides when it ends.
class DialogWindow : public QWidget {
  public:
    DialogWindow(Dialog* dialog, QWidget* owner, Qt::WindowFlags flags)
        : QWidget(owner, flags), dialog_(dialog) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Escape:
            layer::user_key(dialog_, VK_ESCAPE);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter presses the focused push button, else the dialog's default.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget());
                button && button->window() == this)
                button->click();
            else
                layer::user_key(dialog_, VK_RETURN);
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        layer::user_closed(dialog_);
    }

  private:
    Dialog* dialog_;
};

// The style of check boxes and radio buttons: the mark fits the control's
// row with a pixel to spare, so stacked boxes keep their own edges.
class RowFitStyle : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            return widget && widget->height() > 2 ? std::min(base, widget->height() - 1) : base;
        default:
            return base;
        }
    }
};

QStyle* row_fit_style() {
    static QPointer<RowFitStyle> style;
    if (!style) {
        style = new RowFitStyle;
        style->setParent(qApp); // goes with the application
    }
    return style;
}

// Check boxes and radio buttons whose state the model owns: a click only
// reports the press, and the model's answer sets the state.
class ModelCheckBox : public QCheckBox {
  public:
    using QCheckBox::QCheckBox;

  protected:
    void nextCheckState() override {}
};

class ModelRadioButton : public QRadioButton {
  public:
    using QRadioButton::QRadioButton;

  protected:
    void nextCheckState() override {}
};

// A static text that follows its control's text, repainted at most every
// LABEL_REFRESH_INTERVAL.
class ModelLabel : public QLabel {
  public:
    ModelLabel(const Control* control, QWidget* parent) : QLabel(parent), control_(control) {
        setTextFormat(Qt::PlainText);
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { flush(); });
        flush();
    }

    void model_changed() {
        const auto since = Clock::now() - last_refresh_;
        if (since >= LABEL_REFRESH_INTERVAL)
            flush();
        else if (!timer_.isActive())
            timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(
                             LABEL_REFRESH_INTERVAL - since) +
                         std::chrono::milliseconds(1));
    }

    void flush() {
        timer_.stop();
        last_refresh_ = Clock::now();
        setText(text_of(control_->text));
        show_whole_text_as_tooltip();
    }

    void set_one_line(bool one_line) {
        one_line_ = one_line;
        show_whole_text_as_tooltip();
    }
    bool one_line() const { return one_line_; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        show_whole_text_as_tooltip();
    }

    void paintEvent(QPaintEvent* event) override {
        if (!one_line_) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.drawText(rect(), int(alignment()) | Qt::TextSingleLine,
                         fit_to_line(text(), fontMetrics(), width()));
    }

  private:
    // A one-line text shortened to its width (a long start directory) has
    // the whole text as its tooltip.
    void show_whole_text_as_tooltip() {
        if (!one_line_)
            return;
        const bool shortened = fit_to_line(text(), fontMetrics(), width()) != text();
        // Escaped in a paragraph of its own, so that no name is taken for markup.
        setToolTip(shortened ? QStringLiteral("<p style='white-space:pre'>") +
                                   text().toHtmlEscaped() + QStringLiteral("</p>")
                             : QString());
    }

    const Control* control_;
    QTimer timer_;
    Clock::time_point last_refresh_{};
    bool one_line_ = false;
};

QWidget* make_text(const Control& c, QWidget* parent) {
    auto* label = new ModelLabel(&c, parent);
    const DWORD type = c.source->style & SS_TYPEMASK;
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (type == SS_CENTER)
        horizontal = Qt::AlignHCenter;
    else if (type == SS_RIGHT)
        horizontal = Qt::AlignRight;
    label->setAlignment(horizontal | Qt::AlignTop);
    // A text of one line's height (the path and status lines) never wraps
    // out of sight; a path too long for it loses its middle.
    const bool one_line = type == SS_SIMPLE || c.source->cy < 2 * DIALOG_UNITS_PER_LINE;
    label->set_one_line(one_line);
    label->setWordWrap(!one_line);
    return label;
}

QWidget* make_shade(const Control& c, QWidget* parent) {
    auto* frame = new QFrame(parent);
    if ((c.source->style & 0xFF) == BSS_HDIP)
        frame->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    else
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return frame;
}

// White in a light palette; a dark palette's own base colour, so that the
// bar does not glare.
QWidget* make_white_rect(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setBackgroundRole(QPalette::Base);
    bar->setAutoFillBackground(true);
    return bar;
}

QWidget* make_control(Dialog* d, Control& c, QWidget* parent) {
    const int id = id_of(&c);
    switch (c.kind) {
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text_of(c.text), parent);
        button->setAccessibleName(push_button_name(button->text()));
        // Enter is the dialog's business, never a button's own default.
        button->setAutoDefault(false);
        button->setDefault(false);
        QObject::connect(button, &QPushButton::clicked, button,
                         [d, id] { layer::user_pressed(d, id); });
        return button;
    }
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
        QAbstractButton* button = nullptr;
        if (c.kind == ControlKind::CheckBox) {
            button = new ModelCheckBox(text_of(c.text), parent);
        } else {
            auto* radio = new ModelRadioButton(text_of(c.text), parent);
            mark_as_radio_button(radio); // the model keeps the group
            button = radio;
        }
        button->setStyle(row_fit_style());
        button->setChecked(c.check != 0);
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [d, id] { layer::user_pressed(d, id); });
        return button;
    }
    case ControlKind::Text:
        return make_text(c, parent);
    case ControlKind::Shade:
        return make_shade(c, parent);
    case ControlKind::WhiteRect:
        return make_white_rect(parent);
    case ControlKind::ListBox:
        return make_list_view(d, c, parent);
    }
    return nullptr;
}

bool takes_input(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::CheckBox ||
           kind == ControlKind::RadioButton || kind == ControlKind::ListBox;
}

// The classic button sets, the answers they give, and the one Esc gives.
struct ButtonSet {
    QMessageBox::StandardButton buttons[3];
    int count;
    QMessageBox::StandardButton escape; // NoButton: Esc does nothing
};

const ButtonSet& button_set(UINT style) {
    using B = QMessageBox;
    static const ButtonSet sets[] = {
        {{B::Ok}, 1, B::Ok},                               // MB_OK
        {{B::Ok, B::Cancel}, 2, B::Cancel},                // MB_OKCANCEL
        {{B::Abort, B::Retry, B::Ignore}, 3, B::NoButton}, // MB_ABORTRETRYIGNORE
        {{B::Yes, B::No, B::Cancel}, 3, B::Cancel},        // MB_YESNOCANCEL
        {{B::Yes, B::No}, 2, B::NoButton},                 // MB_YESNO
        {{B::Retry, B::Cancel}, 2, B::Cancel},             // MB_RETRYCANCEL
    };
    const UINT type = style & MB_TYPEMASK;
    return sets[type < std::size(sets) ? type : 0];
}

int answer_of(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return 0;
    }
}

QMessageBox::Icon icon_of(UINT style) {
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// A box without Cancel has no answer for Esc or its close box; Qt would
// answer No or Abort.
class NoEscape : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        if (event->type() == QEvent::Close) { // a button's answer hides the box without one
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

QWidget* owner_window(const Dialog* owner) {
    return owner ? window_of(owner) : nullptr;
}

// The window a box or picker is placed over: its owner, else the program's
// window without an owner (the main window), if one is shown.
QWidget* anchor_window(const Dialog* owner) {
    if (QWidget* window = owner_window(owner))
        return window;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<DialogWindow*>(w) && !w->parentWidget() && w->isVisible())
            return w;
    return nullptr;
}

// Centres window over anchor, kept on anchor's screen.
void centre_over(QWidget* window, const QWidget* anchor) {
    if (!anchor)
        return;
    const QRect screen = anchor->screen()->availableGeometry();
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    const QPoint at =
        anchor->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2);
    window->move(
        std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() - size.width())),
        std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() - size.height())));
}

// Keys go to the window that opened a box or dialog once it has closed, also
// where no window manager hands the focus back.
void give_back_focus(QWidget* window) {
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

void refresh_labels(Dialog* d) {
    for (Control& c : d->controls)
        if (c.kind == ControlKind::Text && c.view)
            static_cast<ModelLabel*>(c.view)->flush();
}

// The file dialog's opening size: room for a name, a size, a type and a
// date side by side.
constexpr int FILE_DIALOG_WIDTH = 720;
constexpr int FILE_DIALOG_HEIGHT = 420;

// The size, type and date columns are as wide as their values once a folder
// is read; the name takes the rest.
void show_whole_columns(QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog->findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
    if (!view || !model)
        return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < model->columnCount(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

} // namespace

QString fit_to_line(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    if (!text.endsWith(QLatin1Char('/')) || text.size() < 2)
        return metrics.elidedText(text, Qt::ElideMiddle, width);
    const int slash = metrics.horizontalAdvance(QLatin1Char('/'));
    return metrics.elidedText(text.chopped(1), Qt::ElideMiddle, std::max(0, width - slash)) +
           QLatin1Char('/');
}

QWidget* window_of(const Dialog* dialog) {
    return static_cast<QWidget*>(dialog->view);
}

QWidget* widget_of(const Control* control) {
    return static_cast<QWidget*>(control->view);
}

QtBackend::QtBackend(QString display_name) : display_name_(std::move(display_name)) {
    install_accessibility();
    const QFontMetrics metrics(dialog_font());
    units_ = base_units_of(metrics.horizontalAdvance(QStringLiteral(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                           metrics.height());
}

QtBackend::~QtBackend() {
    if (wait_cursor_)
        QApplication::restoreOverrideCursor();
}

QFont QtBackend::dialog_font() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    return font;
}

void QtBackend::dialog_created(Dialog* d) {
    const DialogTemplate& t = *d->source;
    QWidget* owner = owner_window(d->owner);
    Qt::WindowFlags flags = (owner ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                            Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint;
    if (t.style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    auto* window = new DialogWindow(d, owner, flags);
    mark_as_dialog(window);
    d->view = window;
    window->setFont(dialog_font());
    window->setWindowTitle(text_of(d->caption));
    if (!owner)
        window->setWindowIcon(program_icon(1));
    const auto px = [this](int dlu) { return dialog_x_to_pixels(dlu, units_); };
    const auto py = [this](int dlu) { return dialog_y_to_pixels(dlu, units_); };
    window->setFixedSize(px(t.cx), py(t.cy));
    // An owned dialog sits at its place in the owner's client area; the
    // window manager places the main window.
    if (owner)
        window->move(owner->mapToGlobal(QPoint(0, 0)) + QPoint(px(t.x), py(t.y)));
    else
        place_ownerless_window(window);
    // Template order is creation order: the tab order, and later controls
    // lie above earlier ones, as a panel lies under its contents.
    for (Control& c : d->controls) {
        QWidget* w = make_control(d, c, window);
        c.view = w;
        const ControlTemplate& ct = *c.source;
        w->setGeometry(px(ct.x), py(ct.y), px(ct.cx), py(ct.cy));
        w->setObjectName(QString::number(ct.id));
        // A one-line text keeps the mouse, for its tooltip.
        const bool has_tooltip =
            c.kind == ControlKind::Text && static_cast<ModelLabel*>(w)->one_line();
        if (!takes_input(c.kind) && !has_tooltip)
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (holds_list(*d))
        let_resize(window, d);
}

void QtBackend::dialog_shown(Dialog* d) {
    QWidget* window = window_of(d);
    if (d->owner)
        window->setWindowModality(Qt::WindowModal);
    window->show();
    window->raise();
    window->activateWindow();
}

void QtBackend::dialog_destroyed(Dialog* d) {
    QWidget* window = window_of(d);
    window->hide();
    for (Control& c : d->controls)
        c.view = nullptr;
    d->view = nullptr;
    delete window;
    if (d->owner)
        give_back_focus(window_of(d->owner));
}

void QtBackend::text_changed(Dialog*, Control* c) {
    if (!c->view)
        return;
    if (c->kind == ControlKind::Text)
        static_cast<ModelLabel*>(c->view)->model_changed();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget_of(c)))
        button->setText(text_of(c->text));
}

void QtBackend::check_changed(Dialog*, Control* c) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget_of(c))) {
        const QSignalBlocker quiet(button);
        button->setChecked(c->check != 0);
    }
}

void QtBackend::enabled_changed(Dialog*, Control* c) {
    if (QWidget* w = widget_of(c))
        w->setEnabled(c->enabled);
}

void QtBackend::list_changed(Dialog*, Control* c, layer::ListChange change, int index) {
    list_view_changed(c, change, index);
}

void QtBackend::wait_for_input(Dialog*) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    last_pump_ = Clock::now();
}

void QtBackend::poll_input() {
    const auto now = Clock::now();
    if (now - last_pump_ < PUMP_INTERVAL)
        return;
    last_pump_ = now;
    QCoreApplication::processEvents();
}

// Waiting for a read-ahead worker is waiting like any other: the window is
// answered as often as during the walk.
void QtBackend::poll_input_aside() {
    poll_input();
}

int QtBackend::message_box(Dialog* owner, const char* text, const char* caption, UINT style) {
    QWidget* parent = owner_window(owner);
    QMessageBox box(icon_of(style), box_caption(text_of(caption), display_name_), text_of(text),
                    QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setFont(dialog_font());
    const ButtonSet& set = button_set(style);
    for (int i = 0; i < set.count; ++i)
        box.addButton(set.buttons[i]);
    const int default_index = static_cast<int>((style & MB_DEFMASK) >> 8);
    box.setDefaultButton(set.buttons[std::min(default_index, set.count - 1)]);
    fit_box(&box);
    NoEscape no_escape;
    if (set.escape != QMessageBox::NoButton) {
        box.setEscapeButton(set.escape);
    } else {
        box.installEventFilter(&no_escape);
        box.setWindowFlag(Qt::WindowCloseButtonHint, false);
    }
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Over its owner, or, without one, over the program's window, not in the
    // middle of the screen; also where no window manager tells the toolkit
    // how high a title bar is.
    box.adjustSize();
    centre_over(&box, anchor_window(owner));
    box.exec();
    give_back_focus(parent);
    return answer_of(box.standardButton(box.clickedButton()));
}

bool QtBackend::open_file_name(const OPENFILENAME* ofn, std::string* chosen) {
    QWidget* parent = owner_window(layer::dialog_of(ofn->hwndOwner));
    NameOnlyIconProvider kinds; // outlives the dialog
    QFileDialog dialog(parent, text_of(ofn->lpstrTitle));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&kinds);
    dialog.setFont(dialog_font());
    dialog.setViewMode(QFileDialog::Detail);
    // The program asks before it overwrites; the descriptions are shown as given.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // A file that need not exist is one the program writes: "Save".
    const bool must_exist = ofn->Flags & OFN_FILEMUSTEXIST;
    dialog.setAcceptMode(must_exist ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const std::vector<FileFilter> filters = parse_file_filters(ofn->lpstrFilter);
    if (!filters.empty()) {
        QStringList names;
        for (const FileFilter& f : filters)
            names << text_of(f.description) + QStringLiteral(" (") + text_of(f.patterns) +
                         QStringLiteral(")");
        dialog.setNameFilters(names);
        dialog.selectNameFilter(names[static_cast<qsizetype>(
            initial_filter(filters.size(), static_cast<unsigned long>(ofn->nFilterIndex)))]);
    }
    dialog.setDirectory(ofn->lpstrInitialDir && ofn->lpstrInitialDir[0]
                            ? text_of(ofn->lpstrInitialDir)
                            : QDir::currentPath());
    if (ofn->lpstrFile && ofn->lpstrFile[0]) {
        const std::string proposed(ofn->lpstrFile);
        dialog.selectFile(text_of(proposed.substr(proposed.rfind('/') + 1)));
    }
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    show_whole_columns(&dialog);
    dialog.resize(FILE_DIALOG_WIDTH, FILE_DIALOG_HEIGHT);
    centre_over(&dialog, anchor_window(layer::dialog_of(ofn->hwndOwner)));
    const bool accepted = dialog.exec() == QDialog::Accepted;
    give_back_focus(parent);
    if (!accepted || dialog.selectedFiles().isEmpty())
        return false;
    *chosen = QFile::encodeName(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath())
                  .toStdString();
    return true;
}

void QtBackend::show_help(Dialog* owner, const std::string& file, UINT command,
                          const std::string& key) {
    // One viewer for the program, a window of its own: no modal dialog of
    // the program blocks it, and it stays when the dialog that asked closes.
    if (!help_) {
        help_ = std::make_unique<HelpViewer>();
        help_->setWindowIcon(program_icon(6));
        // First beside the dialog that asked, so that it hides none of it.
        if (QWidget* beside = owner_window(owner)) {
            const QRect screen = beside->screen()->availableGeometry();
            const QPoint at = beside->frameGeometry().topRight() + QPoint(8, 0);
            help_->move(std::clamp(at.x(), screen.left(),
                                   std::max(screen.left(), screen.right() - help_->width())),
                        std::clamp(at.y(), screen.top(),
                                   std::max(screen.top(), screen.bottom() - help_->height())));
        }
    }
    help_->open(file, command, key);
    help_->show();
    help_->raise();
    help_->activateWindow();
}

int QtBackend::run_program(const std::vector<std::string>& argv) {
    return start_program(argv);
}

void QtBackend::beep(UINT type) {
    if (type == MB_ICONASTERISK && play_event_sound("dialog-information"))
        return;
    QApplication::beep();
}

void QtBackend::cursor_changed(bool wait) {
    if (wait == wait_cursor_)
        return;
    wait_cursor_ = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtBackend::repaint(Dialog* d) {
    if (!d->view)
        return;
    refresh_labels(d);
    window_of(d)->repaint();
}
