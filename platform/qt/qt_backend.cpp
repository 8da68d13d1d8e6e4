#include "platform/qt/qt_backend.h"

#include "platform/program_start.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/box_placement.h"
#include "platform/qt/control_widgets.h"
#include "platform/qt/help_viewer.h"
#include "platform/qt/icons.h"
#include "platform/qt/list_view.h"
#include "platform/qt/model_text.h"
#include "platform/qt/placement.h"
#include "platform/qt/resizable_dialog.h"
#include "platform/qt/sound.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;
using layer::Control;
using layer::Dialog;

// A walk calls the pump once per file; asking Qt costs an event-loop round
// trip, so it is asked at most this often. Cancel stays prompt.
constexpr auto PUMP_INTERVAL = std::chrono::milliseconds(5);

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

} // namespace

QWidget* owner_window(const Dialog* owner) {
    return owner ? window_of(owner) : nullptr;
}

QWidget* anchor_window(const Dialog* owner) {
    if (QWidget* window = owner_window(owner))
        return window;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<DialogWindow*>(w) && !w->parentWidget() && w->isVisible())
            return w;
    return nullptr;
}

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

void give_back_focus(QWidget* window) {
    if (window) {
        window->raise();
        window->activateWindow();
    }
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
        if (!keeps_mouse(c))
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
    show_text(c);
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
